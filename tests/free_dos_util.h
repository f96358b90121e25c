// Helpers of the free DOS tests: the page the build assembled, BASIC programs written with
// their keywords in braces, TR-DOS disks made of files, and the machines they run on.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/z80_tables.h"
#include "disk_util.h"
#include "machine_fixture.h"
#include "media/free_dos.h"
#include "media/wd1793.h"
#include "test_util.h"

inline std::vector<uint8_t> free_dos_rom() { return read_bytes(built_program(FREE_DOS_ROM_FILE)); }

// A BASIC line's bytes from text where "{KEYWORD}" stands for a token and "{123}" for a
// number with its hidden five-byte form (as a program line stores it; the digits inside a
// REM are plain text).
inline std::vector<uint8_t> basic_bytes(const std::string& text) {
  static const std::map<std::string, uint8_t> tokens = {
      {"SCREEN$", 0xAA}, {"CODE", 0xAF}, {"VAL", 0xB0}, {"PEEK", 0xBE}, {"USR", 0xC0}, {"CAT", 0xCF},
      {"FORMAT", 0xD0}, {"MOVE", 0xD1}, {"DATA", 0xE4}, {"STOP", 0xE2}, {"REM", 0xEA}, {"GO TO", 0xEC},
      {"LOAD", 0xEF}, {"POKE", 0xF4}, {"PRINT", 0xF5}, {"RUN", 0xF7}, {"SAVE", 0xF8}, {"RANDOMIZE", 0xF9},
      {"CLEAR", 0xFD},
  };
  std::vector<uint8_t> out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '{') {
      out.push_back(uint8_t(text[i]));
      continue;
    }
    size_t end = text.find('}', i);
    std::string word = text.substr(i + 1, end - i - 1);
    i = end;
    if (word[0] >= '0' && word[0] <= '9') {
      unsigned v = unsigned(std::stoul(word));
      out.insert(out.end(), word.begin(), word.end());
      out.insert(out.end(), {0x0E, 0, 0, uint8_t(v), uint8_t(v >> 8), 0});
    } else {
      out.push_back(tokens.at(word));
    }
  }
  return out;
}

// A program: its lines in order, each a number and its text.
inline std::vector<uint8_t> basic_program(const std::vector<std::pair<unsigned, std::string>>& lines) {
  std::vector<uint8_t> out;
  for (const auto& [number, text] : lines) {
    std::vector<uint8_t> body = basic_bytes(text);
    body.push_back(0x0D);
    out.insert(out.end(), {uint8_t(number >> 8), uint8_t(number), uint8_t(body.size()), uint8_t(body.size() >> 8)});
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

// A TR-DOS program file: the program (no variables) and, with `autostart` below 10000, the
// autostart line after it (0x80, 0xAA, the line).
inline TrdosFile basic_file(const char* name, const std::vector<uint8_t>& program, unsigned autostart) {
  TrdosFile f{};
  std::memset(f.entry, ' ', 8);
  std::memcpy(f.entry, name, strlen(name));
  f.entry[8] = 'B';
  size_t n = program.size();
  f.entry[9] = f.entry[11] = uint8_t(n);
  f.entry[10] = f.entry[12] = uint8_t(n >> 8);
  f.data = program;
  if (autostart < 10000) f.data.insert(f.data.end(), {0x80, 0xAA, uint8_t(autostart), uint8_t(autostart >> 8)});
  f.entry[13] = uint8_t((f.data.size() + 255) / 256);
  f.data.resize(size_t(f.entry[13]) * 256, 0);
  return f;
}

inline TrdosFile code_file(const char* name, unsigned start, const std::vector<uint8_t>& bytes) {
  TrdosFile f{};
  std::memset(f.entry, ' ', 8);
  std::memcpy(f.entry, name, strlen(name));
  f.entry[8] = 'C';
  f.entry[9] = uint8_t(start), f.entry[10] = uint8_t(start >> 8);
  f.entry[11] = uint8_t(bytes.size()), f.entry[12] = uint8_t(bytes.size() >> 8);
  f.entry[13] = uint8_t((bytes.size() + 255) / 256);
  f.data = bytes;
  f.data.resize(size_t(f.entry[13]) * 256, 0);
  return f;
}

// A new TR-DOS disk in the drive holding the files.
inline void make_trdos_disk(FloppyDrive& d, const std::vector<TrdosFile>& files) {
  new_trdos_disk(d);
  for (const TrdosFile& f : files) {
    std::string error;
    ASSERT_EQ(add_trdos_file(d, f.entry, f.data.data(), error), 1) << error;
  }
}

// The free DOS in the DOS ROM page of a Pentagon whose other ROM pages are `basic` (48K
// BASIC) or HALTs, Beta 128 on, the drives empty, the controller and the service attached.
// Skips the test when the page was not built.
inline void setup_free_dos_machine(const std::vector<uint8_t>& basic = {}) {
  std::vector<uint8_t> rom = free_dos_rom();
  if (rom.size() != PAGE_SIZE) GTEST_SKIP() << "the free DOS page was not built: " << built_program(FREE_DOS_ROM_FILE);
  setup_machine(PENTAGON, 128);
  build_flag_tables();
  conf.beta128 = 1;
  std::vector<uint8_t> halt(PAGE_SIZE, 0x76);
  for (unsigned page = 0; page < 4; page++) place_rom_page(page, basic.size() == PAGE_SIZE ? basic.data() : halt.data());
  place_rom_page(current_model().rom.trdos, rom.data());
  set_rom_size(64);
  ASSERT_TRUE(free_dos_detect());
  for (FloppyDrive& d : drives) eject_disk(d);
  wd_attach_devices();
  free_dos_attach();
  cpu.mem_if = &main_fast_mem;
}
