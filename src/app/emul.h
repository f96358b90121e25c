// Start-up and the frame loop, which calls down into the rest and ends in the exit path
// (app/exit.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/machine.h"

extern uint8_t render_skipped;  // the frame being emulated will not be presented

// The CMOS clock's source: the host's local time (installed at start-up).
struct ClockReading;
void read_host_clock(ClockReading& now);

// Start-up after the command line is parsed into run_options and the host services chosen.
void startup(int argc, char** argv);
// Apply configuration at start-up: every part; a ROM set-up failure is fatal.
void apply_config();
[[noreturn]] void frame_loop();
// One turn of steps 3-17 of the frame loop (one emulated frame).
void emulate_frame();
// Processor-state message at the end of a frame: "CPU HALTED" / "CPU STOPPED" (or nothing).
void check_cpu_state();
