// The headless services and the host sound pacing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/display.h"
#include "app/sound_output.h"
#include "config/config.h"
#include "host/host.h"

namespace {

class HostSound : public ::testing::Test {
 protected:
  void SetUp() override {
    conf = EmulatorConfig{};
    host_use_headless();
  }
  void TearDown() override {
    host_use_headless();
    host.audio->close();
  }
};

}  // namespace

TEST_F(HostSound, HeadlessSinkCountsEverySampleAtTheConfiguredRate) {
  struct Case {
    unsigned rate, frames_per_second;
  };
  for (Case c : {Case{44100, 50}, Case{48000, 50}, Case{22050, 50}, Case{44100, 60}}) {
    SCOPED_TRACE(c.rate);
    conf.sound_drv = SOUNDDRV_WAVE;
    conf.sound_fq = c.rate;
    ASSERT_EQ(sound_output_open(), 1);
    // One second of frames; the samples per frame alternate as the renderer's
    // fractional count does, and add up to the rate.
    std::vector<uint32_t> block(c.rate / c.frames_per_second + 1, 0x12345678);
    unsigned sent = 0;
    for (unsigned f = 0; f < c.frames_per_second; f++) {
      unsigned samples = (f + 1) * c.rate / c.frames_per_second - f * c.rate / c.frames_per_second;
      sound_output_queue(block.data(), samples * 4);
      sent += samples;
    }
    EXPECT_EQ(sent, c.rate);
    EXPECT_EQ(headless_samples_received(), uint64_t(c.rate));
  }
}

TEST_F(HostSound, NoDriverNoOutput) {
  conf.sound_drv = SOUNDDRV_WAVE;
  ASSERT_EQ(sound_output_open(), 1);
  conf.sound_drv = SOUNDDRV_NONE;
  EXPECT_EQ(sound_output_open(), 0);
  EXPECT_FALSE(host.audio->is_open());
  uint32_t block[882] = {};
  sound_output_queue(block, sizeof block);
  EXPECT_EQ(headless_samples_received(), 0u);
}

TEST(HostSoundLimit, SoundBufferSlots) {
  struct Case {
    uint32_t sound_buffer;
    unsigned frames;
  };
  const Case cases[] = {{0, 5}, {1, 1}, {2, 1}, {6, 5}, {31, 30}, {32, 30}, {100, 30}};
  for (Case c : cases) {
    conf.sound_buffer = c.sound_buffer;
    EXPECT_EQ(sound_queue_limit(3528), c.frames * 3528) << c.sound_buffer;
  }
  conf = EmulatorConfig{};
}

namespace {

// A device that plays one block of `block` bytes every third time it is asked how much
// is queued: slower than the frames arrive, so the queue fills up.
class PlayingAudio final : public HostAudio {
 public:
  unsigned block = 0, queued = 0, max_queued = 0, polls = 0;
  uint64_t total = 0;
  int open(unsigned, unsigned) override { return 1; }
  void queue(const void*, unsigned bytes) override {
    queued += bytes;
    total += bytes;
    if (queued > max_queued) max_queued = queued;
  }
  unsigned queued_bytes() override {
    unsigned q = queued;
    if (++polls % 3 == 0) queued = queued > block ? queued - block : 0;
    return q;
  }
  void stop() override {}
  void restart() override {}
  void close() override {}
  bool is_open() const override { return true; }
};

}  // namespace

TEST_F(HostSound, SoundSyncWaitsWhileTheQueueIsFullAndMaxSpeedDoesNot) {
  PlayingAudio audio;
  audio.block = 3528;
  host.audio = &audio;
  std::vector<uint8_t> frame(3528);
  conf.sync_mode = SYNC_SOUND;
  conf.sound_buffer = 6;
  conf.sound_latency = 1000;  // the slots alone limit the queue
  for (int f = 0; f < 40; f++) sound_output_queue(frame.data(), 3528);
  EXPECT_LE(audio.max_queued, 5u * 3528) << "at most five of six slots are queued";
  EXPECT_EQ(audio.total, 40u * 3528) << "nothing is dropped";
  EXPECT_EQ(audio.max_queued, 5u * 3528) << "the queue filled up";
  EXPECT_GT(audio.polls, 80u) << "the full queue was waited on";

  PlayingAudio fast;
  fast.block = 0;  // plays nothing: any wait would stall
  host.audio = &fast;
  conf.sound_enabled = 0;  // maximum speed
  for (int f = 0; f < 40; f++) sound_output_queue(frame.data(), 3528);
  EXPECT_EQ(fast.total, 40u * 3528);
  EXPECT_EQ(fast.polls, 0u);
  host_use_headless();
}

namespace {

// A device with a period of its own (without one it plays 5 ms at a time), which plays
// whenever the queue is waited on.
class PeriodAudio final : public HostAudio {
 public:
  unsigned period = 0, queued = 0, max_queued = 0, waits = 0;
  int open(unsigned, unsigned) override { return 1; }
  void queue(const void*, unsigned bytes) override {
    queued += bytes;
    max_queued = std::max(max_queued, queued);
  }
  unsigned queued_bytes() override { return queued; }
  unsigned wait_queued(unsigned limit, unsigned) override {
    waits++;
    unsigned played = period ? period : 882;
    if (queued > limit) queued = queued > played ? queued - played : 0;
    return queued;
  }
  unsigned period_bytes() const override { return period; }
  void stop() override {}
  void restart() override {}
  void close() override {}
  bool is_open() const override { return true; }
};

}  // namespace

// The queue is kept at the latency target less the device's period (at 44.1 kHz 40 ms are
// 7056 bytes), within the SoundBuffer slots and never below a frame and 6 ms (1056 bytes).
TEST_F(HostSound, LatencyTargetLessTheDevicePeriodBoundsTheQueue) {
  struct Case {
    uint32_t latency, sound_buffer;
    unsigned period, target;
  };
  const Case cases[] = {
      {40, 6, 0, 7056},           {40, 6, 1024, 6032},       {100, 6, 1024, 16616},
      {100, 3, 1024, 2 * 3528},   {10, 6, 1024, 3528 + 1056}, {40, 6, 4096, 3528 + 1056},
      {1000, 31, 0, 30 * 3528},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.latency << " ms, " << c.sound_buffer << " slots, period " << c.period);
    PeriodAudio audio;
    audio.period = c.period;
    host.audio = &audio;
    conf.sound_fq = 44100;
    conf.sound_latency = c.latency;
    conf.sound_buffer = c.sound_buffer;
    EXPECT_EQ(sound_queue_target(3528), c.target);
    std::vector<uint8_t> frame(3528);
    for (int f = 0; f < 50; f++) sound_output_queue(frame.data(), 3528);
    EXPECT_LE(audio.max_queued, c.target);
    EXPECT_GT(audio.max_queued + (c.period ? c.period : 882), c.target) << "the queue reaches its target";
    host_use_headless();
  }
}

// The period asked of the device is the longest power of two whose queue target still
// plays within the latency (the last sample of a block waits for the target and a
// period); a latency too short for any gets the shortest period, a long one no more than
// a frame.
TEST_F(HostSound, DevicePeriodKeepsTheQueueWithinTheLatency) {
  struct Case {
    uint32_t latency, int_rate, rate;
    unsigned period;
    bool fits;  // the latency holds a frame, 6 ms and the period
  };
  const Case cases[] = {
      {40, 50, 44100, 512, true},  {40, 50, 48000, 512, true}, {40, 50, 22050, 256, true},
      {30, 50, 44100, 128, true},  {40, 60, 44100, 512, true}, {40, 49, 44100, 512, true},
      {60, 50, 44100, 512, true},  {1000, 50, 44100, 512, true}, {20, 50, 44100, 64, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.latency << " ms, " << c.int_rate << " Hz, " << c.rate);
    conf.sound_latency = c.latency;
    conf.int_rate = c.int_rate;
    conf.sound_fq = c.rate;
    conf.sound_buffer = 31;
    unsigned period = sound_device_period(c.rate);
    EXPECT_EQ(period, c.period);
    EXPECT_LE(period * c.int_rate, c.rate) << "no longer than a frame";
    PeriodAudio audio;
    audio.period = period * 4;
    host.audio = &audio;
    unsigned block = c.rate / c.int_rate * 4;
    double most_ms = double(sound_queue_target(block) + audio.period) / 4 * 1000 / c.rate;
    if (c.fits) EXPECT_LE(most_ms, c.latency + 0.01) << "the queue and a period play within the latency";
    host_use_headless();
  }
  conf = EmulatorConfig{};
}

// Paced by the host clock, a device that plays slower than the frames come keeps no more
// than twice the target queued: the frames beyond it are dropped, none is waited for.
TEST_F(HostSound, ClockSyncDropsWhatTheDeviceCannotKeepUpWith) {
  PeriodAudio audio;
  host.audio = &audio;
  conf.sync_mode = SYNC_TSC;
  std::vector<uint8_t> frame(3528);
  for (int f = 0; f < 50; f++) sound_output_queue(frame.data(), 3528);
  EXPECT_EQ(audio.waits, 0u);
  EXPECT_LE(audio.max_queued, 2 * sound_queue_target(3528) + 3528);
  EXPECT_GE(audio.max_queued, 2 * sound_queue_target(3528));
  host_use_headless();
}

TEST(HeadlessDialogs, MessageBoxPrintsTheQuestionAndReturnsTheDefault) {
  struct Case {
    MsgButtons buttons;
    MsgAnswer default_answer, answer;
    const char* shown;
  };
  const Case cases[] = {
    {MSG_YES_NO_CANCEL, MSG_CANCEL, MSG_CANCEL, "[Yes/No/Cancel] -> Cancel"},
    {MSG_YES_NO_CANCEL, MSG_NO, MSG_NO, "[Yes/No/Cancel] -> No"},
    {MSG_YES_NO, MSG_YES, MSG_YES, "[Yes/No] -> Yes"},
    {MSG_YES_NO, MSG_CANCEL, MSG_YES, "[Yes/No] -> Yes"},  // not offered: the first button
    {MSG_OK_ONLY, MSG_OK, MSG_OK, "[OK] -> OK"},
  };
  host_use_headless();
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    MsgAnswer a = host.dialogs->message_box("Save disk", "Disk A: changed. Save ?", c.buttons,
                                            MSG_ICON_WARNING, c.default_answer);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(a, c.answer);
    EXPECT_EQ(out, std::string("Save disk: Disk A: changed. Save ? ") + c.shown + "\n");
  }
}

TEST(HeadlessDisplay, KeepsTheLastPresentedPicture) {
  host_use_headless();
  EXPECT_EQ(host.display->set_mode(DisplayMode{320, 240, HOST_PIX_32, false, 1, false}), 1);
  EXPECT_EQ(headless_last_picture().pixels, nullptr) << "nothing presented yet";
  FrameSurface s = host.display->lock_frame();
  ASSERT_NE(s.pixels, nullptr);
  EXPECT_EQ(s.pitch, 320 * 4);
  for (int y = 0; y < 240; y++)
    for (int x = 0; x < 320; x++)
      reinterpret_cast<uint32_t*>(s.pixels + y * s.pitch)[x] = uint32_t(x + y * 1000);
  host.display->present_frame();
  // Drawing the next frame does not change what was presented.
  s = host.display->lock_frame();
  memset(s.pixels, 0xAB, size_t(s.pitch) * 240);
  const FrameSurface& shown = headless_last_picture();
  ASSERT_NE(shown.pixels, nullptr);
  EXPECT_EQ(shown.width, 320);
  EXPECT_EQ(shown.height, 240);
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(shown.pixels + 239 * shown.pitch)[319],
            uint32_t(319 + 239 * 1000));
  EXPECT_EQ(host.display->set_mode(DisplayMode{320, 240, 9, false, 1, false}), 0);
  EXPECT_EQ(host.display->set_mode(DisplayMode{0, 240, HOST_PIX_32, false, 1, false}), 0);
  // A full-screen display refuses the window-size actions.
  EXPECT_EQ(host.display->set_mode(DisplayMode{256, 192, HOST_PIX_565, true, 1, false}), 1);
  EXPECT_EQ(host.display->set_window_scale(2), 0);
  EXPECT_EQ(host.display->lock_frame().pitch, 512);
}

TEST_F(HostSound, OnlyAnOpenOutputInSoundSyncPaces) {
  struct Case {
    uint8_t driver;
    uint32_t sync;
    uint8_t enabled;
    bool paces;
  };
  const Case cases[] = {
    {SOUNDDRV_WAVE, SYNC_SOUND, 1, true},  {SOUNDDRV_DS, SYNC_SOUND, 1, true},
    {SOUNDDRV_NONE, SYNC_SOUND, 1, false}, {SOUNDDRV_WAVE, SYNC_TSC, 1, false},
    {SOUNDDRV_WAVE, SYNC_SOUND, 0, false},
  };
  for (const Case& c : cases) {
    conf.sound_drv = c.driver;
    conf.sync_mode = c.sync;
    conf.sound_enabled = c.enabled;
    sound_output_open();
    EXPECT_EQ(sound_output_paces(), c.paces) << int(c.driver) << " " << c.sync << " " << int(c.enabled);
  }
}
