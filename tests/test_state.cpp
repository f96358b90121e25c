// The machine state as named sections: saved and restored exactly, refused whole when it
// does not fit, and the whole running machine continues after a restore as if never stopped.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/state.h"
#include "media/fileload.h"
#include "sound/sound.h"
#include "whole_machine_fixture.h"

namespace {

// Two sections of the test's own: a plain record and one with its own functions, which
// refuses bytes when told to.
struct Probe {
  uint32_t counter;
  uint8_t flags[3];
};
Probe probe;
std::vector<uint8_t> image(100);
bool refuse_image;

void save_image(StateBytes& out) { state_put(out, image.data(), image.size()); }
int restore_image(const uint8_t* data, size_t size) {
  if (refuse_image || size != image.size()) return 0;
  memcpy(image.data(), data, size);
  return 1;
}
int restored_calls;

void register_probes() {
  register_state_section({.name = "test.probe", .record = &probe, .size = sizeof probe});
  register_state_section({.name = "test.image", .save = save_image, .restore = restore_image,
                          .restored = [] { restored_calls++; }});
}

// Removes a section from a saved state (a state saved without that device).
StateBytes without_section(const StateBytes& state, const std::string& name) {
  StateBytes out;
  size_t at = 0;
  while (at < state.size()) {
    size_t length = state[at];
    uint32_t size = 0;
    memcpy(&size, &state[at + 1 + length], 4);
    size_t end = at + 1 + length + 4 + size;
    if (std::string(reinterpret_cast<const char*>(&state[at + 1]), length) != name)
      out.insert(out.end(), state.begin() + long(at), state.begin() + long(end));
    at = end;
  }
  return out;
}

TEST(MachineState, RestoreBringsEverySectionBack) {
  register_probes();
  probe = {7, {1, 2, 3}};
  for (size_t i = 0; i < image.size(); i++) image[i] = uint8_t(i);
  StateBytes state;
  save_machine_state(state);

  probe = {99, {9, 9, 9}};
  image.assign(image.size(), 0xEE);
  restored_calls = 0;
  std::string error;
  ASSERT_EQ(restore_machine_state(state, error), 1) << error;
  EXPECT_EQ(probe.counter, 7u);
  EXPECT_EQ(probe.flags[2], 3);
  EXPECT_EQ(image[42], 42);
  EXPECT_EQ(restored_calls, 1);
  // Registering the same name again replaces the section rather than adding a second.
  register_probes();
  StateBytes again;
  save_machine_state(again);
  EXPECT_EQ(again, state);
}

TEST(MachineState, StateThatDoesNotFitLeavesTheMachineAsItWas) {
  register_probes();
  probe = {1, {1, 1, 1}};
  image.assign(image.size(), 0x11);
  StateBytes state;
  save_machine_state(state);
  probe = {2, {2, 2, 2}};
  image.assign(image.size(), 0x22);

  struct Case {
    const char* what;
    StateBytes bytes;
    bool refuse;
  } cases[] = {
      {"truncated", StateBytes(state.begin(), state.end() - 5), false},
      {"a section missing", without_section(state, "test.probe"), false},
      {"a section refusing its bytes", state, true},
      {"garbage", StateBytes(300, 0x41), false},
  };
  for (const Case& c : cases) {
    refuse_image = c.refuse;
    std::string error;
    EXPECT_EQ(restore_machine_state(c.bytes, error), 0) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_EQ(probe.counter, 2u) << c.what << ": the record keeps its value";
    EXPECT_EQ(image[0], 0x22) << c.what;
  }
  refuse_image = false;
}

// The running machine, frame by frame: registers, picture and sound.
struct FrameRecord {
  TZ80State registers;
  uLong picture_crc, sound_crc;
  uint32_t sound_bytes;
  bool operator==(const FrameRecord& o) const {
    return !memcmp(&registers, &o.registers, sizeof registers) && picture_crc == o.picture_crc &&
           sound_crc == o.sound_crc && sound_bytes == o.sound_bytes;
  }
};

// The whole machine with sound: AY (the default scheme), beeper and tape heard.
class StateRoundTrip : public WholeMachine {
 public:
  StateRoundTrip() { painted = true; }
  void fresh_sound_machine() {
    fresh_machine();
    conf.sound_enabled = 1;
    plug_sound_devices();
    apply_sound_settings();
    reset(RT_BASIC48);
  }
  void SetUp() override {
    WholeMachine::SetUp();
    fresh_sound_machine();
  }
  // A frame as the frame loop runs it, without the overlay drawn over the picture.
  void frame() override {
    sound_frame_start();
    video_frame_start();
    cpu.mem_if = main_memory_interface();
    run_frame();
    sound_frame_end();
    video_frame_end();
    wrap_frame();
  }
  std::vector<FrameRecord> record(int n) {
    std::vector<FrameRecord> out;
    for (int i = 0; i < n; i++) {
      frame();
      uLong picture = crc32(0, frame_buffer, uInt(video.stride * video.height));
      uLong sound = crc32(0, reinterpret_cast<const Bytef*>(sound_block.samples), uInt(sound_block.bytes));
      out.push_back({cpu, picture, sound, sound_block.bytes});
    }
    return out;
  }
  std::vector<uint8_t> ram() const { return {ram_page(0), ram_page(0) + (ram_page_mask + 1) * PAGE_SIZE}; }
  static void expect_same_frames(const std::vector<FrameRecord>& first, const std::vector<FrameRecord>& second) {
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); i++) {
      ASSERT_TRUE(!memcmp(&first[i].registers, &second[i].registers, sizeof(TZ80State))) << "registers, frame " << i;
      ASSERT_EQ(first[i].picture_crc, second[i].picture_crc) << "picture, frame " << i;
      ASSERT_EQ(first[i].sound_bytes, second[i].sound_bytes) << "sound, frame " << i;
      ASSERT_EQ(first[i].sound_crc, second[i].sound_crc) << "sound, frame " << i;
    }
  }
  // Runs `n` frames twice, from the state now and again from it restored: the same frames.
  void expect_same_run_after_restore(int n) {
    StateBytes state;
    save_machine_state(state);
    std::vector<FrameRecord> first = record(n);
    std::vector<uint8_t> first_ram = ram();
    std::string error;
    ASSERT_EQ(restore_machine_state(state, error), 1) << error;
    expect_same_frames(first, record(n));
    EXPECT_TRUE(first_ram == ram()) << "the RAM differs";
  }
};

TEST_F(StateRoundTrip, PowerOnStateRunsAgainAfterAProgramRan) {
  StateBytes power_on;
  save_machine_state(power_on);
  std::vector<FrameRecord> first = record(200);
  frames(100);
  std::string error;
  ASSERT_EQ(restore_machine_state(power_on, error), 1) << error;
  expect_same_frames(first, record(200));
}

// The attribute table's flash phase follows the restored frame counter, not the frame the
// painter last rebuilt it at.
TEST_F(StateRoundTrip, FlashingCellsAfterARestore) {
  frames(200);
  while ((machine.frame_counter & 31) != 8) frame();
  memset(ram_page(5) + 0x1800, 0xB8, 32);  // the top attribute row flashes
  memset(ram_page(5), 0xF0, 32);
  expect_same_run_after_restore(20);  // across a flash phase change
}

}  // namespace

// Every program of the test data, loaded from its tape and run to frame 3000; and the CSW
// form read by the ROM loader in real time (no traps), saved halfway through the load.
TEST_F(StateRoundTrip, RealProgramsContinueAfterARestore) {
  REQUIRE_TESTDATA(dir, "software");
  std::vector<std::pair<std::string, uint32_t>> cases;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) cases.push_back({entry.path().string(), 3000});
  cases.push_back({dir + "/helmet_en.csw", 700});
  for (const auto& [program, save_at] : cases) {
    SCOPED_TRACE(program + " at frame " + std::to_string(save_at));
    fresh_sound_machine();
    conf.tape_traps = save_at == 3000;
    ASSERT_EQ(load_file(program.c_str()), 1);
    frames(150);
    type_load();
    while (machine.frame_counter < save_at) frame();
    if (save_at < 3000)
      ASSERT_TRUE(tape.playing) << "the load goes on";
    else
      ASSERT_GE(cpu.pc & 0xFFFF, 0x4000u) << "the program runs";
    expect_same_run_after_restore(300);
  }
}
