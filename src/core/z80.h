// The Z80 register record, the abstract processor and the main processor.
#pragma once
#include <cstdint>

struct TZ80State {
  uint32_t t;
  uint32_t pc;
  uint32_t sp;
  uint8_t r_low;
  uint8_t i;
  uint8_t spare[2];
  uint8_t r_hi;
  uint8_t iff1;
  uint8_t iff2;
  uint8_t halted;
  uint32_t bc, de, hl, af;
  uint32_t ix, iy;
  uint32_t alt_bc, alt_de, alt_hl, alt_af;
  uint32_t memptr;
  uint32_t eipos;
  uint32_t haltpos;
  uint8_t im;
  uint8_t nmi_in_progress;
  uint16_t last_branch;
};

// A processor's byte access operations; addresses are taken modulo 65536.
struct MemoryInterface {
  uint8_t (*read)(uint32_t address);
  void (*write)(uint32_t address, uint8_t value);
};

enum : uint8_t {
  MARK_READ = 0x01, MARK_WRITE = 0x02, MARK_EXEC = 0x04,
  BP_READ = 0x10, BP_WRITE = 0x20, BP_EXEC = 0x40,
};

// Abstract processor: registers plus the bus and machine hooks. Instruction
// handlers reach memory and ports only through `mem_if` and the virtual operations.
class Z80 : public TZ80State {
 public:
  uint32_t tpi = 71680;          // t-states per interrupt period (copy of frame_tstates)
  uint8_t debug_checks = 0;      // the frame runner must use its debug variant
  uint8_t int_pending = 0;       // this period's maskable interrupt is not accepted yet
  uint8_t int_gate = 1;          // maskable interrupts can reach this processor
  const MemoryInterface* mem_if = nullptr;
  uint8_t* access_marks = nullptr;  // 65536 bytes, MARK_* and BP_* bits
  uint8_t break_now = 0;         // stop requested (debugger)

  Z80() : TZ80State{} {}
  virtual ~Z80() = default;
  // Host pointer to the byte a read of `address` would see; no side effects.
  virtual uint8_t* direct_mem(uint32_t address) = 0;
  // An IN bus cycle; `t` already holds the access time.
  virtual uint8_t port_in(uint32_t port) = 0;
  // An OUT bus cycle; `t` already holds the access time.
  virtual void port_out(uint32_t port, uint8_t value) = 0;
  // Opcode fetch of a prefixed instruction: t += 4, R += 1, read at pc, pc += 1.
  virtual uint8_t m1_cycle() = 0;
  // Data-bus byte during interrupt acknowledge.
  virtual uint8_t bus_value() = 0;
  // Wraps the counters to the next period once `t` has reached it.
  virtual void check_frame_end() = 0;
  // Called at the end of every RETN.
  virtual void retn_hook() = 0;
};

// The machine's main processor.
class TMainZ80 final : public Z80 {
 public:
  uint8_t* direct_mem(uint32_t address) override;
  uint8_t port_in(uint32_t port) override;
  void port_out(uint32_t port, uint8_t value) override;
  uint8_t m1_cycle() override;
  uint8_t bus_value() override;
  void check_frame_end() override;
  void retn_hook() override;
};

extern TMainZ80 cpu;
extern const MemoryInterface main_fast_mem;   // used while debug_checks is clear
extern const MemoryInterface main_debug_mem;  // marks accesses, raises read/write breaks
extern uint8_t main_access_marks[65536];

void z80_step();        // one whole instruction of the main processor, fast
void z80_step_debug();  // the same with debugger marks
void accept_interrupt(Z80& cpu);
uint8_t compute_debug_checks(Z80& cpu);
