/*
 * Runs the main processor one frame at a time and carries out NMI, ROM selection and reset on the
 * latches kept in machine. A frame first offers the interrupt while its window lasts, then
 * executes until cpu.t reaches frame_tstates. The last instruction may overshoot, so wrap_frame
 * has to move the clocks back before the next run, which would otherwise find its time already
 * used up. Changed latches reach the memory windows only through set_banks, so select_rom and nmi
 * call it before anything is fetched from the new mapping.
 */
#include "core/machine.h"

#include <cstdio>

#include "config/config.h"
#include "config/status.h"
#include "core/memory.h"
#include "core/ports.h"
#include "core/state.h"
#include "core/z80.h"

MachineState machine;
uint32_t nmi_delay;
uint32_t frame_tstates = 71680;

const char* reset_target_name(unsigned target) {
  static const char* const names[] = {"???", "Basic 48", "TR-DOS", "Service ROM", "Basic 128", "Cache"};
  return target < sizeof names / sizeof names[0] ? names[target] : "???";
}

bool interrupts_gated() {
  return !cpu.int_gate || (current_model().interrupt_gate && !(machine.pFF77 & 0x20));
}

void (*debug_check_hook)(Z80& processor);

// Debug runs mark every instruction start and give the debugger its check first.
template <bool Debug>
static inline void step_instruction() {
  if constexpr (Debug) {
    cpu.access_marks[cpu.pc & 0xFFFF] |= MARK_EXEC;
    if (debug_check_hook) debug_check_hook(cpu);
    z80_step_debug();
  } else {
    z80_step();
  }
}

// A halted processor refetches its HALT every 4 t-states (one R increment each) until an
// interrupt: the rest of the frame passes at once, with the same t, R and mode counters.
static void skip_halted_frame() {
  // Rounded up, as the last refetch may cross the frame end: with 10 t-states left, (10 + 3) / 4
  // gives 3 steps and t ends 2 past the frame.
  uint32_t steps = (frame_tstates - cpu.t + 3) / 4;
  cpu.t += steps * 4;
  cpu.r_low = uint8_t(cpu.r_low + steps);
  if (current_model().renderer_counters) {
    if ((machine.pEFF7 & 0x81) == 0x81) renderer_counters[0] = uint8_t(renderer_counters[0] + steps);
    if ((machine.pEFF7 & 0x41) == 0x41) renderer_counters[1] = uint8_t(renderer_counters[1] + steps);
  }
  if (main_z80_hooks.tape_advance && !conf.sound_enabled) main_z80_hooks.tape_advance();
}

template <bool Debug>
static void run_frame_impl() {
  cpu.haltpos = 0;
  cpu.int_pending = 1;
  while (cpu.t < conf.int_length) {
    // The flag is raised before the banks are set because map_atm_turbo3 shows RAM page 255 at
    // 0x0000 only while it is up, and the handler at 0x0066 is fetched from there.
    if (nmi_delay && current_model().nmi == NMI_AT_FRAME_START) {
      nmi_delay = 0;
      cpu.nmi_in_progress = 1;
      set_banks();
      nmi(RT_NONE);
      continue;
    }
    // A refused interrupt stays pending and is offered again before the next instruction, until
    // cpu.t reaches conf.int_length.
    if (cpu.int_pending && cpu.iff1 && cpu.t != cpu.eipos && !interrupts_gated()) accept_interrupt(cpu);
    step_instruction<Debug>();
    if (!cpu.int_pending) break;
  }
  cpu.int_pending = 0;
  // No t-state of a frame has this value, so an old eipos cannot match cpu.t by chance.
  cpu.eipos = 0xFFFFFFFFu;

  while (cpu.t < frame_tstates) {
    if constexpr (!Debug) z80_run_fast(frame_tstates);  // returns at once when it cannot run
    // The fast run may have used up the frame; a further step would then belong to the next one.
    if (cpu.t >= frame_tstates) break;
    step_instruction<Debug>();
    // Once the HALT has been fetched, every further step is the same refetch.
    if (!Debug && cpu.halted && !machine.nmi_end_countdown && !nmi_delay &&
        !(main_z80_hooks.tape_trap && (cpu.pc & 0xFFFF) == 0x056B)) {
      skip_halted_frame();
      break;
    }
    // At 1 the NMI memory is unmapped between two instructions, so the next fetch already sees the
    // normal banks.
    if (machine.nmi_end_countdown) {
      if (machine.nmi_end_countdown == 1) {
        cpu.nmi_in_progress = 0;
        set_banks();
      }
      machine.nmi_end_countdown--;
    }
    // The counter limits the wait: each instruction uses up one count, and the request lapses if
    // pc is still below 0x4000 when the last is spent.
    if (nmi_delay && current_model().nmi == NMI_TRDOS_OUTSIDE_ROM) {
      nmi_delay--;
      if ((cpu.pc & 0xFFFF) >= 0x4000) {
        nmi(RT_TRDOS);
        nmi_delay = 0;
      }
    }
  }
}

void run_frame() { run_frame_impl<false>(); }
void wrap_frame() {
  machine.t_total += frame_tstates;
  cpu.t -= frame_tstates;
  // eipos moves with t so that the two still match across the frame end: both at 71682 become 2
  // with a frame of 71680.
  cpu.eipos -= frame_tstates;
  machine.frame_counter++;
}

void run_frame_debug() { run_frame_impl<true>(); }

void select_rom(ResetTarget target) {
  if (target == RT_NONE) return;
  if (target == RT_CACHE) {
    machine.flags |= MF_CACHE_ON;
    set_banks();
    return;
  }
  // These bits can put RAM or another ROM at 0x0000 and would hide the target.
  machine.p1FFD &= ~0x07;
  machine.pDFFD &= ~0x10;
  machine.flags &= ~MF_CACHE_ON;
  switch (target) {
    case RT_BASIC48:
      machine.flags &= ~MF_TRDOS;
      machine.p7FFD |= 0x10;
      // Without bit 5, map_plus3 would take entry 1 of its table, rom_service, instead of BASIC
      // 48.
      if (current_model().rom48_locks) machine.p7FFD |= 0x20;
      break;
    case RT_TRDOS:
      machine.flags |= MF_TRDOS;
      if (current_model().trdos_rom0)
        machine.p7FFD &= ~0x10;
      else
        machine.p7FFD |= 0x10;
      break;
    case RT_SERVICE:
      machine.flags |= MF_TRDOS;
      machine.p7FFD &= ~0x10;
      break;
    case RT_BASIC128:
      machine.flags &= ~MF_TRDOS;
      machine.p7FFD &= ~0x10;
      break;
    default:
      break;
  }
  set_banks();
}

void nmi(ResetTarget target) {
  // The Quorum's NMI pages in its BIOS, before the handler's first fetch.
  machine.p00 = service_rom_loaded ? 0 : QUORUM_STANDARD_ROMS;
  if (target == RT_NONE)
    set_banks();
  else
    select_rom(target);
  char text[64];
  snprintf(text, sizeof text, "NMI to %s", reset_target_name(target));
  set_status(text, 50);
  cpu.sp -= 2;
  // With pc on a HALT (0x76) the address after it is pushed, so the handler's return does not halt
  // again.
  if (*cpu.direct_mem(cpu.pc) == 0x76) cpu.pc++;
  main_debug_mem.write(cpu.sp, uint8_t(cpu.pc));
  main_debug_mem.write(cpu.sp + 1, uint8_t(cpu.pc >> 8));
  cpu.pc = 0x0066;
  cpu.halted = 0;
  // iff2 is left alone, since RETN restores iff1 from it.
  cpu.iff1 = 0;
}

static void reset_machine(ResetTarget target, bool bios) {
  machine.pEFF7 = (machine.pEFF7 & conf.eff7_mask) | 0x10;
  frame_tstates = conf.frame_tstates;
  cpu.tpi = frame_tstates;
  machine.t_total = 0;
  machine.frame_counter = 0;
  machine.pFDFD = machine.p1FFD = machine.pDFFD = machine.p7FFD = 0;
  machine.p7EFD = machine.p00 = machine.p80FD = machine.pBF = 0;
  machine.nmi_end_countdown = 0;

  // The hook runs after the latches are cleared because it presets some of them, such as p00 or
  // the ATM page registers.
  if (current_model().reset) current_model().reset(target, bios);

  machine.flags = 0;
  machine.active_ay = 0;
  cpu.pc = 0;
  cpu.r_low = cpu.r_hi = 0;
  cpu.i = 0;
  cpu.spare[0] = cpu.spare[1] = 0;
  cpu.q = 0;
  cpu.iff1 = cpu.iff2 = 0;
  cpu.halted = 0;
  cpu.im = 0;
  cpu.last_branch = 0;
  cpu.int_pending = 0;
  cpu.int_gate = 1;

  reset_state_sections();

  // A target whose hardware is not configured falls back to BASIC 48.
  if ((target == RT_TRDOS && !conf.beta128) || (target == RT_CACHE && !conf.cache_size)) target = RT_BASIC48;
  select_rom(target);
}

void reset(ResetTarget target) { reset_machine(target, service_rom_loaded); }
void reset_for_snapshot(ResetTarget target) { reset_machine(target, false); }

static StateRegistration machine_state({.name = "machine", .record = &machine, .size = sizeof machine});
static StateRegistration nmi_state({.name = "nmi_delay", .record = &nmi_delay, .size = sizeof nmi_delay});
