// The hotkey step: a dropped file, then the first action whose keys are all held. Keys held
// for an action, and keys still held when a dialog closes, are kept from the ZX keyboard
// until they are released.
#include <cstring>

#include "app/input.h"

void (*drop_file_handler)(const char* path) = nullptr;
const ActionEntry* hotkey_table = nullptr;
uint8_t hotkey_taken[HOST_KEYS];

unsigned pump_input_events() { return host.input->pump_events(); }

// Every key still held counts as taken: the press that closed a dialog is not typed.
void flush_input() {
  host.input->flush();
  uint8_t keys[256];
  host.input->read_keyboard(keys);
  for (unsigned code = 1; code < 256; code++)
    if (keys[code] & 0x80) hotkey_taken[code] = 1;
}

static bool held_for_hotkey(unsigned code) {
  switch (code) {
    case KEY_ALT: return (key_state[56] | key_state[184]) & 0x80;
    case KEY_CONTROL: return (key_state[29] | key_state[157]) & 0x80;
    case KEY_SHIFT: return (key_state[42] | key_state[54]) & 0x80;
  }
  return code < HOST_KEYS && (key_state[code] & 0x80);
}

// Empty key slots hold code 0, which counts as held during the test.
const ActionEntry* held_action(const ActionEntry* table) {
  uint8_t saved = key_state[0];
  key_state[0] = 0x80;
  const ActionEntry* found = nullptr;
  for (const ActionEntry* e = table; e->name && !found; e++)
    if (held_for_hotkey(e->keys[0]) && held_for_hotkey(e->keys[1]) &&
        held_for_hotkey(e->keys[2]) && held_for_hotkey(e->keys[3]))
      found = e;
  key_state[0] = saved;
  return found;
}

void take_hotkey_keys() {
  for (unsigned code = 1; code < HOST_KEYS; code++)
    if (!(key_state[code] & 0x80)) hotkey_taken[code] = 0;
  const ActionEntry* e = hotkey_table ? held_action(hotkey_table) : nullptr;
  if (!e) return;
  static const uint16_t either[][3] = {
      {KEY_ALT, 56, 184}, {KEY_CONTROL, 29, 157}, {KEY_SHIFT, 42, 54}};
  for (uint16_t code : e->keys) {
    if (code > 0 && code < HOST_KEYS) hotkey_taken[code] = 1;
    for (const auto& pair : either)
      if (code == pair[0]) hotkey_taken[pair[1]] = hotkey_taken[pair[2]] = 1;
  }
}

bool dispatch_hotkeys(const ActionEntry* table) {
  std::string path;
  if (host.input->take_dropped_file(path) && drop_file_handler) drop_file_handler(path.c_str());
  bool pending = input.event_pending;
  uint8_t first_poll[256];
  memcpy(first_poll, key_state, sizeof first_poll);
  bool event = poll_devices() || pending;
  input.event_pending = false;
  if (!event) return false;
  if (!table) return true;
  // A press the frame's first poll took counts with the keys held then, even when they
  // were let go before this step.
  if (pending)
    for (unsigned code = 0; code < 256; code++) key_state[code] |= first_poll[code];
  if (const ActionEntry* e = held_action(table)) e->handler();
  return true;
}
