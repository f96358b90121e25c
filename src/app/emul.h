// Start-up, the frame loop and the exit path.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/machine.h"

extern uint64_t tsc_hz;
extern uint64_t tsc_per_frame;
extern uint64_t tsc_last;
extern uint8_t skip_count, sound_off, hotkeys_skipped;
extern uint8_t render_skipped;  // the frame being emulated will not be presented

uint64_t read_tsc();  // the host's monotonic counter, tsc_hz ticks per second

// The CMOS clock's source: the host's local time (installed at start-up).
struct ClockReading;
void read_host_clock(ClockReading& now);

// Start-up after the command line is parsed into run_options and the host services chosen.
void startup(int argc, char** argv);
// Apply configuration at start-up: every part; a ROM set-up failure is fatal.
void apply_config();
// Sets up again the parts (ApplyPart bits of config/save.h) that a change of settings
// needs. 0 with the message when the ROM set-up fails (the caller restores the settings).
int apply_config_parts(unsigned parts, std::string& error);
[[noreturn]] void frame_loop();
// One turn of steps 3-17 of the frame loop (one emulated frame).
void emulate_frame();
// Draws the finished frame with the active filter into the host's picture and shows it.
void present_frame();
// Exit statuses: a fatal error (configuration, ROM, host device; or the user leaving after
// failed command-line loads), a malformed option (found at start-up: a --break expression),
// and a --screenshot, --save, --wav or --trace output that was not written.
constexpr int EXIT_FATAL = 1, EXIT_USAGE = 2, EXIT_OUTPUT_FAILED = 3;
// Called when the frame loop ends: the exit action's steps that have landed, then the exit
// path. The process ends with `status`, or EXIT_OUTPUT_FAILED when it is 0 and an output
// option failed.
[[noreturn]] void emulator_exit(int status = 0);
// Processor-state message at the end of a frame: "CPU HALTED" / "CPU STOPPED" (or nothing).
void check_cpu_state();
