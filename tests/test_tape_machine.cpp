// Whole-machine tape loading: the default ROM boots, LOAD "" is typed, and the real
// programs load through the ROM's loader, with the trap and bit by bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "media/fileload.h"
#include "whole_machine_fixture.h"

namespace {
using Bytes = std::vector<uint8_t>;

// The data blocks of a TAP in tape order (flag and checksum dropped), each with the
// address its header names, or 0 for a headerless block.
struct TapBlock {
  Bytes data;
  uint32_t start;
};
std::vector<TapBlock> data_blocks(const Bytes& tap) {
  std::vector<TapBlock> blocks;
  uint32_t pending_start = 0;
  for (size_t pos = 0; pos + 2 <= tap.size();) {
    size_t n = tap[pos] | tap[pos + 1] << 8;
    const uint8_t* b = &tap[pos + 2];
    if (n == 19 && b[0] == 0) {
      pending_start = b[1] == 3 ? b[14] | b[15] << 8 : 0;
    } else if (n >= 2 && b[0] == 0xFF) {
      blocks.push_back({Bytes(b + 1, b + n - 1), pending_start});
      pending_start = 0;
    }
    pos += 2 + n;
  }
  return blocks;
}

// Where a code block lands: an address, and for 0xC000 upwards the RAM page that the
// loader pages in there (page 0 when the loader pages nothing).
struct Place {
  uint32_t start;
  uint8_t page;
};
uint8_t placed(const Bytes& ram, const Place& p, uint32_t offset) {
  uint32_t a = p.start + offset;
  uint32_t page = a >= 0xC000 ? p.page : a < 0x8000 ? 5 : 2;
  return ram[page * PAGE_SIZE + (a & 0x3FFF)];
}

// The screen (the first 6912-byte block) and the code blocks after it, with their places.
struct TapPlan {
  Bytes screen;
  std::vector<std::pair<Bytes, Place>> code;
};

// The screen is checked as the ROM's loader starts each block (the screen block has
// loaded, the next header's name is not yet printed over it); the RAM is kept at the
// first instruction of the main code after that, before the program changes anything.
constexpr uint32_t LD_BYTES = 0x056B;  // where every block load passes (the trap point)
const Bytes* expected_screen;
bool screen_seen;
uint32_t main_start, main_end;
Bytes ram_at_entry;
void watch_entry(Z80&) {
  uint32_t pc = cpu.pc & 0xFFFF;
  if (pc == LD_BYTES && !screen_seen)
    screen_seen = std::equal(expected_screen->begin(), expected_screen->end(), ram_page(5));
  if (screen_seen && ram_at_entry.empty() && pc >= main_start && pc < main_end)
    ram_at_entry.assign(ram_page(0), ram_page(0) + 8 * PAGE_SIZE);
}

class TapeMachine : public WholeMachine {};
class TapeMachineLong : public TapeMachine {};
}  // namespace

namespace {
// The headerless loaders of the 128K programs page 7FFD to 0x1n and load block n at
// 0xC000, then the main code at 0x5DC0: their places, in tape order after the screen.
const std::vector<Place> GOKU_PLACES = {{0xC000, 1}, {0xC000, 3}, {0xC000, 4}, {0xC000, 6}, {0x5DC0, 0}};
const std::vector<Place> IMPOSSAMAL_PLACES = {{0xC000, 1}, {0xC000, 3}, {0x5DC0, 0}};

struct LoadCase {
  const char* file;
  const std::vector<Place>* places;  // null: the places the headers name
  uint8_t sound;  // off, the loop accelerator skips the ROM's edge waits on a real-time load
};
const LoadCase LOAD_CASES[] = {
    {"dogmole.tap", nullptr, 0},    {"helmet_en.tap", nullptr, 1},
    {"sami_troid.tap", nullptr, 0}, {"goku_mal.tap", &GOKU_PLACES, 0},
    {"impossamal128-RC2.tap", &IMPOSSAMAL_PLACES, 0},
    // The TZX with sound on, so that the signal is read at the port's t-state each time.
    {"helmet_en.tzx", nullptr, 1},  {"helmet_en.csw", nullptr, 0},
};

TapPlan plan_of(const Bytes& tap, const std::vector<Place>* places) {
  TapPlan plan;
  std::vector<TapBlock> blocks = data_blocks(tap);
  size_t i = 1;  // after the BASIC loader
  for (; i < blocks.size() && blocks[i].data.size() != 6912; i++) {}
  if (i == blocks.size()) return plan;
  plan.screen = blocks[i].data;
  for (size_t k = 0; ++i < blocks.size(); k++) {
    if (places && k >= places->size()) break;
    Place place = places ? (*places)[k] : Place{blocks[i].start, 0};
    plan.code.push_back({blocks[i].data, place});
  }
  return plan;
}

// Boots, types LOAD "", and runs until the main code (the last block) runs after the
// screen loaded; then every code block must sit at its place.
void load_and_run(TapeMachine& m, const std::string& dir, const LoadCase& c, uint8_t traps, int max_frames) {
  conf.tape_traps = traps;
  conf.sound_enabled = c.sound;
  std::string path = dir + "/" + c.file;
  std::string tap_path = path.substr(0, path.rfind('.')) + ".tap";
  TapPlan plan = plan_of(read_bytes(tap_path), c.places);
  ASSERT_FALSE(plan.screen.empty()) << tap_path;
  ASSERT_FALSE(plan.code.empty()) << tap_path;
  ASSERT_EQ(load_file(path.c_str()), 1) << c.file;
  expected_screen = &plan.screen;
  screen_seen = false;

  m.frames(150);  // the ROM's start-up
  EXPECT_FALSE(tape.playing) << c.file;
  const auto& [main_code, main_place] = plan.code.back();
  main_start = main_place.start;
  main_end = main_place.start + uint32_t(main_code.size());
  ram_at_entry.clear();
  debug_check_hook = watch_entry;
  m.type_load();
  int n = 0;
  for (; n < max_frames && ram_at_entry.empty(); n++) {
    m.frame();
  }
  debug_check_hook = nullptr;
  EXPECT_TRUE(screen_seen) << c.file;
  ASSERT_FALSE(ram_at_entry.empty()) << c.file << " pc " << std::hex << cpu.pc << " 7FFD " << int(machine.p7FFD);
  for (const auto& [data, place] : plan.code) {
    size_t wrong = 0;
    for (uint32_t i = 0; i < data.size(); i++) wrong += placed(ram_at_entry, place, i) != data[i];
    EXPECT_EQ(wrong, 0u) << c.file << ": block of " << data.size() << " bytes at " << std::hex << place.start
                         << " page " << int(place.page);
  }
  if (traps) {
    EXPECT_LT(n, 200) << c.file;  // the trap loads each block at once
  } else {
    EXPECT_GT(n, 1000) << c.file;  // a real-time load takes its minute or more
  }
}

// Every program in turn, each on a fresh machine.
void load_each(TapeMachine& m, const std::string& dir, uint8_t traps, int max_frames) {
  for (const LoadCase& c : LOAD_CASES) {
    SCOPED_TRACE(c.file);
    m.fresh_machine();
    load_and_run(m, dir, c, traps, max_frames);
  }
}

}  // namespace

TEST_F(TapeMachine, LoadsRealProgramsWithTheTrap) {
  REQUIRE_TESTDATA(dir, "software");
  load_each(*this, dir, 1, 1500);
}

// Bit by bit through the port: the ROM's own loader reads the EAR bit.
TEST_F(TapeMachineLong, LoadsRealProgramsBitByBit) {
  REQUIRE_TESTDATA(dir, "software");
  load_each(*this, dir, 0, 40000);
}
