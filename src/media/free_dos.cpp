#include "media/free_dos.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "config/status.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/state.h"
#include "core/z80.h"
#include "host/console.h"
#include "media/free_dos_service.h"
#include "media/wd1793.h"

namespace free_dos {

FreeDos fd;

void push(uint16_t v) {
  cpu.sp = (cpu.sp - 2) & 0xFFFF;
  poke16(cpu.sp, v);
}
uint16_t pop() {
  uint16_t v = peek16(cpu.sp);
  cpu.sp = (cpu.sp + 2) & 0xFFFF;
  return v;
}

void jump_out(uint16_t address) {
  machine.flags &= uint8_t(~MF_TRDOS);
  set_banks();
  cpu.pc = address;
}
void return_to_caller() { jump_out(pop()); }
void call_basic(uint16_t routine) {
  push(RESUME);
  jump_out(routine);
}

void report(const char* text) {
  set_status(text, 150);
  con_warning("%s\n", text);
}

void basic_error(uint8_t code, const char* text) {
  if (text) report(text);
  cpu.sp = (cpu.sp - 1) & 0xFFFF;
  poke(cpu.sp, code);
  push(uint16_t(cpu.sp));
  jump_out(BASIC_ERROR);
}

void stop(const char* what) {
  fd.stopped = 1;
  fd.stop_pc = uint16_t(cpu.pc);
  fd.stop_gate = cpu.int_gate;
  cpu.int_gate = 0;
  snprintf(fd.message, sizeof fd.message, "free DOS: %s not served, stopped", what);
  set_status(fd.message, 150);
  con_error("free DOS: %s is not served (a TR-DOS ROM serves it: [ROM.default] dos=); the machine "
            "is stopped there",
            what);
}

}  // namespace free_dos

using namespace free_dos;

namespace {

const uint8_t* free_page;  // the ROM page holding the free DOS, or null

// --- boot ---

// The reset ran into the DOS: BASIC starts from its own beginning; the boot waits for its
// editor to ask the keyboard (free_dos_frame puts boot_hook in its way).
void start() {
  set_status("free DOS (not TR-DOS): BASIC starts, then drive A boots", 100);
  fd.boot = BOOT_WAIT_BASIC;
  fd.boot_frames = 0;
  fd.frames_counting = 0;
  fd.frames_seen = 0;
  jump_out(BASIC_START);
}

// Where the boot hook stands in for the K channel's input routine: in 0x3Dxx, so that a call
// pages the DOS in, with the routine's own low byte. The frame hook changes only the high
// byte, so BASIC reading the address while it changes gets either the one or the other.
uint16_t boot_hook_address() { return uint16_t(0x3D00 | (fd.k_input & 0xFF)); }

// Replaces the empty edit line with `line` (tokens, without its 0x0D).
void put_edit_line(const uint8_t* line, size_t n) {
  uint16_t at = peek16(E_LINE);
  for (size_t k = 0; k < n; k++) poke(at + k, line[k]);
  poke(at + n, 0x0D);
  poke(at + n + 1, 0x80);
  poke16(K_CUR, at + n);
  for (uint16_t p : {WORKSP, STKBOT, STKEND}) poke16(p, at + n + 2);
}

// The editor's first key: the DOS area is made, and the key is Enter on a line that runs
// "boot" (or shows the catalogue when there is none).
void boot_hook() {
  poke(peek16(CHANS) + 3, uint8_t(fd.k_input >> 8));
  fd.boot = BOOT_IDLE;
  if (!dos_area_free() && !insert_dos_area()) {
    report("free DOS: no room for the DOS variables; no boot");
    return jump_out(fd.k_input);
  }
  poke(DOS_DRIVE, 0);
  uint8_t key[9];
  int index;
  TrdosEntry e;
  make_key(key, "boot", 'B');
  if (uint8_t error = find_file(drives[0], key, index, e)) {
    report(error == DOS_NO_DISK ? "free DOS: drive A is empty" : "free DOS: the disk in drive A has no TR-DOS catalogue");
    return jump_out(fd.k_input);
  }
  static const uint8_t run_boot[] = {TK_RANDOMIZE, TK_USR, '1', '5', '6', '1', '9', ':', TK_REM, ':',
                                     TK_RUN, '"', 'b', 'o', 'o', 't', '"'};
  static const uint8_t cat[] = {TK_RANDOMIZE, TK_USR, '1', '5', '6', '1', '9', ':', TK_REM, ':', TK_CAT};
  if (index >= 0) {
    set_status("free DOS: booting \"boot\" from drive A", 100);
    put_edit_line(run_boot, sizeof run_boot);
  } else {
    report("free DOS: no \"boot\" file on drive A");
    fd.cat_note = 1;
    put_edit_line(cat, sizeof cat);
  }
  set_a(0x0D);
  cpu.af |= 1;  // carry: a key
  return_to_caller();
}

// --- the trap ---

void resume() {
  if (fd.print_pos < fd.print_len) {
    set_a(uint8_t(fd.text[fd.print_pos++]));
    return call_basic(BASIC_PRINT);
  }
  fd.printing = 0;
  if (fd.print_then == THEN_COMMANDS) return run_commands();
  return_to_caller();
}

// Before each instruction while the DOS ROM is paged in.
void free_dos_trap() {
  if (bank_read[0] != free_page) return wd_trap();
  uint16_t pc = uint16_t(cpu.pc);
  if (fd.stopped) {
    if (pc == fd.stop_pc) return;
    fd.stopped = 0;  // something else (an NMI, the debugger) moved the processor on
    cpu.int_gate = fd.stop_gate;
  }
  if (fd.boot == BOOT_HOOKED && pc == boot_hook_address()) return boot_hook();
  switch (pc) {
    case START: return start();
    case IM1:
      push(INT_RETURN);
      return jump_out(BASIC_INTERRUPT);
    case COMMAND_LINE: return command_line();
    case FUNCTIONS: return functions();
    case RESUME:
      if (fd.printing) return resume();
      break;
  }
  if (pc < 0x4000 && free_page[pc] == HALT) {
    char what[40];
    snprintf(what, sizeof what, "the call to 0x%04X", pc);
    stop(what);
  }
}

StateRegistration free_dos_state({.name = "free_dos", .record = &fd, .size = sizeof fd,
                                  .reset = [] { fd = FreeDos{}; }});
}  // namespace


bool free_dos_detect() {
  bool found = !std::memcmp(rom_trdos + ID_AT, FREE_DOS_ID, sizeof FREE_DOS_ID - 1);
  free_page = found ? rom_trdos : nullptr;
  return found;
}

bool free_dos_present() { return free_page && conf.beta128; }

void free_dos_attach() { main_z80_hooks.beta_trap = free_dos_trap; }

void free_dos_frame() {
  if (fd.stopped) set_status(fd.message, 50);
  if (fd.boot == BOOT_IDLE) return;
  if (++fd.boot_frames > BOOT_TIMEOUT) {
    uint16_t chans = peek16(CHANS);
    if (fd.boot == BOOT_HOOKED && peek16(chans + 2) == boot_hook_address()) poke(chans + 3, uint8_t(fd.k_input >> 8));
    fd.boot = BOOT_IDLE;
    report("free DOS: the BASIC ROM did not reach its editor; no boot");
    return;
  }
  if (machine.flags & MF_TRDOS) return;
  // BASIC has started once its interrupts count the frames: its channels are in place.
  // Its start-up may still write them again, so the hook is put back while it is missing.
  uint32_t frames = peek(FRAMES) | peek(FRAMES + 1) << 8 | uint32_t(peek(FRAMES + 2)) << 16;
  uint32_t step = (frames - fd.frames_seen) & 0xFFFFFF;
  fd.frames_seen = frames;
  fd.frames_counting = step >= 1 && step <= 2 ? uint8_t(std::min(fd.frames_counting + 1, 2)) : 0;
  uint16_t chans = peek16(CHANS);
  if (fd.frames_counting < 2 || chans < 0x5C00 || chans > 0xFF00 || peek(chans + 4) != 'K') return;
  uint16_t input = peek16(chans + 2);
  if (input >> 8 == 0x3D) return;
  fd.k_input = input;
  poke(chans + 3, 0x3D);
  fd.boot = BOOT_HOOKED;
}
