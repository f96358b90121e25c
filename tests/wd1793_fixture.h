// A Pentagon with the Beta 128 controller attached and a DOS ROM page of the test's own
// (there is no free TR-DOS ROM): the tests assemble their Z80 programs with pasmo.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/machine.h"
#include "core/z80_tables.h"
#include "disk_util.h"
#include "machine_fixture.h"
#include "media/disk.h"
#include "media/wd1793.h"
#include "test_util.h"

// The program assembled into a 16 KB ROM image (org 0 and up); empty when pasmo fails.
inline std::vector<uint8_t> assemble_rom(const std::string& source) {
  PasmoProgram program = pasmo_program(source);
  EXPECT_EQ(program.error, "");
  if (program.bytes.empty() || program.bytes.size() > PAGE_SIZE) return {};
  program.bytes.resize(PAGE_SIZE, 0);
  return program.bytes;
}

// The machine with `dos_rom` in the TR-DOS page (the other ROM pages HALT), reset into it,
// and every drive empty.
inline void setup_beta_machine(const std::vector<uint8_t>& dos_rom) {
  setup_machine(PENTAGON, 128);
  build_flag_tables();
  conf.beta128 = 1;
  std::vector<uint8_t> halt(PAGE_SIZE, 0x76);
  for (unsigned page = 0; page < 4; page++) place_rom_page(page, halt.data());
  place_rom_page(current_model().rom.trdos, dos_rom.data());
  set_rom_size(64);
  for (FloppyDrive& d : drives) eject_disk(d);
  wd_attach_devices();
  reset(RT_TRDOS);
  cpu.mem_if = &main_fast_mem;
}

// Runs frames until the processor halts (at most `limit` frames); the frames run.
inline int run_until_halt(int limit) {
  int n = 0;
  while (!cpu.halted && n < limit) {
    run_frame();
    wrap_frame();
    n++;
  }
  return n;
}

// A byte of the Z80's address space as the processor sees it.
inline uint8_t peek(uint32_t address) { return bank_read[(address >> 14) & 3][address & 0x3FFF]; }
inline void poke(uint32_t address, uint8_t value) { bank_write[(address >> 14) & 3][address & 0x3FFF] = value; }
