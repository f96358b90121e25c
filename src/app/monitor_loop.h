// The monitor's key loop in the emulator window, its action tables and the debugger's
// place in start-up and exit.
#pragma once

class Z80;

// The stop handler: the monitor holds the frame loop until the user resumes or the window
// closes.
void enter_monitor(Z80& processor);
// A stop of a headless run: the monitor's register pane as text on stdout.
void print_stop(Z80& processor);
// Reads the bindings of the three monitor tables from [SYSTEM.KEYS]; 0 when one was
// missing or bad (the messages are printed).
int load_monitor_keys();
// Runs the action of that name from the active pane's table (scripted runs and tests);
// false when there is none.
bool run_monitor_action(const char* name);

// Start-up, once the machine is set: the breakpoint check and the stop handler, "bpx.ini"
// from the write folder, the --break conditions (never saved) and the --trace file. 0 with a message when an option is wrong.
int debugger_startup();
// The exit path: "bpx.ini" written to the write folder (a failure is a warning) and the trace file finished;
// 0 when the trace could not be written.
int debugger_exit();
