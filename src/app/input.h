// Keyboard, joystick and mouse input: the key maps, the ZX matrix update,
// the Kempston and AY mice, text pasting, sticky keys and autofire.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "host/host.h"

// ---- ZX keys --------------------------------------------------------------------------

// A ZX key code: bits 0-2 the bit number + 1 (0 = none), bits 4-6 the half-row,
// bit 3 adds CAPS SHIFT, bit 7 adds SYMBOL SHIFT.
enum : uint8_t { ZX_CAPS = 0x08, ZX_SYM = 0x80 };
constexpr uint8_t zx_code(unsigned half_row, unsigned bit) {
  return uint8_t(half_row << 4 | (bit + 1));
}

// Where one mapped key goes: a byte of the two matrices (0-15) or the joystick.
enum : uint8_t { TARGET_JOYSTICK = 16, TARGET_NONE = 17, TARGET_COUNT = 18 };
struct KeySlot {
  uint8_t target = TARGET_NONE;
  uint8_t mask = 0xFF;  // ANDed into the target byte while the key is held
};

struct ZxKeyDef {
  const char* name;
  KeySlot slot;
};
struct ZxLayout {
  const char* name;  // "default", "BK08", "quorum"
  const ZxKeyDef* keys;
  unsigned count;
};
extern const ZxLayout zx_layouts[3];

// The slot of a ZX key name in a layout (without case); TARGET_NONE when absent.
KeySlot zx_key_by_name(const ZxLayout& layout, const char* name, size_t length);

// Reads one key of a configuration section: true and the value when present.
using KeyReader = std::function<bool(const char* key, std::string& value)>;

// Rebuilds the host-key map from section "ZX.KEYS.<KeybLayout>" in layout "ZXKeyMap"
// (conf.zx_key_map_index) and looks up the autofire key ("Fire").
void load_zx_keys(const KeyReader& section);

struct ActionEntry {
  const char* name;   // null ends a table
  void (*handler)();
  uint16_t keys[4];   // host key codes that must all be held; 0 = empty slot
};
// Reads the bindings of one action table from section "SYSTEM.KEYS" and sorts the table
// by the number of keys, most first. Returns 0 when a binding was missing or bad (the
// messages are printed); the table is usable either way.
int load_system_keys(ActionEntry* table, const KeyReader& section);
// The entry of `name` in `table`; null when absent.
const ActionEntry* find_action(const ActionEntry* table, const char* name);

// ---- the input device record ----------------------------------------------------------

enum InputMode : uint32_t { INPUT_NORMAL = 0, INPUT_STICKY = 1, INPUT_PASTE_HOLD = 2,
                            INPUT_PASTE_GAP = 3 };

struct InputDevice {
  uint8_t saved_matrix[16];
  uint32_t mode = INPUT_NORMAL;
  int32_t mouse_x = 0, mouse_y = 0, prev_mouse_x = 0, prev_mouse_y = 0;
  int32_t mouse_pos_x = 0, mouse_pos_y = 0;  // host pointer totals before "MouseScale"
  int32_t ay_mouse_base_x = 8, ay_mouse_base_y = 8;
  uint32_t ay_mouse_t0 = 0;
  uint8_t ay_mouse_last = 0;
  uint8_t joystick = 0;        // Kempston, active high: 0 right, 1 left, 2 down, 3 up, 4 fire
  uint8_t mouse_joystick = 0;  // from the pointer ("JoyMouse")
  uint8_t mouse_buttons = 0xFF;
  uint8_t wheel_counter = 0;   // Kempston wheel, kept in bits 4-7 of mouse_buttons
  uint8_t autofire = 0;        // main.autofire
  uint8_t autofire_count = 0, autofire_phase = 0;
  uint32_t sticky_delay = 0;
  uint32_t capture_delay = 0;
  bool captured = false;       // the mouse was captured at the last poll
  bool event_pending = false;  // a press arrived at a poll that the hotkey step has not seen
  int32_t pointer_y = -1;      // the free pointer's row in the window; -1 outside or captured
  std::string paste_text;
  uint32_t paste_pos = 0;
  uint8_t paste_key = 0;
  uint8_t paste_delay = 0;
  uint8_t paste_queue[2] = {};  // keys still to type for the current character
  uint8_t paste_queued = 0;
};
extern InputDevice input;

// Two slots per host key code.
extern KeySlot key_map[HOST_KEYS][2];
extern KeySlot fire_key;  // the layout key "Fire" names: what autofire presses

// ---- per-frame operations --------------------------------------------------------------

// Reads host keyboard, mouse and joystick into key_state through host.input; returns
// whether a key press, mouse button press or wheel step arrived since the last poll.
// `full_screen_or_locked`: the mouse is captured (its motion counts).
bool poll_devices();
// The hotkey step of the frame loop (table: the emulator's actions) and the monitor's
// input wait (no table). Loads a file dropped on the window through drop_file_handler,
// polls, and when a press arrived since the last hotkey step runs the first action whose
// keys are all held. Returns whether a press arrived.
bool dispatch_hotkeys(const ActionEntry* table);
// The first entry of `table` whose keys are all held now (by key_state), or null.
const ActionEntry* held_action(const ActionEntry* table);
// Set by the file front end: loads a file dropped on the window.
extern void (*drop_file_handler)(const char* path);
// The action table whose bindings are kept from the ZX keyboard (set with the bindings).
extern const ActionEntry* hotkey_table;
// Host keys that do not reach the ZX keyboard until released: those of the action of
// hotkey_table whose keys are all held, and those held when a dialog closed.
extern uint8_t hotkey_taken[HOST_KEYS];
// The poll's step after reading the keys: releases the taken keys no longer held and takes
// the keys of the held action.
void take_hotkey_keys();
// Processes the pending window events; the host key code of the last press, 0 for none.
unsigned pump_input_events();
// Discards queued key and mouse presses (after a modal dialog or a pause); the keys still
// held are taken until released.
void flush_input();
// The frame loop's input step: the ZX matrices (zx_keys, zx_keys2) and the joystick byte
// from key_state, the paste and sticky-key modes and autofire.
void update_matrix();


// Kempston mouse at frame time t of a frame of `frame_t` t-states.
uint8_t kempston_mouse_x(uint32_t t, uint32_t frame_t);
uint8_t kempston_mouse_y(uint32_t t, uint32_t frame_t);
// AY register 14 with "Mouse" AY.
void ay_mouse_write(uint8_t value, uint32_t t);
uint8_t ay_mouse_read(uint32_t t, uint32_t frame_t);
// Machine reset: the AY mouse counters.
void reset_mouse();

// main.pastetext: starts typing the host clipboard's text.
void paste_clipboard();
// Starts typing `text` (code page 1251) as if pasted.
void paste_text(const std::string& text);
// UTF-8 to code page 1251: ASCII as is, Cyrillic letters converted, others dropped.
std::string utf8_to_cp1251(const std::string& utf8);

// main.autofire: autofire on or off (the timer restarts at "FireRate").
void toggle_autofire();
// main.keystick: sticky keys on or off.
void toggle_sticky_keys();

// ---- the ATM PC-keyboard controller ------------------------------------------------------

struct AtmKeyboard {
  uint8_t matrix[8];
  uint8_t last_scan = 0;
  uint8_t char_code = 0;
  uint8_t modifiers = 0;     // Shift 1, Control 2, Alt 4, Caps 0x10, Num 0x20, Scroll 0x40, bit 7
  uint8_t ext_flags = 0;     // bit 0: the last scan code was an extended key
  uint8_t right_shift = 0;
  uint8_t mode = 0;
  uint8_t stage = 0;         // 0 idle, 1 a command byte follows, 2 and 3 argument reads
  uint8_t command = 0;
};
extern AtmKeyboard atm_keyboard;

// Clears the controller (configuration apply and machine reset).
void atm_keyboard_reset();
// A host key press or release: the scan code (1-127), bit 8 set for extended keys.
void atm_keyboard_key(unsigned scan, bool pressed);
// The ULA port read while "ATMKBD" is on; `hi` is the command byte.
uint8_t atm_keyboard_read(uint8_t hi);
// Command 13 of the controller: resets the main processor and re-maps memory.
extern void (*atm_keyboard_cpu_reset)();

// Plugs the Kempston, AY-mouse and ATM-keyboard reads into the port map's device hooks.
void input_install_devices();
