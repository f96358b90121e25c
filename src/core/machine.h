// The emulated machine's latched hardware state, its frame runners, reset and NMI.
#pragma once
#include <cstdint>

#include "config/config.h"

// Display name of a reset target ("???" for NONE and unknown values).
const char* reset_target_name(unsigned target);

enum : uint8_t {
  MF_DOSPORTS = 0x01,
  MF_TRDOS = 0x02,
  MF_DOS_ENTRY = 0x04,
  MF_LEAVE_DOS_RAM = 0x08,
  MF_LEAVE_DOS_HIGH = 0x10,
  MF_CACHE_ON = 0x20,
  MF_FLOATBUS = 0x40,
  MF_PROF_SYS = 0x80,
};

struct MachineState {
  uint8_t p7FFD, pFE, pEFF7, pDFFD, pFDFD, p1FFD, pFF77, p7EFD, p00, p80FD;
  uint64_t t_total;
  uint32_t frame_counter;
  uint8_t atm450_fe;
  uint8_t atm450_rom;
  uint32_t atm_pages[2][4];
  uint32_t atm_port77_addr;
  uint32_t active_ay;
  uint8_t pBF;
  uint8_t nmi_end_countdown;
  uint8_t flags;
  uint8_t border;
  uint8_t cmos_addr;
  uint8_t smuc_sys, smuc_aux;
  uint8_t soundrive[4];
  uint8_t prof_rom_bank;  // PROF ROM Scorpion: the 64 KB ROM bank mapped (0-3)
};

extern MachineState machine;

// t-states per frame in force (the configured "Frame", adjusted by the timing-fix actions).
extern uint32_t frame_tstates;

// NMI request counter: ATM3 delivers at the next frame start; the Scorpions count
// instructions down while an NMI to TR-DOS waits for PC to leave the ROM.
extern uint32_t nmi_delay;

// The maskable interrupt is not delivered: the processor's int_gate is closed (a device
// holding the machine still), or an ATM-Turbo 2+/3 has port FF77 bit 5 clear.
bool interrupts_gated();

// One frame of the main processor: the interrupt window, then up to frame_tstates.
void run_frame();
// The same with every instruction marked and checked by the debugger (debug_check_hook).
void run_frame_debug();
// After a frame's devices are done with it: the clocks move on by one frame.
void wrap_frame();
// The debugger's per-instruction check, called by the debug runner before each instruction.
class Z80;
extern void (*debug_check_hook)(Z80& processor);

// Clears the latches and the processor, resets every registered device (core/state.h)
// and pages in the target's ROM.
void reset(ResetTarget target);
// The same for a loaded snapshot, which holds a standard machine: the target's ROM is paged
// in also where the model would start in its BIOS.
void reset_for_snapshot(ResetTarget target);
// Pages in a target's ROM without resetting (NONE: nothing).
void select_rom(ResetTarget target);
// Pages in the target's ROM and delivers the NMI.
void nmi(ResetTarget target);
