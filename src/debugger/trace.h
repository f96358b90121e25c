// The instruction trace: one listing line per instruction the main processor executes,
// written by its debug step however it is run (the checking runner, the monitor's steps).
#pragma once
#include <string>

// Starts tracing the main processor into `path` (the file is complete once finished). 0 with
// the host's text in `error` when the file cannot be made.
int start_trace(const std::string& path, std::string& error);
// Ends the trace and puts the file in place; 1 when nothing was traced or all went well.
int finish_trace(std::string& error);
