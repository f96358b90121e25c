// The exit path: the outputs a run was asked for, the questions and the state kept for the
// next run, then the devices closed and the process ended.
#pragma once
#include <cstdint>

// Exit statuses: a fatal error (configuration, ROM, host device; or the user leaving after
// failed command-line loads), a malformed option (found at start-up: a --break expression),
// and a --screenshot, --save, --wav or --trace output that was not written.
constexpr int EXIT_FATAL = 1, EXIT_USAGE = 2, EXIT_OUTPUT_FAILED = 3;

// How far the run got, as the loop and start-up record it for the exit path.
struct RunProgress {
  bool machine_started = false;  // start-up got as far as the frame loop
  bool frame_painted = false;    // a frame was emulated and painted: there is a picture
  bool wav_recorded = true;      // false once the --wav recording could not be started
  long frames_run = 0;           // frames emulated since start-up
};
extern RunProgress run_progress;

// Called when the frame loop ends: the exit action's steps that have landed, then the exit
// path. The process ends with `status`, or EXIT_OUTPUT_FAILED when it is 0 and an output
// option failed.
[[noreturn]] void emulator_exit(int status = 0);
