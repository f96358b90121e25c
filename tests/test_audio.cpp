// The audio library: what the mixer plays from files, callbacks, MP3 byte streams and modules.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <fstream>
#include <thread>
#include <vector>

#include "sound/audio.h"

namespace fs = std::filesystem;

namespace {

// Plays sound through the library and checks the frames that come out, each a 32-bit word with the
// left sample in the low half and the right in the high half. A test initialises a device, creates
// a channel from a file, a callback, a module or a byte source, starts it and pulls frames with
// mix(). Playback advances by the number of frames mixed, so positions and ends can be checked to
// the sample without waiting. The library's state is global, so the fixture frees it before and
// after each test.
int16_t left_of(uint32_t w) { return int16_t(w & 0xFFFF); }
int16_t right_of(uint32_t w) { return int16_t(w >> 16); }

// Writes a 16-bit PCM WAV of interleaved `samples`.
void write_wav(const fs::path& path, int rate, int channels, const std::vector<int16_t>& samples,
               int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  // The call counts frames, not samples: 2000 interleaved stereo values are 1000 frames.
  sf_writef_short(f, samples.data(), sf_count_t(samples.size() / channels));
  sf_close(f);
}

// A one-pattern, four-channel module: a looped square wave played on row 0 of channel 0.
std::vector<uint8_t> tiny_module() {
  // The header is 20 bytes of title, 31 sample records of 30 bytes, the song length and one more
  // byte, 128 orders and a 4-byte tag: 20 + 930 + 2 + 128 + 4 = 1084.
  std::vector<uint8_t> m(1084, 0);
  std::memcpy(m.data(), "velmor test", 11);
  uint8_t* s1 = &m[20];
  std::memcpy(s1, "square", 6);
  // Lengths are big-endian counts of 16-bit words, so 0, 32 means 64 bytes, the number appended at
  // the end.
  s1[22] = 0, s1[23] = 32;  // length 32 words
  s1[25] = 64;              // volume
  // The repeat start stays 0, so the loop covers the whole sample and the note sounds on after its
  // first 64 bytes.
  s1[28] = 0, s1[29] = 32;  // repeat length 32 words
  m[950] = 1;               // song length
  m[951] = 127;
  m[952] = 0;               // order 0 = pattern 0
  std::memcpy(&m[1080], "M.K.", 4);
  // 64 rows of four channels with 4 bytes a cell; cells left at zero play no new note.
  std::vector<uint8_t> pattern(64 * 4 * 4, 0);
  const unsigned period = 428;
  // The period's high bits share this byte with the high digit of the sample number, which is 0
  // here: 428 is 0x1AC, stored as 0x01 and 0xAC.
  pattern[0] = uint8_t(period >> 8);
  pattern[1] = uint8_t(period & 0xFF);
  pattern[2] = 0x10;  // sample 1
  m.insert(m.end(), pattern.begin(), pattern.end());
  // Samples are signed bytes, so 0x60 is +96 and 0xA0 is -96: one square wave in 64 bytes.
  for (int i = 0; i < 64; i++) m.push_back(i < 32 ? 0x60 : 0xA0);
  return m;
}

class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // folders.
    dir = fs::temp_directory_path() / ("velmor_audio_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    audio_free();
  }
  void TearDown() override {
    // The library goes first, before the files its streams were opened from are deleted.
    audio_free();
    fs::remove_all(dir);
  }
  std::vector<uint32_t> mix(size_t n) {
    // audio_mix adds to what the buffer holds, so starting from zero leaves only the channels' own
    // sound.
    std::vector<uint32_t> out(n, 0);
    audio_mix(out.data(), n);
    return out;
  }
  fs::path dir;
};

TEST_F(AudioTest, WavFilePlaysItsSamplesExactlyAndStopsAtTheEnd) {
  std::vector<int16_t> samples;
  for (int i = 0; i < 1000; i++) {
    // The two ramps differ and stay within 16 bits (left -15000 to 15969, right 9000 down to
    // -7983), so swapped sides or a skipped frame would show.
    samples.push_back(int16_t(i * 31 - 15000));
    samples.push_back(int16_t(-i * 17 + 9000));
  }
  write_wav(dir / "ramp.wav", 44100, 2, samples);
  ASSERT_TRUE(audio_init(AUDIO_DEVICE_DEFAULT, 44100));
  AudioHandle h = audio_stream_create_file((dir / "ramp.wav").c_str(), 0);
  ASSERT_NE(h, 0u) << audio_get_last_error();
  EXPECT_EQ(audio_channel_is_active(h), AUDIO_STOPPED);
  ASSERT_TRUE(audio_channel_play(h, 1));
  EXPECT_EQ(audio_channel_is_active(h), AUDIO_PLAYING);

  auto out = mix(600);
  for (int i = 0; i < 600; i++) {
    ASSERT_EQ(left_of(out[i]), samples[i * 2]) << i;
    ASSERT_EQ(right_of(out[i]), samples[i * 2 + 1]) << i;
  }
  EXPECT_NEAR(audio_channel_get_position_seconds(h), 600.0 / 44100, 1e-9);
  // Only 400 of the 1000 frames are left, so the last 200 of this block must stay untouched.
  out = mix(600);
  for (int i = 0; i < 400; i++) ASSERT_EQ(left_of(out[i]), samples[(600 + i) * 2]) << i;
  for (int i = 400; i < 600; i++) ASSERT_EQ(out[i], 0u) << i;
  EXPECT_EQ(audio_channel_is_active(h), AUDIO_STOPPED);

  // Played again from the start after it ended.
  ASSERT_TRUE(audio_channel_play(h, 1));
  out = mix(1);
  EXPECT_EQ(left_of(out[0]), samples[0]);
}

TEST_F(AudioTest, MixAddsToTheFrameAndSaturates) {
  write_wav(dir / "loud.wav", 44100, 1, std::vector<int16_t>(100, 30000));
  ASSERT_TRUE(audio_init(AUDIO_DEVICE_DEFAULT, 44100));
  AudioHandle h = audio_stream_create_file((dir / "loud.wav").c_str(), 0);
  ASSERT_TRUE(audio_channel_play(h, 1));
  std::vector<uint32_t> out(4);
  out[0] = 1000 | uint32_t(uint16_t(-1000)) << 16;  // what the emulator rendered
  out[1] = 10000 | uint32_t(uint16_t(-32768)) << 16;
  // Both sides get 30000 added: 1000 gives 31000 and -1000 gives 29000, 10000 would give 40000 and
  // is held at 32767, and -32768 gives -2768.
  audio_mix(out.data(), 4);
  EXPECT_EQ(left_of(out[0]), 31000);
  EXPECT_EQ(right_of(out[0]), 29000);
  EXPECT_EQ(left_of(out[1]), 32767);  // saturated
  EXPECT_EQ(right_of(out[1]), -2768);
}

TEST_F(AudioTest, VolumeAndPan) {
  std::vector<int16_t> samples;
  for (int i = 0; i < 200; i++) samples.push_back(int16_t(i * 100));
  write_wav(dir / "ramp.wav", 44100, 1, samples);
  ASSERT_TRUE(audio_init(AUDIO_DEVICE_DEFAULT, 44100));
  AudioHandle h = audio_stream_create_file((dir / "ramp.wav").c_str(), 0);
  ASSERT_TRUE(audio_channel_play(h, 1));
  auto out = mix(50);
  EXPECT_EQ(right_of(out[49]), 4900);  // mono goes to both sides
  ASSERT_TRUE(audio_channel_set_attribute(h, AUDIO_ATTR_VOLUME, 0.5f));
  ASSERT_TRUE(audio_channel_set_attribute(h, AUDIO_ATTR_PAN, -1.0f));
  // The first 50 frames are used up, so these are samples 5000 and 5100, halved by the volume to
  // 2500 and 2550; full left pan silences the right side.
  out = mix(2);
  EXPECT_EQ(left_of(out[0]), 2500);
  EXPECT_EQ(right_of(out[0]), 0);
  uint32_t level = audio_channel_get_level(h);
  EXPECT_EQ(level & 0xFFFF, 2550u);
  EXPECT_EQ(level >> 16, 0u);
  ASSERT_TRUE(audio_channel_set_attribute(h, AUDIO_ATTR_PAN, 0.5f));
  // The next sample is 5200, or 2600 at half volume. Pan 0.5 leaves the right side as it is and
  // halves the left to 1300.
  out = mix(1);
  EXPECT_EQ(left_of(out[0]), 1300);
  EXPECT_EQ(right_of(out[0]), 2600);
  float freq = 0;
  ASSERT_TRUE(audio_channel_get_attribute(h, AUDIO_ATTR_FREQUENCY, &freq));
  EXPECT_EQ(freq, 44100.0f) << "the file's own rate";
}

TEST_F(AudioTest, PauseHoldsThePositionStopEndsAndLoopRestarts) {
  std::vector<int16_t> samples;
  for (int i = 0; i < 10; i++) samples.push_back(int16_t(1000 + i));
  write_wav(dir / "ten.wav", 44100, 1, samples);
  ASSERT_TRUE(audio_init(AUDIO_DEVICE_DEFAULT, 44100));
  AudioHandle h = audio_stream_create_file((dir / "ten.wav").c_str(), AUDIO_LOOP);
  ASSERT_TRUE(audio_channel_play(h, 1));
  auto out = mix(4);
  ASSERT_TRUE(audio_channel_pause(h));
  EXPECT_EQ(audio_channel_is_active(h), AUDIO_PAUSED);
  EXPECT_EQ(audio_channel_get_level(h), ~0u);
  // Mixing while paused adds nothing and must not use up samples; the resumed play below starts at
  // 1004, right after the four already heard.
  out = mix(4);
  EXPECT_EQ(out[0], 0u);
  ASSERT_TRUE(audio_channel_play(h, 0));
  // Samples 1004 to 1009 fill the first six frames, so index 6 is the first one after the loop.
  out = mix(12);
  EXPECT_EQ(left_of(out[0]), 1004);
  EXPECT_EQ(left_of(out[6]), 1000);  // looped
  EXPECT_EQ(audio_channel_is_active(h), AUDIO_PLAYING);
  ASSERT_TRUE(audio_channel_stop(h));
  EXPECT_EQ(audio_channel_is_active(h), AUDIO_STOPPED);
  out = mix(2);
  EXPECT_EQ(out[0], 0u);

  // The whole output paused: nothing advances.
  ASSERT_TRUE(audio_channel_play(h, 1));
  ASSERT_TRUE(audio_pause());
  out = mix(3);
  EXPECT_EQ(out[0], 0u);
  ASSERT_TRUE(audio_start());
  // Hearing 1000 here proves that the three frames mixed during the pause took nothing from the
  // channel.
  out = mix(1);
  EXPECT_EQ(left_of(out[0]), 1000);
}

TEST_F(AudioTest, DefaultDeviceFailureFallsBackToSilence) {
  ::testing::internal::CaptureStdout();
  // The silence that takes over runs at 11025 Hz, not at the rate asked for.
  ASSERT_TRUE(audio_init_or_silence(1));  // no output runs at 1 Hz
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "warning: can't use default audio device, trying silence\n");
  AudioInfo info{};
  ASSERT_TRUE(audio_get_info(&info));
  EXPECT_EQ(info.silent, 1);
  EXPECT_EQ(info.freq, 11025u);
}

TEST_F(AudioTest, SilenceDevicePlaysInTimeButAddsNothing) {
  write_wav(dir / "s.wav", 11025, 1, std::vector<int16_t>(1000, 5000));
  ASSERT_TRUE(audio_init(AUDIO_DEVICE_SILENCE, 11025));
  AudioInfo info{};
  ASSERT_TRUE(audio_get_info(&info));
  EXPECT_EQ(info.silent, 1);
  EXPECT_EQ(info.freq, 11025u);
  AudioHandle h = audio_stream_create_file((dir / "s.wav").c_str(), 0);
  ASSERT_TRUE(audio_channel_play(h, 1));
  // The samples are all 5000, so a zero frame can't come from the file itself. 500 of 1000 frames
  // pass here and the 600 below run past the end.
  auto out = mix(500);
  EXPECT_EQ(out[10], 0u);
  EXPECT_EQ(audio_channel_is_active(h), AUDIO_PLAYING);
  out = mix(600);
  EXPECT_EQ(audio_channel_is_active(h), AUDIO_STOPPED);
}

struct Voice {
  uint8_t level;
  uint32_t left;  // bytes still to give; the stream ends after them
};

// The result carries the byte count and the end flag in one word. Asked for 400 bytes with 300
// left, it gives 300 with the flag; a request that takes exactly the rest also ends the stream.
uint32_t voice_proc(void* buffer, uint32_t bytes, void* user) {
  auto* v = static_cast<Voice*>(user);
  uint32_t n = std::min(bytes, v->left);
  std::memset(buffer, v->level, n);
  v->left -= n;
  return v->left ? n : n | AUDIO_STREAM_END;
}

TEST_F(AudioTest, CallbackStreamOf8BitSamples) {
  ASSERT_TRUE(audio_init(AUDIO_DEVICE_DEFAULT, 11025));
  Voice voice{192, 300};
  AudioHandle h = audio_stream_create(11025, 1, AUDIO_8BITS, voice_proc, &voice);
  ASSERT_NE(h, 0u);
  ASSERT_TRUE(audio_channel_play(h, 0));
  auto out = mix(400);
  // 8-bit samples are unsigned around 128, so 192 becomes 64 * 256 = 16384 in 16 bits.
  EXPECT_EQ(left_of(out[0]), (192 - 128) * 256);
  EXPECT_EQ(right_of(out[299]), (192 - 128) * 256);
  EXPECT_EQ(out[300], 0u);
  EXPECT_EQ(audio_channel_is_active(h), AUDIO_STOPPED);
  ASSERT_TRUE(audio_stream_free(h));
  // A freed handle also reads as stopped; only the error code tells it from a channel that has
  // ended.
  EXPECT_EQ(audio_channel_is_active(h), AUDIO_STOPPED);
  EXPECT_EQ(audio_get_last_error(), AUDIO_ERROR_HANDLE);
}

// Counting starts at 1 so that no sample is 0, which lets the test take zero frames for stalled
// ones.
struct Counter {
  int16_t next = 1;
  bool late = false;  // no data this time: the stream stalls
};

uint32_t counter_proc(void* buffer, uint32_t bytes, void* user) {
  auto* c = static_cast<Counter*>(user);
  // Zero bytes without the end flag mean "nothing yet": the channel stalls instead of stopping and
  // asks again later.
  if (c->late) return 0;
  auto* out = static_cast<int16_t*>(buffer);
  for (uint32_t i = 0; i < bytes / 2; i++) out[i] = c->next++;
  return bytes;
}

TEST_F(AudioTest, LateCallbackDataStallsWithoutLosingSamples) {
  ASSERT_TRUE(audio_init(AUDIO_DEVICE_DEFAULT, 22050));
  Counter counter;
  AudioHandle h = audio_stream_create(22050, 1, 0, counter_proc, &counter);
  ASSERT_TRUE(audio_channel_play(h, 0));
  std::vector<int16_t> heard;
  for (int round = 0; round < 12; round++) {
    // Rounds 1, 4, 7 and 10 are late. The last round, 11, has data again, so the channel must end
    // up playing.
    counter.late = round % 3 == 1;
    auto out = mix(700);  // more than one decoded block at a time
    for (uint32_t w : out)
      if (w) heard.push_back(left_of(w));
    if (counter.late) {
      EXPECT_EQ(audio_channel_is_active(h), AUDIO_STALLED) << round;
    }
  }
  // Guards the loop below, which would pass on an empty list. Eight rounds with data can give up
  // to 5600 samples.
  ASSERT_GT(heard.size(), 3000u);
  // An unbroken count from 1 shows that no sample was lost or repeated across the stalls.
  for (size_t i = 0; i < heard.size(); i++) ASSERT_EQ(heard[i], int16_t(i + 1)) << i;
  EXPECT_EQ(audio_channel_is_active(h), AUDIO_PLAYING);
}

TEST_F(AudioTest, ModuleLoadsPlaysJumpsAndEnds) {
  ASSERT_TRUE(audio_init(AUDIO_DEVICE_DEFAULT, 44100));
  auto mod = tiny_module();
  AudioHandle h = audio_music_load(mod.data(), mod.size(), AUDIO_RAMP);
  ASSERT_NE(h, 0u) << audio_get_last_error();
  ASSERT_TRUE(audio_channel_play(h, 1));
  // 4410 frames are a tenth of a second, which the position check below expects within 0.02.
  auto out = mix(4410);
  int loud = 0;
  for (uint32_t w : out) loud += std::abs(left_of(w)) > 1000;
  EXPECT_GT(loud, 1000);
  EXPECT_NEAR(audio_channel_get_position_seconds(h), 0.1, 0.02);
  EXPECT_NE(audio_channel_get_level(h), ~0u);

  // The song has a single order, so order 5 is refused.
  EXPECT_FALSE(audio_music_set_position(h, 5, 0));
  EXPECT_EQ(audio_get_last_error(), AUDIO_ERROR_POSITION);
  // Four rows from the end at speed 6: the song is over within half a second.
  ASSERT_TRUE(audio_music_set_position(h, 0, 60));
  mix(44100);
  EXPECT_EQ(audio_channel_is_active(h), AUDIO_STOPPED);

  // The result is the set of flags now in force: AUDIO_RAMP from loading is kept beside the new
  // AUDIO_LOOP.
  EXPECT_EQ(audio_channel_flags(h, AUDIO_LOOP, AUDIO_LOOP), AUDIO_LOOP | AUDIO_RAMP);
  ASSERT_TRUE(audio_channel_play(h, 1));
  ASSERT_TRUE(audio_music_set_position(h, 0, 60));
  // The same full second that ended the song before must now carry it round to the start.
  mix(44100);
  EXPECT_EQ(audio_channel_is_active(h), AUDIO_PLAYING);
  // A module has its own free call; the stream one refuses the handle and leaves it valid for
  // audio_music_free.
  EXPECT_FALSE(audio_stream_free(h));
  EXPECT_EQ(audio_get_last_error(), AUDIO_ERROR_TYPE);
  EXPECT_TRUE(audio_music_free(h));
}

struct ByteSource {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
  bool closed = false;
};

uint32_t source_read(void* buffer, uint32_t n, void* user) {
  auto* s = static_cast<ByteSource*>(user);
  // Clamped to what is left, so at the end the source returns 0 bytes. The smaller value is picked
  // in size_t and can't exceed the old `n`, so narrowing it back loses nothing.
  n = uint32_t(std::min<size_t>(n, s->bytes.size() - s->pos));
  std::memcpy(buffer, s->bytes.data() + s->pos, n);
  s->pos += n;
  return n;
}

void source_close(void* user) { static_cast<ByteSource*>(user)->closed = true; }

TEST_F(AudioTest, Mp3StreamDecodesOnItsOwnThread) {
  std::vector<int16_t> tone;
  for (int i = 0; i < 44100; i++) tone.push_back(int16_t(12000 * std::sin(i * 2 * M_PI * 440 / 44100)));
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 1;
  info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
  SNDFILE* f = sf_open((dir / "tone.mp3").c_str(), SFM_WRITE, &info);
  if (!f) GTEST_SKIP() << "libsndfile cannot write MP3 here";
  sf_writef_short(f, tone.data(), sf_count_t(tone.size()));
  sf_close(f);
  ByteSource src;
  std::ifstream in(dir / "tone.mp3", std::ios::binary);
  src.bytes.assign(std::istreambuf_iterator<char>(in), {});

  ASSERT_TRUE(audio_init(AUDIO_DEVICE_DEFAULT, 44100));
  AudioFileProcs procs{source_close, source_read};
  AudioHandle h = audio_stream_create_file_user(0, &procs, &src);
  ASSERT_NE(h, 0u);
  ASSERT_TRUE(audio_channel_play(h, 0));
  int loud = 0;
  // Decoding runs in real time on another thread, so the loop sleeps between blocks and goes on
  // through stalls. The 400 rounds cover eight seconds for a one-second tone and keep a stuck
  // stream from hanging the test.
  for (int round = 0; round < 400 && audio_channel_is_active(h) != AUDIO_STOPPED; round++) {
    auto out = mix(882);
    for (uint32_t w : out) loud += std::abs(left_of(w)) > 6000;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(audio_channel_is_active(h), AUDIO_STOPPED);
  EXPECT_GT(loud, 10000);  // about half of the tone's samples are above half its peak
  // Checked before the stream is freed: the source has to be closed because its data ran out, not
  // because the handle went away.
  EXPECT_TRUE(src.closed);
  EXPECT_TRUE(audio_stream_free(h));

  // The same file through the file stream.
  AudioHandle file = audio_stream_create_file((dir / "tone.mp3").c_str(), 0);
  ASSERT_NE(file, 0u) << audio_get_last_error();
}

TEST_F(AudioTest, ErrorsCarryTheirCodes) {
  std::ofstream(dir / "junk.wav") << "this is not a sound file at all";
  write_wav(dir / "ok.wav", 44100, 1, std::vector<int16_t>(10, 1));
  const std::string junk = (dir / "junk.wav").string(), good = (dir / "ok.wav").string();
  const std::string missing = (dir / "missing.wav").string();
  std::vector<uint8_t> garbage(2000, 0x55);

  // Before audio_init the handle's value doesn't matter; the missing initialisation is reported
  // first.
  EXPECT_FALSE(audio_channel_play(1, 0));
  EXPECT_EQ(audio_get_last_error(), AUDIO_ERROR_INIT);
  EXPECT_EQ(audio_stream_create_file(good.c_str(), 0), 0u);
  EXPECT_EQ(audio_get_last_error(), AUDIO_ERROR_INIT);
  EXPECT_FALSE(audio_init(7, 44100));
  EXPECT_EQ(audio_get_last_error(), AUDIO_ERROR_DEVICE);
  EXPECT_FALSE(audio_init(AUDIO_DEVICE_DEFAULT, 100));
  EXPECT_EQ(audio_get_last_error(), AUDIO_ERROR_DEVICE);
  ASSERT_TRUE(audio_init_or_silence(44100));
  // The library is already running after the call above, so a second init is refused until
  // audio_free.
  EXPECT_FALSE(audio_init(AUDIO_DEVICE_DEFAULT, 44100));
  EXPECT_EQ(audio_get_last_error(), AUDIO_ERROR_ALREADY);
  // This channel is left stopped on purpose: the pause and level cases below need one that exists
  // but isn't playing.
  AudioHandle h = audio_stream_create_file(good.c_str(), 0);
  ASSERT_NE(h, 0u);

  struct Case {
    const char* what;
    std::function<bool()> call;  // true when the call reported failure
    int error;
  } cases[] = {
      {"missing file", [&] { return !audio_stream_create_file(missing.c_str(), 0); }, AUDIO_ERROR_FILEOPEN},
      {"not a sound file", [&] { return !audio_stream_create_file(junk.c_str(), 0); }, AUDIO_ERROR_FILEFORM},
      {"not a module", [&] { return !audio_music_load(garbage.data(), garbage.size(), 0); }, AUDIO_ERROR_FILEFORM},
      {"empty module", [&] { return !audio_music_load(garbage.data(), 0, 0); }, AUDIO_ERROR_PARAMETER},
      {"three channels", [&] { return !audio_stream_create(11025, 3, 0, voice_proc, nullptr); }, AUDIO_ERROR_FORMAT},
      {"no callback", [&] { return !audio_stream_create(11025, 1, 0, nullptr, nullptr); }, AUDIO_ERROR_PARAMETER},
      {"unknown handle", [&] { return !audio_channel_stop(h + 100); }, AUDIO_ERROR_HANDLE},
      {"unknown attribute", [&] { return !audio_channel_set_attribute(h, 9, 1.0f); }, AUDIO_ERROR_TYPE},
      {"bad frequency", [&] { return !audio_channel_set_attribute(h, AUDIO_ATTR_FREQUENCY, 5.0f); }, AUDIO_ERROR_PARAMETER},
      {"position of a stream", [&] { return !audio_music_set_position(h, 0, 0); }, AUDIO_ERROR_TYPE},
      {"pause when stopped", [&] { return !audio_channel_pause(h); }, AUDIO_ERROR_NOTPLAYING},
      {"level when stopped", [&] { return audio_channel_get_level(h) == ~0u; }, AUDIO_ERROR_NOTPLAYING},
      {"free a stream as music", [&] { return !audio_music_free(h); }, AUDIO_ERROR_TYPE},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.call()) << c.what;
    // Read straight after its call, because the next call into the library may replace the code.
    EXPECT_EQ(audio_get_last_error(), c.error) << c.what;
  }
  // A successful call resets the code left by the last failed case.
  EXPECT_TRUE(audio_channel_play(h, 0));
  EXPECT_EQ(audio_get_last_error(), AUDIO_OK);
}

}  // namespace
