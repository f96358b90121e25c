// A Z80 with flat 64K RAM running CP/M .COM programs (the exerciser runner).
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/z80.h"

// Memory cycles go straight to `ram`; ports read 0xFF and ignore writes.
class TCpmZ80 final : public Z80 {
 public:
  uint8_t ram[65536];
  uint64_t t_total = 0;  // t-states of completed periods

  TCpmZ80();
  uint8_t rd(uint32_t address) { return ram[address & 0xFFFF]; }
  void wr(uint32_t address, uint8_t value) { ram[address & 0xFFFF] = value; }

  uint8_t* direct_mem(uint32_t address) override { return &ram[address & 0xFFFF]; }
  uint8_t port_in(uint32_t) override { return 0xFF; }
  void port_out(uint32_t, uint8_t) override {}
  uint8_t m1_cycle() override {
    t += 4;
    r_low++;
    uint8_t v = rd(pc);
    pc++;
    return v;
  }
  uint8_t bus_value() override { return 0xFF; }
  void check_frame_end() override;
  void retn_hook() override {}

  // The chained runner (z80_ops.h) goes on below the period end and away from the BDOS
  // entry and the exit at 0x0000, which the run loop serves.
  static constexpr uint32_t CHAIN_END = 1u << 30;
  uint32_t chain_end() const { return CHAIN_END; }
  bool chain_goes_on(uint32_t pc_now) const { return (pc_now & 0xFFFF) > 0x0005; }
  bool fetch_steps_due(uint32_t) const { return false; }
  const uint8_t* code_page(uint32_t window) const { return ram + window * 0x4000; }
  void before_fetch() {}
};

// Receives the program's console output (BDOS functions 2 and 9).
using CpmOutput = void (*)(const char* text, size_t length, void* context);

// Clears the machine and loads a .COM image at 0x0100; 0 if it does not fit.
int cpm_load(TCpmZ80& z, const uint8_t* image, size_t size);
// Runs the loaded program until it jumps to 0x0000; returns the t-states executed.
uint64_t cpm_run(TCpmZ80& z, CpmOutput output, void* context);
