// The four on-screen watches: expressions over the main processor shown by the watch
// indicator once a frame, and its bank-trace options.
#pragma once
#include <string>
#include <vector>

#include "debugger/expression.h"

constexpr unsigned WATCH_COUNT = 4;

struct Watches {
  bool enabled[WATCH_COUNT] = {};
  ExprToken tokens[WATCH_COUNT][WATCH_TOKENS] = {};
  bool trace_ram = false, trace_rom = false;  // "&Trace RAM banks", "Trace R&OM banks"
};
extern Watches watches;

// "%8X" of each enabled watch, evaluated now on the main processor.
std::vector<std::string> watch_lines();
// Sets the trace options; the paging code marks mapped pages while either is on.
void set_bank_trace(bool ram, bool rom);
