// Labels from files and from assemblers' tables in RAM, and their use in the listing.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "config/paths.h"
#include "debugger/disasm.h"
#include "debugger/label_import.h"
#include "debugger/labels.h"
#include "machine_fixture.h"
#include "tool_util.h"

namespace {

class Labels : public ::testing::Test {
 protected:
  void SetUp() override {
    setup_machine(PENTAGON, 128);
    labels = LabelTable{};
  }
  void TearDown() override { labels = LabelTable{}; }
  std::string write(const std::string& name, const std::string& text) {
    std::ofstream(dir_.file(name)) << text;
    return dir_.file(name);
  }
  TempDir dir_;
};

TEST_F(Labels, FileFormsAndErrors) {
  std::string path = write("user.l",
                           "0038 MASK_INT\n"
                           "05:0000 SCREEN\n"
                           "abcd lower_hex   \n"
                           "02:C123 MASKED\n"         // the offset is taken modulo 16K
                           "\n"
                           "0G38 NOT_FORM_2\n"        // line 6: not hexadecimal
                           "12:3456\n"                // line 7: too short for either form
                           "20:0000 OUTSIDE\n"        // beyond 128K: dropped silently
                           "1234 " + std::string(65, 'N') + "\n"  // line 9 ends at 63, line 10 holds the rest
                           "0100\tTAB\n");            // line 11: a tab is no blank at column 4
  testing::internal::CaptureStdout();
  EXPECT_EQ(load_label_file(path.c_str(), 0, 128 * 1024), 5);
  std::string messages = testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::string(find_label(0x38)), "MASK_INT");
  EXPECT_EQ(std::string(find_label(5 * 16384)), "SCREEN");
  EXPECT_EQ(std::string(find_label(0xABCD)), "lower_hex");
  EXPECT_EQ(std::string(find_label(2 * 16384 + 0x0123)), "MASKED");
  EXPECT_EQ(std::string(find_label(0x1234)), std::string(58, 'N'));
  EXPECT_EQ(find_label(0x20 * 16384), nullptr);
  for (int line : {6, 7, 10, 11})
    EXPECT_NE(messages.find(path + ", line " + std::to_string(line) + "\n"), std::string::npos) << messages;
  EXPECT_EQ(messages.find("line 8"), std::string::npos);
}

TEST_F(Labels, ReloadReplacesOnlyItsBlock) {
  uint32_t rom = uint32_t(rom_basic48 - memory_array);
  std::string sos = write("sos.l", "0038 MASK_INT\n");
  std::string user = write("user.l", "8000 START\n");
  EXPECT_EQ(load_label_file(sos.c_str(), rom, 16384), 1);
  EXPECT_EQ(load_label_file(user.c_str(), 0, 128 * 1024), 1);
  write("user.l", "8001 NEXT\n");
  EXPECT_EQ(load_label_file(user.c_str(), 0, 128 * 1024), 1);
  EXPECT_EQ(find_label(0x8000), nullptr);
  EXPECT_EQ(std::string(find_label(0x8001)), "NEXT");
  EXPECT_EQ(std::string(find_label(rom + 0x38)), "MASK_INT");
  testing::internal::CaptureStdout();
  EXPECT_EQ(load_label_file(dir_.file("absent.l").c_str(), 0, 128 * 1024), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("can't find label file"), std::string::npos);
  EXPECT_EQ(std::string(find_label(0x8001)), "NEXT");  // kept
}

// A program's symbols from pasmo, as "user.l" lines of both forms: the listing names the
// targets, the jump list shows the mapped pages only.
TEST_F(Labels, PasmoSymbolsInTheListing) {
  REQUIRE_TOOL("pasmo");
  PasmoProgram program = pasmo_program(
      " org 8000h\nstart: call print\n jp done\nprint: ret\ndone: jr start\n"
      " org 0c000h\nhigh_code: nop\n");
  ASSERT_FALSE(program.bytes.empty()) << program.error;
  std::string text;
  char line[32];
  for (const auto& [name, value] : program.symbols) {
    // 8000-BFFF is page 2 (form 2); C000-FFFF page 0 here, in the first 64K (form 1).
    if (value >= 0xC000)
      snprintf(line, sizeof line, "%04X %s\n", value - 0xC000, name.c_str());
    else
      snprintf(line, sizeof line, "02:%04X %s\n", value & 0x3FFF, name.c_str());
    text += line;
  }
  std::string path = write("user.l", text);
  EXPECT_EQ(load_label_file(path.c_str(), 0, 128 * 1024), 4);
  for (size_t i = 0; i < 0x4000 && i < program.bytes.size(); i++) *cpu.direct_mem(uint32_t(0x8000 + i)) = program.bytes[i];
  char listing[LISTING_TEXT];
  uint8_t code[DISASM_WINDOW];
  auto list = [&](uint32_t address) {
    for (unsigned i = 0; i < DISASM_WINDOW; i++) code[i] = *cpu.direct_mem(address + i);
    listing_text(code, DISASM_WINDOW, address, true, listing);
    return std::string(listing);
  };
  EXPECT_EQ(list(0x8000), "8000 start      call print");
  EXPECT_EQ(list(0x8003), "8003            jp   done");
  EXPECT_EQ(list(program.symbols["done"]), "8007 done       jr   start");
  std::vector<std::string> mapped = mapped_label_lines("");
  EXPECT_EQ(mapped, (std::vector<std::string>{"8000 start", "8006 print", "8007 done", "C000 high_code"}));
  EXPECT_EQ(mapped_label_lines("ON"), (std::vector<std::string>{"8007 done"}));
  machine.p7FFD = 1;  // page 1 at C000: page 0's label leaves the list
  set_banks();
  EXPECT_EQ(mapped_label_lines("").size(), 3u);
}

TEST_F(Labels, UserFileReloadsOnlyWhenItChanges) {
  std::string saved = config_base_dir;
  config_base_dir = dir_.path.string();
  write("user.l", "8000 FIRST\n");
  testing::internal::CaptureStdout();
  poll_user_labels();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("loaded 1 labels from"), std::string::npos);
  add_label(0x9000, "IMPORTED", 8);
  sort_labels();
  write("qsave1.sna", "other");  // another file in the folder
  poll_user_labels();
  EXPECT_EQ(std::string(find_label(0x9000)), "IMPORTED");
  write("user.l", "8000 SECOND\n8001 THIRD\n");
  poll_user_labels();
  EXPECT_EQ(find_label(0x9000), nullptr);
  EXPECT_EQ(std::string(find_label(0x8000)), "SECOND");
  std::filesystem::remove(dir_.file("user.l"));
  poll_user_labels();  // a missing file is silence, the labels stay
  EXPECT_EQ(std::string(find_label(0x8001)), "THIRD");
  config_base_dir = saved;
}

// XAS: 9-byte records downwards from bank offsets 1FFD and 3FFD (6 name characters, the
// value, the type), the bank marked by type 5 at 1FFF and 3FFF.
void put_xas(uint8_t* page, uint32_t value_at, const char* name, uint16_t value, uint8_t type) {
  memcpy(page + value_at - 6, name, 6);
  page[value_at] = uint8_t(value);
  page[value_at + 1] = uint8_t(value >> 8);
  page[value_at + 2] = type;
}

TEST_F(Labels, ImportsXasTables) {
  EXPECT_EQ(find_label_tables().xas_description, "XAS labels not found in bank #06");
  uint8_t* page = ram_page(6);
  put_xas(page, 0x1FFD, "START ", 0x8000, 5);
  put_xas(page, 0x1FF4, "LOOP  ", 0x8010, 7);
  put_xas(page, 0x3FFD, "SCR   ", 0x4000, 5);
  put_xas(page, 0x3FF4, "ROMCAL", 0x0038, 5);  // below 4000: not imported
  put_xas(page, 0x3FEB, "ENDING", 0xC000, 0x80);
  LabelTables tables = find_label_tables();
  EXPECT_EQ(tables.xas_bank, 6);
  EXPECT_EQ(tables.xas_description, "XAS labels from bank #06");
  add_label(0x100, "OLD", 3);
  EXPECT_EQ(import_xas_labels(6), 3);
  EXPECT_EQ(find_label(0x100), nullptr);
  EXPECT_EQ(std::string(find_label(2 * 16384)), "START");
  EXPECT_EQ(std::string(find_label(2 * 16384 + 0x10)), "LOOP");
  EXPECT_EQ(std::string(find_label(5 * 16384)), "SCR");

  setup_machine(PENTAGON, 512);
  EXPECT_EQ(find_label_tables().xas_description, "XAS labels not found in banks #06,#46");
  page = ram_page(14);
  put_xas(page, 0x1FFD, "LOW   ", 0x0100, 5);
  put_xas(page, 0x3FFD, "LOWER ", 0x0200, 5);
  EXPECT_EQ(find_label_tables().xas_description, "XAS labels from bank #46");
  EXPECT_EQ(import_xas_labels(0x46), 0);  // every value below 4000
}

// Bank #46 is looked at where 7FFD bit 6 pages above 128 KB, and there it is page 14.
TEST_F(Labels, XasBank46WhereThePagingHasIt) {
  const struct {
    MemoryModel model;
    uint32_t ram_kb;
    bool both;
  } cases[] = {
      {PENTAGON, 128, false}, {PENTAGON, 512, true}, {PENTAGON, 1024, true}, {QUORUM, 1024, true},
      {QUORUM, 128, false},   {SCORPION, 1024, false}, {KAY, 1024, false},  {PROFI, 1024, false},
  };
  for (const auto& c : cases) {
    setup_machine(c.model, c.ram_kb);
    const std::string model = std::string(memory_model_keys[c.model]) + " " + std::to_string(c.ram_kb);
    EXPECT_EQ(find_label_tables().xas_description,
              c.both ? "XAS labels not found in banks #06,#46" : "XAS labels not found in bank #06")
        << model;
    if (!c.both) continue;
    machine.p7FFD = 0x46;
    set_banks();
    EXPECT_EQ(bank_read[3], ram_page(14)) << model;
  }
}

// ALASM: records of a length byte (a label while bits 6-7 are clear), the value at +1 and the
// name backwards from +5; a 0 byte ends the table.
uint32_t put_alasm(uint8_t* page, uint32_t at, uint8_t flags, const char* name, uint16_t value) {
  uint32_t n = 5 + uint32_t(strlen(name));
  page[at] = uint8_t(flags | n);
  page[at + 1] = uint8_t(value);
  page[at + 2] = uint8_t(value >> 8);
  for (uint32_t i = 0; i < strlen(name); i++) page[at + n - 1 - i] = uint8_t(name[i]);
  return at + n;
}

TEST_F(Labels, ImportsAlasmTablesAndStopsOnBadRecords) {
  uint8_t* page = ram_page(3);
  uint32_t at = put_alasm(page, 0x100, 0, "LOOP", 0x8010);
  at = put_alasm(page, at, 0x40, "MACRO", 0x1234);  // not a label
  at = put_alasm(page, at, 0, "START", 0xC005);
  page[at] = 0;
  // A record of length 0 (byte 40) in another page: the walk must end, no table.
  uint8_t* bad = ram_page(4);
  at = put_alasm(bad, 0x200, 0, "ONE", 0x8000);
  at = put_alasm(bad, at, 0, "TWO", 0x8001);
  bad[at] = 0x40;
  // Records running into the end of the last page: read no further than RAM.
  uint8_t* last = ram_page(7);
  put_alasm(last, 0x3FF0, 0, "EDGE", 0x8000);
  last[0x3FF9] = 0x3F;
  memset(last + 0x3FFA, 'A', 6);

  LabelTables tables = find_label_tables();
  ASSERT_EQ(tables.alasm.size(), 1u);
  EXPECT_EQ(tables.alasm[0].position, 3 * 16384 + 0x100u);
  EXPECT_EQ(tables.alasm[0].count, 2u);
  EXPECT_EQ(import_alasm_labels(tables.alasm[0].position), 2);
  EXPECT_EQ(std::string(find_label(2 * 16384 + 0x10)), "LOOP");
  EXPECT_EQ(std::string(find_label(0 * 16384 + 0x05)), "START");
  EXPECT_EQ(import_alasm_labels(4 * 16384 + 0x200), 0);
}

TEST_F(Labels, AtMostSixteenAlasmTables) {
  for (uint32_t t = 0; t < 20; t++) {
    uint8_t* page = ram_page(t / 4);
    uint32_t at = put_alasm(page, (t % 4) * 0x400, 0, "AB", 0x8000);
    at = put_alasm(page, at, 0, "CD", 0x8001);
    page[at] = 0;
  }
  EXPECT_EQ(find_label_tables().alasm.size(), 16u);
}

}  // namespace
