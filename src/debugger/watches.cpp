/*
 * Formats the enabled watch expressions as hexadecimal text, and folds the two bank-trace options
 * into the single flag trace_banks.
 */
#include "debugger/watches.h"

#include <cstdio>

#include "core/memory.h"
#include "core/z80.h"

Watches watches;

std::vector<std::string> watch_lines() {
  std::vector<std::string> lines;
  for (unsigned i = 0; i < WATCH_COUNT; i++) {
    // Disabled slots add no line, so a line's index is not its watch number.
    if (!watches.enabled[i]) continue;
    char text[16];
    snprintf(text, sizeof text, "%8X", evaluate(cpu, watches.tokens[i]));
    lines.push_back(text);
  }
  return lines;
}

void set_bank_trace(bool ram, bool rom) {
  watches.trace_ram = ram;
  watches.trace_rom = rom;
  trace_banks = ram || rom;
}
