// SZX snapshots: a running program saved as SZX and loaded back runs on as the original;
// a peer converter (snapconv, nobody here wrote it) reads our SZX and writes one we read;
// damaged files are refused with a message and leave the machine running as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/state.h"
#include "media/fileload.h"
#include "media/snapshot.h"
#include "tool_util.h"
#include "whole_machine_fixture.h"

namespace {
using Bytes = std::vector<uint8_t>;

struct Picture {
  TZ80State registers;
  Bytes ram, frame;
};

Picture picture() {
  return {cpu, {ram_page(0), ram_page(0) + 8 * PAGE_SIZE}, {frame_buffer, frame_buffer + video.stride * video.height}};
}

void expect_same(const Picture& a, const Picture& b) {
  EXPECT_GT(std::count_if(a.frame.begin(), a.frame.end(), [&](uint8_t v) { return v != a.frame[0]; }), 1000)
      << "the program's picture, not a blank one";
  EXPECT_EQ(a.registers.pc & 0xFFFF, b.registers.pc & 0xFFFF);
  EXPECT_EQ(a.registers.sp & 0xFFFF, b.registers.sp & 0xFFFF);
  EXPECT_EQ(a.registers.af & 0xFFFF, b.registers.af & 0xFFFF);
  EXPECT_EQ(a.registers.t, b.registers.t);
  EXPECT_TRUE(a.ram == b.ram) << "RAM";
  EXPECT_TRUE(a.frame == b.frame) << "picture";
}

class Szx : public WholeMachine {
 public:
  Szx() { painted = true; }
  // A game from the test data, loaded and running; for the 48K one the machine is locked
  // into 48K mode, as a 48K program leaves a 128K machine.
  bool start(const std::string& file, bool lock_48k) {
    std::string dir = testdata_dir();
    if (dir.empty() || load_file((dir + "/software/" + file).c_str()) != 1) return false;
    frames(150);
    type_load();
    frames(300);
    tape_clear();
    if (lock_48k) {
      machine.p7FFD = 0x30;
      set_banks();
    }
    return (cpu.pc & 0xFFFF) >= 0x4000;
  }
  // Waits for a frame boundary that a Z80 file carries: t-state 0, not halted; a program
  // that halts every frame is saved halted (the interrupt due at once is taken either way).
  bool z80_boundary(bool halts) {
    for (int i = 0; i < 3000; i++) {
      if (halts ? cpu.halted != 0 : cpu.t == 0 && !cpu.halted) return true;
      frame();
    }
    return false;
  }
  Bytes szx() {
    Bytes out;
    std::string error;
    EXPECT_EQ(save_szx(out, error), 1) << error;
    return out;
  }
  // Loads a file through the front end into a freshly reset machine with cleared RAM.
  int load_fresh(const std::string& path) {
    fresh_machine();
    for (unsigned page = 0; page < 8; page++) memset(ram_page(page), 0, PAGE_SIZE);
    return load_file(path.c_str());
  }
};

struct Game {
  const char* file;
  bool lock_48k;
  bool halts;  // waits in HALT every frame
};
const Game games[] = {{"helmet_en.tap", true, false}, {"impossamal128-RC2.tap", false, true}};

TEST_F(Szx, SavedAndLoadedRunsOnAsTheOriginal) {
  for (const Game& g : games) {
    SCOPED_TRACE(g.file);
    fresh_machine();
    if (!start(g.file, g.lock_48k)) GTEST_SKIP() << "test data not found or the game did not start";
    frames(37);  // any frame boundary: SZX keeps the t-state, HALT and EI shadow
    TempDir dir;
    Bytes file = szx();
    EXPECT_EQ(file[6], g.lock_48k ? 1 : 7) << "48K, or Pentagon 128";
    write_bytes(dir.file("game.szx"), file);
    frames(100);
    Picture original = picture();
    ASSERT_EQ(load_fresh(dir.file("game.szx")), 1);
    frames(100);
    expect_same(original, picture());
  }
}

TEST_F(Szx, PeerConverterReadsOursAndWritesOneWeRead) {
  REQUIRE_TOOL("snapconv");
  for (const Game& g : games) {
    SCOPED_TRACE(g.file);
    fresh_machine();
    if (!start(g.file, g.lock_48k)) GTEST_SKIP() << "test data not found or the game did not start";
    ASSERT_TRUE(z80_boundary(g.halts));
    const uint32_t start_t = cpu.t;
    TempDir dir;
    write_bytes(dir.file("ours.szx"), szx());
    Bytes z80;
    std::string error;
    ASSERT_EQ(save_z80(z80, error), 1) << error;
    write_bytes(dir.file("ours.z80"), z80);
    frames(100);
    Picture original = picture();

    // Our SZX through the converter into a Z80 file, which we load.
    ASSERT_EQ(run_tool({"snapconv", "ours.szx", "theirs.z80"}, dir.path.string()), 0);
    ASSERT_EQ(load_fresh(dir.file("theirs.z80")), 1);
    cpu.t = start_t;  // our Z80 loader leaves the format's t-state counter alone
    frames(100);
    {
      SCOPED_TRACE("SZX -> snapconv -> Z80");
      expect_same(original, picture());
    }
    // Our Z80 through the converter into an SZX file, which we load.
    ASSERT_EQ(run_tool({"snapconv", "ours.z80", "theirs.szx"}, dir.path.string()), 0);
    Bytes theirs = read_bytes(dir.file("theirs.szx"));
    ASSERT_GE(theirs.size(), 8u);
    ASSERT_EQ(memcmp(theirs.data(), "ZXST", 4), 0);
    ASSERT_EQ(load_fresh(dir.file("theirs.szx")), 1);
    frames(100);
    SCOPED_TRACE("Z80 -> snapconv -> SZX");
    expect_same(original, picture());
  }
}

// Chunk surgery on a file of ours: each fault is refused with a message, and the machine
// that was running before is still there (its whole state unchanged).
TEST_F(Szx, DamagedFilesAreRefusedAndTheMachineRunsOn) {
  frames(120);
  Bytes good = szx();
  ASSERT_GT(good.size(), 100u);
  // The offset of the first chunk with this id.
  auto chunk_at = [&](const char* id) {
    for (size_t at = 8; at + 8 <= good.size(); at += 8 + rd32(&good[at + 4]))
      if (!memcmp(&good[at], id, 4)) return at;
    return size_t(0);
  };
  const size_t ramp = chunk_at("RAMP");
  ASSERT_NE(ramp, 0u);
  auto changed = [&](size_t at, uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  Bytes without_registers = good;
  const size_t z80r = chunk_at("Z80R");
  without_registers.erase(without_registers.begin() + long(z80r), without_registers.begin() + long(z80r + 8 + 37));
  struct Case {
    const char* what;
    Bytes bytes;
    const char* message;
  } cases[] = {
      {"empty", {}, "not an SZX snapshot"},
      {"garbage", Bytes(500, 0x5A), "not an SZX snapshot"},
      {"version 2", changed(4, 2), "SZX version 2 is not supported"},
      {"an unknown machine", changed(6, 99), "SZX machine 99 is not emulated"},
      {"cut inside a chunk", Bytes(good.begin(), good.begin() + long(ramp + 20)), "truncated chunk"},
      {"cut inside a chunk header", Bytes(good.begin(), good.begin() + long(ramp + 5)), "truncated chunk header"},
      {"a page that does not exist", changed(ramp + 8 + 2, 40), "RAM page 40 does not exist on this machine"},
      {"a damaged compressed page", changed(ramp + 8 + 3 + 10, uint8_t(good[ramp + 8 + 13] ^ 0xFF)),
       "damaged compressed RAM page"},
      {"no registers", without_registers, "the snapshot lacks its registers"},
      {"Pentagon 1024 on 128 KB", changed(6, 14), "the snapshot needs 1024 KB of RAM"},
  };
  StateBytes before, after;
  save_machine_state(before);
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(load_szx(c.bytes.data(), c.bytes.size(), error), 0) << c.what;
    EXPECT_EQ(error, c.message) << c.what;
    save_machine_state(after);
    EXPECT_TRUE(before == after) << c.what << ": the machine changed";
  }
  // Every shorter piece of the file is refused as well.
  for (size_t n = 0; n < good.size(); n += 7) {
    std::string error;
    ASSERT_EQ(load_szx(good.data(), n, error), 0) << n;
    EXPECT_FALSE(error.empty());
  }
  std::string error;
  EXPECT_EQ(load_szx(good.data(), good.size(), error), 1) << error;
}

TEST_F(Szx, MachinesWithoutAnSzxIdAreRefused) {
  struct Row {
    MemoryModel model;
    uint32_t ram;
    const char* message;  // empty: saved
  } rows[] = {
      {PENTAGON, 128, ""},
      {PENTAGON, 512, ""},
      {PENTAGON, 1024, ""},
      {PENTAGON, 256, "SZX has no machine for PENTAGON with 256 KB"},
      {SCORPION, 256, ""},
      {SCORPION, 1024, "SZX has no machine for ZS SCORPION with 1024 KB"},
      {PLUS3, 128, ""},
      {ATM710, 1024, "SZX has no machine for ATM-TURBO 2+ v7.10 with 1024 KB"},
      {PROFI, 1024, "SZX has no machine for PROFI with 1024 KB"},
  };
  for (const Row& r : rows) {
    setup_machine(r.model, r.ram);
    Bytes out;
    std::string error;
    EXPECT_EQ(save_szx(out, error), r.message[0] ? 0 : 1) << r.model << " " << r.ram;
    EXPECT_EQ(error, r.message);
  }
  // A machine locked into 48K mode is a 48K Spectrum, whatever it is built on.
  setup_machine(ATM710, 1024);
  machine.p7FFD = 0x30;
  Bytes out;
  std::string error;
  ASSERT_EQ(save_szx(out, error), 1) << error;
  EXPECT_EQ(out[6], 1);
}

}  // namespace
