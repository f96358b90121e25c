#include "debugger/trace.h"

#include <cstring>

#include "core/z80.h"
#include "debugger/disasm.h"
#include "host/atomic_file.h"

namespace {

AtomicFile trace_file;
bool tracing;

}  // namespace

int start_trace(Z80& z, const std::string& path, std::string& error) {
  if (!atomic_open(trace_file, path)) {
    error = trace_file.error;
    return 0;
  }
  tracing = true;
  z.tracing = 1;
  compute_debug_checks(z);
  return 1;
}

void trace_instruction(Z80& z) {
  if (!tracing) return;
  uint8_t window[DISASM_WINDOW];
  for (unsigned i = 0; i < DISASM_WINDOW; i++) window[i] = *z.direct_mem((z.pc + i) & 0xFFFF);
  char line[LISTING_TEXT + 1];
  listing_text(window, DISASM_WINDOW, z.pc & 0xFFFF, false, line);
  size_t n = strlen(line);
  line[n++] = '\n';
  atomic_write(trace_file, line, n);
}

int finish_trace(std::string& error) {
  if (!tracing) return 1;
  tracing = false;
  if (atomic_commit(trace_file)) return 1;
  error = trace_file.error;
  return 0;
}
