// The main processor: its bus operations, memory interfaces and step.
#include <chrono>
#include <cstring>

#include "config/config.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/ports.h"
#include "core/state.h"
#include "core/z80.h"
#include "core/z80_ops.h"

TMainZ80 cpu;
uint8_t main_access_marks[65536];
uint8_t break_request;
uint8_t renderer_counters[2];
MainZ80Hooks main_z80_hooks;

[[gnu::always_inline]] static inline uint8_t fast_read(uint32_t address) {
  address &= 0xFFFF;
  return bank_read[address >> 14][address & 0x3FFF];
}

[[gnu::always_inline]] static inline void fast_write(uint32_t address, uint8_t value) {
  address &= 0xFFFF;
  uint8_t* p = bank_write[address >> 14] + (address & 0x3FFF);
  video_store_check(p, value);
  *p = value;
}

// ATM-Turbo 3 with bit 2 of port BF set: the lowest 2 KB are its character generator.
static inline uint8_t* chargen_byte(uint32_t address) {
  address &= 0xFFFF;
  if (address >= 0x0800 || !current_model().bf_port || !(machine.pBF & 0x04)) return nullptr;
  return &atm3_font_ram[address & 7][address >> 3];
}

static const RomWindow* rom_window;

static inline bool in_rom_window(uint32_t address) {
  return rom_window && (address & 0xC000) == 0 && !is_ram(bank_read[0]);
}

static uint8_t path_read(uint32_t address) {
  if (const uint8_t* glyph = chargen_byte(address)) return *glyph;
  if (in_rom_window(address)) return rom_window->read(address & 0xFFFF);
  return fast_read(address);
}

static void path_write(uint32_t address, uint8_t value) {
  if (uint8_t* glyph = chargen_byte(address)) {
    devices.paint_to_ray();
    *glyph = value;
    return;
  }
  if (in_rom_window(address)) return rom_window->write(address & 0xFFFF, value);
  fast_write(address, value);
}

[[gnu::always_inline]] inline uint8_t MainZ80Fast::rd(uint32_t address) { return fast_read(address); }

[[gnu::always_inline]] inline void MainZ80Fast::wr(uint32_t address, uint8_t value) {
  fast_write(address, value);
}

static uint8_t debug_read(uint32_t address) {
  uint8_t& mark = main_access_marks[address & 0xFFFF];
  mark |= MARK_READ;
  if (mark & BP_READ) cpu.break_now = break_request = 1;
  return path_read(address);
}

static void debug_write(uint32_t address, uint8_t value) {
  uint8_t& mark = main_access_marks[address & 0xFFFF];
  mark |= MARK_WRITE;
  if (mark & BP_WRITE) cpu.break_now = break_request = 1;
  path_write(address, value);
}

const MemoryInterface main_fast_mem = {fast_read, fast_write};
const MemoryInterface main_path_mem = {path_read, path_write};
const MemoryInterface main_debug_mem = {debug_read, debug_write};

const MemoryInterface* main_memory_interface() {
  if (cpu.debug_checks) return &main_debug_mem;
  return current_model().bf_port || rom_window ? &main_path_mem : &main_fast_mem;
}

TMainZ80::TMainZ80() {
  mem_if = &main_fast_mem;
  access_marks = main_access_marks;
}

uint8_t* MainZ80Fast::direct_mem(uint32_t address) {
  return bank_read[(address >> 14) & 3] + (address & 0x3FFF);
}

// Whether a pre-fetch step (fetch_steps below) can apply, by the high byte of pc: the DOS
// entry acts only at 0x3Dxx and the tape trap at 0x056B; leaving the DOS, the tape without
// sound, EvenM1 and the Pentagon counters need every instruction. The chained runner tests
// only this table; it is recomputed where its inputs can change inside a run (port
// accesses, RETN, the steps themselves: paging and traps) and whenever a run starts.
static uint8_t fetch_steps_at[256];
static uint8_t fetch_steps_inputs = 0xFF;  // what the table was made for

static void update_fetch_steps() {
  const uint8_t flags = machine.flags;
  const bool every = (flags & (MF_LEAVE_DOS_HIGH | MF_LEAVE_DOS_RAM)) ||
                     (main_z80_hooks.tape_trap && main_z80_hooks.tape_advance && !conf.sound_enabled) ||
                     conf.even_m1 || (current_model().renderer_counters && (machine.pEFF7 & 1));
  const bool dos_entry = flags & MF_DOS_ENTRY;
  const bool tape_trap = main_z80_hooks.tape_trap && conf.tape_traps;
  const uint8_t inputs = uint8_t(every << 2 | dos_entry << 1 | tape_trap);
  if (inputs == fetch_steps_inputs) return;
  fetch_steps_inputs = inputs;
  std::memset(fetch_steps_at, every, sizeof fetch_steps_at);
  if (dos_entry) fetch_steps_at[0x3D] = 1;
  if (tape_trap) fetch_steps_at[0x05] = 1;
}

static uint32_t chain_limit;

// After a call out of the handlers (a port, RETN's hook): the pre-fetch table follows the
// machine, and a fast run ends after this instruction when an NMI countdown has started.
static void after_machine_call() {
  update_fetch_steps();
  if (machine.nmi_end_countdown || nmi_delay) chain_limit = 0;
}

uint8_t MainZ80Fast::port_in(uint32_t port) {
  uint8_t value = ::port_in(port & 0xFFFF);
  last_io_value = value;
  after_machine_call();
  return value;
}

void MainZ80Fast::port_out(uint32_t port, uint8_t value) {
  ::port_out(port & 0xFFFF, value);
  after_machine_call();
}

uint8_t MainZ80Fast::m1_cycle() {
  t += 4;
  r_low++;
  uint8_t op = mem_if == &main_fast_mem ? fast_read(pc) : mem_if->read(pc);
  pc++;
  return op;
}

uint8_t MainZ80Fast::bus_value() {
  if (machine.flags & MF_FLOATBUS)
    return uint8_t(std::chrono::steady_clock::now().time_since_epoch().count());
  return 0xFF;
}

void MainZ80Fast::check_frame_end() {
  if (t < frame_tstates) return;
  machine.t_total += frame_tstates;
  t -= frame_tstates;
  eipos -= frame_tstates;
  machine.frame_counter++;
  int_pending = 1;
}

void MainZ80Fast::retn_hook() {
  nmi_in_progress = 0;
  set_banks();
  after_machine_call();
}

// Steps 1-4 of the main step: automatic TR-DOS paging, tape, EvenM1, Pentagon counters.
static void fetch_steps() {
  uint32_t pc = cpu.pc & 0xFFFF;
  uint8_t flags = machine.flags;
  if (flags & (MF_DOS_ENTRY | MF_LEAVE_DOS_HIGH | MF_LEAVE_DOS_RAM)) {
    if (flags & MF_DOS_ENTRY) {
      if ((pc >> 8) == 0x3D) {
        machine.flags |= MF_TRDOS;
        set_banks();
      }
    } else {
      bool leave = (flags & MF_LEAVE_DOS_HIGH)
                       ? (pc & 0xC000) != 0
                       : is_ram(bank_read[pc >> 14]);
      if (leave) {
        machine.flags &= uint8_t(~MF_TRDOS);
        set_banks();
      }
    }
    // Also for the first instruction after the DOS paged in: the trap sees every one.
    if ((machine.flags & MF_TRDOS) && main_z80_hooks.beta_trap) main_z80_hooks.beta_trap();
  }
  if (main_z80_hooks.tape_trap) {
    if (conf.tape_traps && (cpu.pc & 0xFFFF) == 0x056B) main_z80_hooks.tape_trap();
    if (main_z80_hooks.tape_advance && !conf.sound_enabled) main_z80_hooks.tape_advance();
  }
  // EvenM1, at pc as the traps left it: fetches at 0x4000-0xFFFF start on an even t-state.
  if (conf.even_m1 && (cpu.pc & 0xC000) && (cpu.t & 1)) cpu.t++;
  if (current_model().renderer_counters) {
    if ((machine.pEFF7 & 0x81) == 0x81) renderer_counters[0]++;
    if ((machine.pEFF7 & 0x41) == 0x41) renderer_counters[1]++;
  }
}

void z80_step() {
  fetch_steps();
  if (cpu.mem_if == &main_fast_mem)
    z80_execute(static_cast<MainZ80Fast&>(cpu));
  else
    z80_execute(cpu);
}

// Inside a chain only t is tested: HALT ends its chain itself, and the NMI countdowns start
// only in the calls after which after_machine_call ends the run.
inline uint32_t MainZ80Fast::chain_end() const { return chain_limit; }

// Whether a fast run may start another chain.
static bool run_goes_on(const MainZ80Fast& z) {
  return z.t < chain_limit && !z.halted && !machine.nmi_end_countdown && !nmi_delay;
}

inline bool MainZ80Fast::fetch_steps_due(uint32_t pc_now) const {
  return __builtin_expect(fetch_steps_at[(pc_now >> 8) & 0xFF], 0);
}

inline const uint8_t* MainZ80Fast::code_page(uint32_t window) const { return bank_read[window]; }

void MainZ80Fast::before_fetch() {
  fetch_steps();
  update_fetch_steps();
}

void set_rom_window(const RomWindow* window) {
  rom_window = window;
  cpu.mem_if = main_memory_interface();
  chain_limit = 0;  // a fast run in progress ends after this instruction
}

void z80_run_fast(uint32_t limit) {
  if (cpu.mem_if != &main_fast_mem) return;
  MainZ80Fast& z = cpu;
  chain_limit = limit;
  update_fetch_steps();
  while (run_goes_on(z)) {
    if (z.fetch_steps_due(z.pc)) z.before_fetch();
    z80_run_chain(z);
  }
}

void z80_step_debug() {
  if (main_z80_hooks.trace) main_z80_hooks.trace();
  fetch_steps();
  cpu.r_low++;
  cpu.t += 4;
  uint8_t op = debug_read(cpu.pc);
  cpu.pc++;
  Z80Ops<TMainZ80>::main[op](cpu);
  if (machine.flags & MF_PROF_SYS) {
    // The switch clears these marks, so the first marked address wins.
    for (unsigned index = 0; index < 4; index++)
      if (main_access_marks[0x0100 + index * 4] & MARK_READ) prof_rom_switch(index);
  }
}

void reset_renderer_counters() { renderer_counters[0] = renderer_counters[1] = 0; }

uint8_t compute_debug_checks(Z80& z) {
  bool memband = conf.leds && (conf.led.memband & 0x80000000u);
  if (memband || current_model().prof_rom || z.cbp_count || z.tracing) return z.debug_checks = 1;
  z.debug_checks = 0;
  if (z.access_marks) {
    for (unsigned a = 0; a < 65536; a++) {
      if (z.access_marks[a] & (BP_READ | BP_WRITE | BP_EXEC)) {
        z.debug_checks = 1;
        break;
      }
    }
  }
  return z.debug_checks;
}

// The main processor's registers and its two interrupt latches.
static void save_cpu(StateBytes& out) {
  state_put(out, static_cast<const TZ80State&>(cpu));
  state_put(out, cpu.int_pending);
  state_put(out, cpu.int_gate);
}

static int restore_cpu(const uint8_t* data, size_t size) {
  StateReader in{data, size};
  TZ80State& registers = cpu;
  return in.get(registers) && in.get(cpu.int_pending) && in.get(cpu.int_gate) && !in.left;
}

static StateRegistration cpu_state({.name = "cpu", .save = save_cpu, .restore = restore_cpu});
static StateRegistration renderer_counters_state(
    {.name = "renderer_counters", .record = renderer_counters, .size = sizeof renderer_counters});
