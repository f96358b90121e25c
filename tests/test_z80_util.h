// A test processor: flat 64K RAM behind a MemoryInterface, scripted port reads and a
// log of every write and port output with the t-state it happened at.
#pragma once
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "core/z80.h"
#include "core/z80_ops.h"
#include "core/z80_tables.h"

struct BusEvent {
  uint32_t t, address;
  uint8_t value;
  bool operator==(const BusEvent&) const = default;
};

class TTestZ80 final : public Z80 {
 public:
  static inline uint8_t ram[65536];
  static inline TTestZ80* current = nullptr;  // the processor the memory interface logs for
  std::deque<uint8_t> port_reads;             // answers of the next IN cycles (0xFF when empty)
  std::vector<BusEvent> writes, port_writes, port_ins;
  bool in_returns_high_byte = false;          // IN answers the port's high byte instead
  uint8_t bus = 0xFF;
  unsigned retn_calls = 0;

  TTestZ80() {
    static bool tables_built = false;
    if (!tables_built) build_flag_tables();
    tables_built = true;
    static const MemoryInterface flat = {read_ram, write_ram};
    mem_if = &flat;
    tpi = 0xFFFFFFFFu;
    eipos = 0xFFFFFFFFu;
    current = this;
    memset(ram, 0, sizeof ram);
  }
  ~TTestZ80() override {
    if (current == this) current = nullptr;
  }
  // Places bytes at an address.
  void load(uint32_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) ram[address++ & 0xFFFF] = b;
  }
  void step() { z80_execute(*this); }

  uint8_t* direct_mem(uint32_t address) override { return &ram[address & 0xFFFF]; }
  uint8_t port_in(uint32_t port) override {
    uint8_t v = 0xFF;
    if (in_returns_high_byte) {
      v = uint8_t(port >> 8);
    } else if (!port_reads.empty()) {
      v = port_reads.front();
      port_reads.pop_front();
    }
    port_ins.push_back({t, port & 0xFFFF, v});
    return v;
  }
  void port_out(uint32_t port, uint8_t value) override { port_writes.push_back({t, port & 0xFFFF, value}); }
  uint8_t m1_cycle() override {
    t += 4;
    r_low++;
    uint8_t v = mem_if->read(pc);
    pc++;
    return v;
  }
  uint8_t bus_value() override { return bus; }
  void check_frame_end() override {
    if (t >= tpi) {
      t -= tpi;
      eipos -= tpi;
      int_pending = 1;
    }
  }
  void retn_hook() override { retn_calls++; }

 private:
  static uint8_t read_ram(uint32_t a) { return ram[a & 0xFFFF]; }
  static void write_ram(uint32_t a, uint8_t v) {
    ram[a & 0xFFFF] = v;
    if (current) current->writes.push_back({current->t, a & 0xFFFF, v});
  }
};
