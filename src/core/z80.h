// The Z80 register record, the abstract processor and the main processor.
#pragma once
#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "register halves are addressed as the bytes of their 32-bit slots");

// 16-bit registers live in 32-bit slots: bits 0-7 the low half, 8-15 the high half.
// Arithmetic may carry into bit 16 and above; every consumer uses the low 16 bits.
struct TZ80State {
  uint32_t t;       // t-state within the current period
  uint32_t pc;
  uint32_t sp;
  uint8_t r_low;    // +1 at every M1; bits 0-6 are visible
  uint8_t i;
  uint8_t spare[2];
  uint8_t r_hi;     // bit 7 of R as written by LD R,A
  uint8_t iff1;
  uint8_t iff2;
  uint8_t halted;
  uint32_t bc, de, hl, af;  // the byte above B is a scratch byte
  uint32_t ix, iy;
  uint32_t alt_bc, alt_de, alt_hl, alt_af;
  uint32_t memptr;
  uint32_t eipos;   // t right after the last EI; -1 outside the interrupt window
  uint32_t haltpos; // t when HALT was first executed in this period
  uint8_t im;
  uint8_t nmi_in_progress;
  uint16_t last_branch;  // first byte of the last instruction that transferred control
  // F as the last instruction left it if it computed flags, else 0 (read by SCF/CCF). Stored
  // by every instruction, so it lives apart from the fields the step reads back widely: in
  // the spare bytes beside R it made the core more than twice as slow.
  uint8_t q;

  uint8_t r() const { return uint8_t((r_low & 0x7F) | r_hi); }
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
  // Debugger state: step controls (all ones = off), loop range, conditional breakpoints.
  uint32_t stop_pc = 0xFFFFFFFFu;
  uint32_t stop_sp = 0xFFFFFFFFu;
  uint32_t loop_lo = 0, loop_hi = 0xFFFF;
  uint8_t cbp_count = 0;         // compiled conditional breakpoints (up to 16)
  uint8_t break_now = 0;         // stop requested
  uint8_t tracing = 0;           // the debugger traces this processor's instructions
  uint8_t* access_marks = nullptr;  // 65536 bytes, MARK_* and BP_* bits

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

  // Memory cycles of the instruction handlers. A subclass may hide these with
  // inline versions; the handlers are templates over the final class and use them.
  uint8_t rd(uint32_t address) { return mem_if->read(address); }
  void wr(uint32_t address, uint8_t value) { mem_if->write(address, value); }
};

// The machine's main processor as its fast runner and fast step see it: the memory
// cycles go straight to the banks, with no test per access. Used only while `mem_if`
// is main_fast_mem (the handlers are instantiated for this class and for TMainZ80).
class MainZ80Fast : public Z80 {
 public:
  uint8_t* direct_mem(uint32_t address) final;
  uint8_t port_in(uint32_t port) final;
  void port_out(uint32_t port, uint8_t value) final;
  uint8_t m1_cycle() final;  // through mem_if, so it serves both views
  uint8_t bus_value() final;
  void check_frame_end() final;
  void retn_hook() final;
  // Defined where the handlers are instantiated (main_z80.cpp).
  inline uint8_t rd(uint32_t address);
  inline void wr(uint32_t address, uint8_t value);
  // The chained fast runner's hooks (z80_run_fast, z80_run_chain in z80_ops.h).
  inline uint32_t chain_end() const;
  bool chain_goes_on(uint32_t) const { return true; }
  inline bool fetch_steps_due(uint32_t pc_now) const;
  void before_fetch();
  const uint8_t* code_page(uint32_t window) const;
};

// The machine's main processor. Its own memory cycles are those of `mem_if`: the
// debug interface, or the whole memory path where the banks alone do not serve
// (main_memory_interface); the steps run this view whenever mem_if is not the fast one.
class TMainZ80 final : public MainZ80Fast {
 public:
  // Starts with the fast memory interface and main_access_marks.
  TMainZ80();
  using Z80::rd;
  using Z80::wr;
};

extern TMainZ80 cpu;
extern const MemoryInterface main_fast_mem;   // the banks alone
extern const MemoryInterface main_path_mem;   // the whole path: ATM-Turbo 3 character generator, banks
extern const MemoryInterface main_debug_mem;  // marks accesses, raises read/write breaks, then the path
// The interface the frame runs with: debug while debug_checks is set, the whole path on
// ATM-Turbo 3 (its character generator can be mapped at any instruction) or while a ROM
// window is open, else the fast one.
const MemoryInterface* main_memory_interface();

// A device's window over the lowest 16 KB while a ROM page is mapped there (the General Sound
// DMA): its operations take the place of the ROM's reads and the discarded writes. They are
// called inside the main instruction, at cpu.t.
struct RomWindow {
  uint8_t (*read)(uint32_t address);
  void (*write)(uint32_t address, uint8_t value);
};
// Opens a window (null closes it); the main processor changes its memory interface at once,
// also in the middle of a fast run.
void set_rom_window(const RomWindow* window);
extern uint8_t main_access_marks[65536];
// Set with a processor's break_now when a breakpoint hits; ends the frame for the monitor.
extern uint8_t break_request;

// Pentagon renderer counters: instructions executed with EFF7 bits 0+7 / 0+6 set.
extern uint8_t renderer_counters[2];
// Zeroes the renderer counters (the port map, on a write to EFF7 with bit 0 clear).
void reset_renderer_counters();

// Devices that take part in the main step; each is null until its subsystem installs it.
struct MainZ80Hooks {
  // Called before each instruction that runs with the DOS ROM paged in, the first one
  // after it paged in too: the DOS service or the controller's TR-DOS traps (which look at
  // "Traps" themselves) may act at cpu.pc.
  void (*beta_trap)();
  // Set while a tape image is loaded: the tape loading trap at 0x056B, and the
  // advance of the tape signal to cpu.t (used while sound output is off).
  void (*tape_trap)();
  void (*tape_advance)();
  // Set while the debugger traces the main processor: called by the debug step before each
  // instruction, at its pc (the frame runner's steps and the monitor's alike).
  void (*trace)();
};
extern MainZ80Hooks main_z80_hooks;

void z80_step();        // one whole instruction of the main processor, through cpu.mem_if
void z80_step_debug();  // the same with debugger marks
// Fast steps while t < limit, until HALT or an NMI countdown (nmi_end_countdown, nmi_delay)
// needs the runner's attention after each instruction; nothing unless mem_if is main_fast_mem.
void z80_run_fast(uint32_t limit);
// The maskable-interrupt acknowledge (IM 0/1: RST 38h in 13 t-states, IM 2: 19).
void accept_interrupt(Z80& cpu);
uint8_t compute_debug_checks(Z80& cpu);
