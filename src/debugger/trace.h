// The instruction trace: one listing line per instruction the main processor executes,
// written while the checking runner runs.
#pragma once
#include <string>

class Z80;

// Starts tracing `processor` into `path` (the file is complete once finished). 0 with the
// host's text in `error` when the file cannot be made.
int start_trace(Z80& processor, const std::string& path, std::string& error);
// Called by the breakpoint check before each instruction of a traced processor.
void trace_instruction(Z80& processor);
// Ends the trace and puts the file in place; 1 when nothing was traced or all went well.
int finish_trace(std::string& error);
