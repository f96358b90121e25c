// Whole-machine tape loading: the default ROM boots, LOAD "" is typed, and the real
// programs load through the ROM's loader, with the trap and bit by bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "config/config.h"
#include "core/devices.h"
#include "core/emul.h"
#include "core/keyboard.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/z80.h"
#include "core/z80_tables.h"
#include "media/fileload.h"
#include "media/tape.h"
#include "test_util.h"

namespace {
using Bytes = std::vector<uint8_t>;
const char* const DEFAULT_ROM = "/usr/share/spectrum-roms/opense.rom";

Bytes read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The blocks of a TAP: the screen (a 6912-byte "Bytes" block) and the code blocks after it.
struct TapPlan {
  Bytes screen;
  std::vector<std::pair<uint32_t, uint32_t>> code;  // start, length
};
TapPlan plan_of(const Bytes& tap) {
  TapPlan plan;
  uint32_t pending_start = 0, pending_len = 0;
  bool pending = false;
  for (size_t pos = 0; pos + 2 <= tap.size();) {
    size_t n = tap[pos] | tap[pos + 1] << 8;
    const uint8_t* b = &tap[pos + 2];
    if (n == 19 && b[0] == 0 && b[1] == 3) {
      pending_len = b[12] | b[13] << 8;
      pending_start = b[14] | b[15] << 8;
      pending = true;
    } else if (pending && b[0] == 0xFF) {
      if (pending_len == 6912 && pending_start == 16384) plan.screen.assign(b + 1, b + 1 + 6912);
      else plan.code.push_back({pending_start, pending_len});
      pending = false;
    }
    pos += 2 + n;
  }
  return plan;
}

// With the trap, a whole program loads within one frame and may redraw the screen in the
// same frame: the screen is compared after every trapped block instead.
const Bytes* expected_screen;
bool screen_seen;
void watched_trap() {
  tape_trap();
  if (std::equal(expected_screen->begin(), expected_screen->end(), ram_page(5))) screen_seen = true;
}

class TapeMachine : public ::testing::Test {
 public:
  void SetUp() override {
    saved = conf;
    // A machine as a fresh start has it, whatever earlier tests changed.
    conf = EmulatorConfig{};
    machine = MachineState{};
    devices = PortDevices{};
    main_z80_hooks = MainZ80Hooks{};
    cpu.debug_checks = 0;
    std::fill(std::begin(zx_keys), std::end(zx_keys), 0xFF);
    build_flag_tables();
    Bytes rom = read_file(DEFAULT_ROM);
    if (rom.size() != PAGE_SIZE) GTEST_SKIP() << "default ROM not found: " << DEFAULT_ROM;
    conf.memory_model = PENTAGON;
    conf.ram_size = 128;
    conf.beta128 = 0;
    conf.tape_auto_start = 1;
    validate_ram_size();
    for (unsigned page = 0; page < 4; page++) place_rom_page(page, rom.data());
    set_rom_size(64);
    memset(ram_page(0), 0, 8 * PAGE_SIZE);
    tape_attach_devices();
    tape_status = nullptr;
    reset(RT_BASIC48);
    tape_rewind();
    cpu.mem_if = &main_fast_mem;
    cpu.t = 0;
  }
  void TearDown() override {
    conf = saved;
    std::fill(std::begin(zx_keys), std::end(zx_keys), 0xFF);
    tape_clear();
  }
  void frame() {
    run_frame();
    machine.t_total += frame_tstates;
    cpu.t -= frame_tstates;
    cpu.eipos -= frame_tstates;
    machine.frame_counter++;
  }
  void frames(int n) {
    for (int i = 0; i < n; i++) frame();
  }
  // Holds keys (half-row, bit pairs) for a few frames, then releases them.
  void press(std::initializer_list<std::pair<int, int>> keys) {
    for (auto [row, bit] : keys) zx_keys[row] &= uint8_t(~(1 << bit));
    frames(6);
    std::fill(std::begin(zx_keys), std::end(zx_keys), 0xFF);
    frames(6);
  }
  // The default ROM takes BASIC letter by letter.
  void type_load() {
    for (auto key : {std::pair{6, 1}, {5, 1}, {1, 0}, {1, 2}}) press({key});  // L O A D
    press({{7, 1}, {5, 0}});   // SYMBOL SHIFT + P: "
    press({{7, 1}, {5, 0}});
    press({{6, 0}});           // ENTER
  }
  EmulatorConfig saved;
};
class TapeMachineLong : public TapeMachine {};
}  // namespace

namespace {
struct LoadCase {
  const char* file;
  uint8_t traps, sound;
  int max_frames;
};

// Boots, types LOAD "", and runs until the program's code runs after its screen loaded.
void load_and_run(TapeMachine& m, const std::string& dir, const LoadCase& c) {
  conf.tape_traps = c.traps;
  conf.sound_enabled = c.sound;
  std::string path = dir + "/" + c.file;
  std::string tap_path = path.substr(0, path.rfind('.')) + ".tap";
  TapPlan plan = plan_of(read_file(tap_path));
  ASSERT_FALSE(plan.screen.empty()) << tap_path;
  ASSERT_FALSE(plan.code.empty()) << tap_path;
  ASSERT_EQ(load_file(path.c_str()), 1) << c.file;
  expected_screen = &plan.screen;
  screen_seen = false;
  if (c.traps) main_z80_hooks.tape_trap = watched_trap;

  m.frames(150);  // the ROM's start-up
  EXPECT_FALSE(tape.playing) << c.file;
  m.type_load();
  bool code_reached = false;
  int n = 0;
  for (; n < c.max_frames && !code_reached; n++) {
    m.frame();
    if (!screen_seen && std::equal(plan.screen.begin(), plan.screen.end(), ram_page(5))) screen_seen = true;
    uint32_t pc = cpu.pc & 0xFFFF;
    for (auto [start, len] : plan.code)
      if (screen_seen && pc >= start && pc < start + len && pc >= 0x5B00) code_reached = true;
  }
  EXPECT_TRUE(screen_seen) << c.file;
  EXPECT_TRUE(code_reached) << c.file << " pc " << std::hex << cpu.pc;
  if (c.traps) {
    EXPECT_LT(n, 200) << c.file;  // the trap loads each block at once
  } else {
    EXPECT_GT(n, 1000) << c.file;  // a real-time load takes its minute or more
  }
}

}  // namespace

TEST_F(TapeMachine, LoadsRealProgramsWithTheTrap) {
  REQUIRE_TESTDATA(dir, "software");
  for (LoadCase c : {LoadCase{"helmet_en.tap", 1, 1, 1500}, LoadCase{"dogmole.tap", 1, 0, 1500}}) {
    SetUp();
    load_and_run(*this, dir, c);
  }
}

// Bit by bit through the port: the TZX with the signal read at the port's t-state, the
// CSW with sound off, so that the loop accelerator skips the ROM's edge waits.
TEST_F(TapeMachineLong, LoadsRealProgramsBitByBit) {
  REQUIRE_TESTDATA(dir, "software");
  for (LoadCase c : {LoadCase{"helmet_en.tzx", 0, 1, 20000}, LoadCase{"helmet_en.csw", 0, 0, 20000}}) {
    SetUp();
    load_and_run(*this, dir, c);
  }
}
