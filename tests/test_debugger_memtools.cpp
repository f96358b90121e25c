// The memory search and the ripper on running programs.
#include <gtest/gtest.h>

#include "debugger/memsearch.h"
#include "debugger/ripper.h"
#include "machine_fixture.h"
#include "tool_util.h"
#include "test_util.h"

namespace {

// A program at 8000 on a machine whose interrupt routine at 0038 is ei/ret.
void load_program(const std::vector<uint8_t>& bytes) {
  setup_machine(PENTAGON, 128);
  bank_read[0][0x38] = 0xFB;
  bank_read[0][0x39] = 0xC9;
  for (size_t i = 0; i < bytes.size(); i++) *cpu.direct_mem(uint32_t(0x8000 + i)) = bytes[i];
  cpu.pc = 0x8000;
}

void run_frames(int n) {
  for (int i = 0; i < n; i++) {
    cpu.mem_if = main_memory_interface();
    if (cpu.debug_checks)
      run_frame_debug();
    else
      run_frame();
    wrap_frame();
  }
}

std::vector<std::string> addresses(const MemorySearch& s) {
  std::vector<std::string> out;
  for (const SearchResult& r : search_results(s)) out.push_back(r.address);
  return out;
}

int search(MemorySearch& s, int mode, const std::string& value = "") {
  s.mode = mode;
  std::string error;
  return run_memory_search(s, value, error);
}

// Every frame: the word at 9000 goes up by one, the byte at 9100 down by one.
const char* const kCounters = R"(
        org 8000h
        ld sp,0c000h
        im 1
        ei
loop:   halt
        ld hl,(9000h)
        inc hl
        ld (9000h),hl
        ld a,(9100h)
        dec a
        ld (9100h),a
        jr loop
)";

TEST(MemorySearchRun, NarrowsToTheChangingCounters) {
  REQUIRE_TOOL("pasmo");
  PasmoProgram program = pasmo_program(kCounters);
  ASSERT_FALSE(program.bytes.empty()) << program.error;
  load_program(program.bytes);
  *cpu.direct_mem(0x9100) = 0x80;
  run_frames(2);

  MemorySearch words;
  EXPECT_EQ(search_message(words), "no active search");
  EXPECT_FALSE(search_mode_enabled(words, SEARCH_INCREASED));
  words.word = true;
  search(words, SEARCH_NEW);
  EXPECT_EQ(search_message(words), "new search started");
  EXPECT_FALSE(search_size_enabled(MemorySearch{words.candidates, words.snapshot, 0, 5}));
  for (int i = 0; i < 4; i++) {
    run_frames(1);
    search(words, SEARCH_INCREASED);
  }
  // The word at 8FFF holds the counter's low byte as its high byte: it rises along.
  EXPECT_EQ(addresses(words), (std::vector<std::string>{"8FFF", "9000"}));
  EXPECT_EQ(search_results(words)[1].page, "02");
  EXPECT_EQ(search_results(words)[1].offset, "1000");

  MemorySearch bytes;
  search(bytes, SEARCH_NEW);
  for (int i = 0; i < 3; i++) {
    run_frames(1);
    search(bytes, SEARCH_DECREASED);
  }
  ASSERT_EQ(addresses(bytes), (std::vector<std::string>{"9100"}));
  EXPECT_EQ(search_results(bytes)[0].value, "77");  // 80 after 2 + 4 + 3 frames
  run_frames(1);
  search(bytes, SEARCH_INCREASED);
  EXPECT_EQ(search_message(bytes), "found nothing");
  EXPECT_FALSE(search_mode_enabled(bytes, SEARCH_DECREASED));
}

TEST(MemorySearchRun, ResultLimitAndValues) {
  setup_machine(PENTAGON, 128);
  uint32_t ram = 128 * 1024;
  for (uint32_t i = 0; i < 100; i++) memory_array[i * 1000] = 0x5A;
  MemorySearch s;
  s.hex = true;
  std::string error;
  s.mode = SEARCH_VALUE;
  EXPECT_FALSE(run_memory_search(s, "  ", error));  // no number: refused, nothing changes
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(search_message(s), "no active search");
  EXPECT_FALSE(run_memory_search(s, "5Z", error));
  search(s, SEARCH_VALUE, "5a");
  EXPECT_EQ(s.found, 100);
  EXPECT_EQ(search_results(s).size(), 100u);

  memory_array[123] = 0x5A;
  MemorySearch more;
  more.hex = true;
  search(more, SEARCH_VALUE, "5A");
  EXPECT_EQ(search_message(more), "result list too large (101 entries)");
  EXPECT_TRUE(search_results(more).empty());

  MemorySearch decimal;
  search(decimal, SEARCH_VALUE, "90");
  EXPECT_EQ(decimal.found, 101);

  // A word search never lists the last RAM byte, whose word would run past RAM.
  memset(memory_array, 0, ram);
  MemorySearch words;
  words.word = true;
  search(words, SEARCH_VALUE, "0");
  EXPECT_EQ(words.found, int32_t(ram - 1));
}

// Reads a 256-byte table at A000, then halts.
const char* const kTableReader = R"(
        org 8000h
        ld hl,0a000h
        ld b,0
loop:   ld a,(hl)
        inc hl
        djnz loop
        halt
code_end:
)";

TEST(Ripper, KeepsWhatTheProgramRead) {
  REQUIRE_TOOL("pasmo");
  PasmoProgram program = pasmo_program(kTableReader);
  ASSERT_FALSE(program.bytes.empty()) << program.error;
  load_program(program.bytes);
  cpu.iff1 = 0;
  for (uint32_t i = 0; i < 0x100; i++) *cpu.direct_mem(0xA000 + i) = uint8_t(i * 7 + 1);
  *cpu.direct_mem(0xA100) = 0x99;  // beyond the table: not read

  start_ripper(cpu, false, false, 0xCF);
  EXPECT_EQ(ripper.flags, 0);  // nothing to trace: off
  start_ripper(cpu, true, false, 0x55);
  cpu.debug_checks = 1;  // a breakpoint elsewhere would do the same
  run_frames(1);

  std::vector<uint8_t> expected(65536, 0x55);
  for (uint32_t a = 0x8000; a < program.symbols["code_end"]; a++) expected[a] = *cpu.direct_mem(a);
  for (uint32_t a = 0xA000; a < 0xA100; a++) expected[a] = *cpu.direct_mem(a);
  TempDir dir;
  std::string error;
  ASSERT_TRUE(save_ripped(cpu, dir.file("rip.bin"), error)) << error;
  EXPECT_EQ(ripper.flags, 0);
  std::vector<uint8_t> saved = read_bytes(dir.file("rip.bin"));
  ASSERT_EQ(saved.size(), 65536u);
  size_t differing = 0;
  for (size_t a = 0; a < 65536; a++) differing += saved[a] != expected[a];
  EXPECT_EQ(differing, 0u);
  EXPECT_EQ(saved[0xA100], 0x55);
}

}  // namespace
