// Runs a small Z80 program, assembled by the test, on the machine of the fixture: loaded at
// 0x8000 and run with interrupts off until it halts.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/z80_tables.h"
#include "machine_fixture.h"
#include "tool_util.h"

constexpr uint32_t PROGRAM_ORIGIN = 0x8000;

// Assembles `source` (which starts with ORG #8000), loads it and runs up to `max_frames`
// frames, calling `each_frame` after each. False (with a test failure) when it does not
// assemble or does not halt.
inline bool run_z80_program(const std::string& source, int max_frames = 200,
                            const std::function<void()>& each_frame = {}) {
  std::vector<uint8_t> code = assemble(source);
  if (code.empty()) {
    ADD_FAILURE() << "pasmo could not assemble the program";
    return false;
  }
  build_flag_tables();
  for (size_t i = 0; i < code.size(); i++) main_fast_mem.write(uint32_t(PROGRAM_ORIGIN + i), code[i]);
  cpu.pc = PROGRAM_ORIGIN;
  cpu.halted = 0;
  cpu.mem_if = &main_fast_mem;
  for (int f = 0; f < max_frames && !cpu.halted; f++) {
    run_frame();
    if (each_frame) each_frame();
    wrap_frame();
  }
  if (!cpu.halted) ADD_FAILURE() << "the program did not halt; pc = " << std::hex << cpu.pc;
  bool halted = cpu.halted;
  cpu.halted = 0;
  return halted;
}

inline std::vector<uint8_t> z80_memory(uint32_t address, size_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; i++) bytes[i] = main_fast_mem.read(uint32_t(address + i));
  return bytes;
}
