// The monitor's state and the processor it shows: entering, leaving and resuming.
#include "debugger/monitor.h"

#include "config/config.h"
#include "core/machine.h"
#include "core/memory.h"
#include "debugger/breakpoints.h"
#include "debugger/labels.h"
#include "sound/gs.h"

MonitorState monitor;
MonitorKey (*monitor_key_source)(const TextScreen& screen);
TextScreen monitor_background;

// Falls back to the main processor when the selected one does not exist, so callers get a usable
// reference.
Z80& monitor_processor() {
  Z80* z = debug_processor(monitor.processor);
  return z ? *z : static_cast<Z80&>(cpu);
}

ProcessorView& monitor_view() { return monitor.views[monitor.processor & 1]; }

uint8_t monitor_peek(uint32_t address) { return *monitor_processor().direct_mem(address & 0xFFFF); }

void monitor_poke(uint32_t address, uint8_t value) {
  uint8_t* byte = monitor_processor().direct_mem(address & 0xFFFF);
  if (*byte != value) *byte = value;
}

uint16_t monitor_peek_word(uint32_t address) {
  // The low byte comes first, and monitor_peek masks each address, so a word at #FFFF takes its
  // high byte from #0000.
  return uint16_t(monitor_peek(address) | monitor_peek(address + 1) << 8);
}

void monitor_enter(Z80& z) {
  // Set before monitor_view(), which picks the view by this index.
  monitor.processor = processor_index(z);
  ProcessorView& view = monitor_view();
  view.cursor = z.pc & 0xFFFF;
  // Only the first entry takes a snapshot here; later ones come from monitor_leave or
  // monitor_step, so they show the state before the program last ran.
  if (!view.snapshot_taken) view.snapshot = z, view.snapshot_taken = true;
  // Drops the one-shot stops of step-over, exit and run-to-cursor, whichever of them was hit.
  z.stop_pc = z.stop_sp = UNSET;
  z.loop_lo = 0;
  z.loop_hi = 0xFFFF;
}

void monitor_leave() {
  Z80& z = monitor_processor();
  ProcessorView& view = monitor_view();
  view.snapshot = z;
  view.snapshot_taken = true;
  view.time_reference = machine.t_total + cpu.t;
}

void monitor_resume() {
  Z80& z = monitor_processor();
  resume_emulation();
  // The one-shot stops need the checks on, even when no breakpoint asks for them.
  if (z.stop_pc != UNSET || z.stop_sp != UNSET) z.debug_checks = 1;
}

void monitor_request() {
  Z80* z = debug_processor(monitor.processor);
  if (!z) z = &cpu;
  z->debug_checks = 1;
  z->break_now = 1;
  break_request = 1;
}

void debugger_apply_config() {
  if (conf.sos_labels[0] && rom_basic48) load_label_file(conf.sos_labels, uint32_t(rom_basic48 - memory_array), 16384);
  // The card's processor can be stopped and stepped while it runs (GSTYPE "Z80").
  bool card = conf.gs_type == GS_Z80;
  // Without the card all three hooks are null, and step_processor then does nothing for the sound
  // processor.
  set_sound_processor(card ? &gs_cpu : nullptr);
  gs_debug_check = card ? debug_check : nullptr;
  sound_processor_step = card ? gs_step_instruction : nullptr;
  for (unsigned i = 0; i < DEBUG_PROCESSORS; i++)
    if (Z80* z = debug_processor(i)) compute_debug_checks(*z);
}
