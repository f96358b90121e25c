// Stepping: one instruction, over calls and repeating instructions, out of a routine, to
// the cursor; and the classification of control transfers they and the listing use.
#include "config/config.h"
#include "core/machine.h"
#include "debugger/disasm.h"
#include "debugger/monitor.h"

void (*sound_processor_step)();

namespace {

bool condition(const Z80& z, unsigned cc) {
  uint8_t f = uint8_t(z.af);
  static const uint8_t masks[4] = {0x40, 0x01, 0x04, 0x80};  // Z, C, P/V, S
  bool set = f & masks[cc >> 1];
  return cc & 1 ? set : !set;
}

uint32_t instruction_end(uint32_t address) {
  uint8_t window[DISASM_WINDOW];
  for (unsigned i = 0; i < DISASM_WINDOW; i++) window[i] = monitor_peek(address + i);
  char text[DISASM_TEXT];
  return (address + disassemble(window, DISASM_WINDOW, address, false, text)) & 0xFFFF;
}

// The main processor's step as the frame runner takes it: the interrupt when it is due,
// else the instruction. The frame's end is left to the frame loop, so a step past it
// stays in the frame that the loop ends once the monitor is left.
void step_main() {
  cpu.mem_if = &main_debug_mem;
  if (cpu.int_pending && cpu.t >= conf.int_length) cpu.int_pending = 0;
  if (cpu.int_pending && cpu.iff1 && cpu.t != cpu.eipos && !interrupts_gated())
    accept_interrupt(cpu);
  else
    z80_step_debug();
}

}  // namespace

Transfer classify_instruction(Z80& z, uint32_t address) {
  Transfer t{XFER_NONE, 0, instruction_end(address)};
  uint32_t a = address & 0xFFFF;
  uint32_t index = z.hl;
  uint8_t op = monitor_peek(a);
  for (unsigned n = 0; (op == 0xDD || op == 0xFD) && n < 16; n++) {
    index = op == 0xDD ? z.ix : z.iy;
    op = monitor_peek(++a);
  }
  uint16_t stack_word = monitor_peek_word(z.sp);
  unsigned cc = op >> 3 & 7;
  auto set = [&](TransferKind kind, uint32_t target) {
    t.kind = kind;
    t.target = target & 0xFFFF;
  };
  if (op == 0xED) {
    uint8_t ed = monitor_peek(a + 1);
    if ((ed & 0xC7) == 0x45) set(XFER_RETURN, stack_word);
    else if ((ed & 0xE4) == 0xA0 && (ed & 0x10)) set(XFER_REPEAT, t.next);
    return t;
  }
  uint32_t word = monitor_peek_word(a + 1);
  uint32_t relative = a + 2 + uint32_t(int8_t(monitor_peek(a + 1)));
  if (op == 0xC9 || ((op & 0xC7) == 0xC0 && condition(z, cc))) set(XFER_RETURN, stack_word);
  else if (op == 0xC3 || ((op & 0xC7) == 0xC2 && condition(z, cc))) set(XFER_JUMP, word);
  else if (op == 0xCD || ((op & 0xC7) == 0xC4 && condition(z, cc))) set(XFER_CALL, word);
  else if ((op & 0xC7) == 0xC7) set(XFER_CALL, op & 0x38);
  else if (op == 0xE9) set(XFER_INDIRECT, index);
  else if (op == 0x18) set(XFER_JUMP, relative);
  else if (op == 0x10 && ((z.bc >> 8) & 0xFF) != 1) set(XFER_JUMP, relative);
  else if ((op & 0xE7) == 0x20 && condition(z, cc & 3)) set(XFER_JUMP, relative);
  else if (op == 0x76) set(XFER_REPEAT, t.next);
  return t;
}

void step_processor(Z80& z) {
  if (&z == &cpu) step_main();
  else if (sound_processor_step) sound_processor_step();
}

void monitor_step() {
  Z80& z = monitor_processor();
  monitor_view().snapshot = z;
  monitor_view().snapshot_taken = true;
  step_processor(z);
  ProcessorView& v = monitor_view();
  v.cursor = z.pc & 0xFFFF;
}

void monitor_step_over() {
  Z80& z = monitor_processor();
  Transfer t = classify_instruction(z, z.pc & 0xFFFF);
  if (t.kind == XFER_CALL) {
    z.stop_sp = z.sp & 0xFFFF;
    z.stop_pc = t.next;
  } else if (t.kind == XFER_REPEAT) {
    z.stop_pc = t.next;
  } else {
    monitor_step();
    return;
  }
  monitor_resume();
}

void monitor_exit_sub() {
  Z80& z = monitor_processor();
  z.stop_pc = monitor_peek_word(z.sp);
  monitor_resume();
}

void monitor_run_to_cursor() {
  Z80& z = monitor_processor();
  ProcessorView& v = monitor_view();
  if (v.cursor == UNSET) return;
  z.stop_pc = v.cursor & 0xFFFF;
  monitor_resume();
}
