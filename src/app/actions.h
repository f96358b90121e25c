// The emulator's named actions bound to host keys, the hotkey step of the frame loop,
// and the operations behind them (timing and sound adjustment, POKEs, quick save and
// load, pause, help).
#pragma once
#include <cstdint>
#include <string>

#include "app/input.h"
#include "core/machine.h"

// The emulator actions in loading order (sorted by key count after loading), ended by
// an entry without a name.
extern ActionEntry main_actions[];
// "main.xtkbd" alone: the table in use while the ATM keyboard mode is on.
extern ActionEntry atm_actions[];

// What the inc/dec actions change: 0xFF nothing yet, 0 timing, 1 sound.
extern uint8_t adjust_mode;
extern uint8_t timing_item;  // 0-4
extern uint8_t sound_item;   // 0-3
extern int32_t step_small, step_large;

extern uint8_t paused;        // inside "main.pause"

// Reads both tables' bindings from [SYSTEM.KEYS] of the loaded configuration and connects
// dropped files to the file front end. Returns 0 when a binding was missing or bad.
int load_action_keys();

// A reset as the user asks for one: the status line names the target, a pending NMI is
// dropped.
void reset_to(ResetTarget target);
// While the free DOS is the DOS it has no prompt to start a disk from: a disk that was
// opened (the command line, [AUTOLOAD], a drop) into drive A while it was empty boots at
// once, through a reset into the DOS.
void boot_opened_disk(bool drive_a_was_empty);
// A file dropped on the window: loaded through the front end, a disk booted as above.
void open_dropped_file(const char* path);
// The frame loop's hotkey step: the full table, or the ATM one while "ATMKBD" is on.
void process_hotkeys();

// The value change behind the four inc/dec actions.
void adjust(int delta);

// Checks (write false) or writes (write true) a POKE text: "address[,value]" pairs
// separated by blanks, ',', ':' or ';'. Returns -1 when the text is correct (an empty
// text included), else the offset of the first offending character.
int apply_pokes(const char* text, bool write);

// Quick save / load of "qsave<n>.sna" (n = 1-3) in the program's directory; 1 on success.
int quick_save(unsigned n);
int quick_load(unsigned n);

// The help page with every {token} replaced: "?x"/"?y" by the given size, any other
// token by the binding of that action in [SYSTEM.KEYS] ("not defined" when absent).
std::string substitute_help_tokens(const std::string& page, int width, int height);
// "main.help" (anchor null) and the monitor's help (an anchor name).
void show_help(const char* anchor);
// Removes the prepared help page (at exit).
void remove_help_page();

// The exit action: the "Exit ?" question when "ConfirmExit" is on, then the frame loop
// is asked to end (it runs the exit path).
void exit_action();
// Set once the run must end: the exit action, the window's close, the frame count reached.
extern volatile uint8_t exit_requested;
// Whether the run must end: exit_requested, or a console break signal (which runs the exit
// action first).
bool exit_pending();
