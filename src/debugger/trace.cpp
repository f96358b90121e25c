/*
 * Streams one disassembled line per executed instruction into an atomically written file.
 * start_trace opens the file before it installs trace_instruction as the hook, and finish_trace
 * removes the hook before it commits, so the hook runs only while the stream is open.
 */
#include "debugger/trace.h"

#include <cstring>

#include "core/z80.h"
#include "debugger/disasm.h"
#include "host/atomic_file.h"

namespace {

AtomicFile trace_file;
bool tracing;

// The listing line of the instruction at the main processor's pc.
void trace_instruction() {
  uint8_t window[DISASM_WINDOW];
  // The mask wraps the window at the top of memory: with pc at FFFF the second byte comes from
  // 0000.
  for (unsigned i = 0; i < DISASM_WINDOW; i++) window[i] = *cpu.direct_mem((cpu.pc + i) & 0xFFFF);
  char line[LISTING_TEXT + 1];
  listing_text(window, DISASM_WINDOW, cpu.pc & 0xFFFF, false, line);
  size_t n = strlen(line);
  line[n++] = '\n';
  atomic_write(trace_file, line, n);
}

}  // namespace

int start_trace(const std::string& path, std::string& error) {
  if (!atomic_open(trace_file, path)) {
    error = trace_file.error;
    return 0;
  }
  tracing = true;
  main_z80_hooks.trace = trace_instruction;
  cpu.tracing = 1;  // the debug step runs every instruction
  compute_debug_checks(cpu);
  return 1;
}

int finish_trace(std::string& error) {
  if (!tracing) return 1;
  tracing = false;
  main_z80_hooks.trace = nullptr;
  cpu.tracing = 0;
  compute_debug_checks(cpu);
  if (atomic_commit(trace_file)) return 1;
  error = trace_file.error;
  return 0;
}
