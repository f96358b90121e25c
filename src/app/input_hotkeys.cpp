// The hotkey step: a dropped file, then the first action whose keys are all held.
#include "app/input.h"

void (*drop_file_handler)(const char* path) = nullptr;

unsigned pump_input_events() { return host.input->pump_events(); }

void flush_input() { host.input->flush(); }

static bool held_for_hotkey(unsigned code) {
  switch (code) {
    case KEY_ALT: return (key_state[56] | key_state[184]) & 0x80;
    case KEY_CONTROL: return (key_state[29] | key_state[157]) & 0x80;
    case KEY_SHIFT: return (key_state[42] | key_state[54]) & 0x80;
  }
  return code < HOST_KEYS && (key_state[code] & 0x80);
}

const ActionEntry* held_action(const ActionEntry* table) {
  // Empty key slots hold code 0, which counts as held during the test.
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

bool dispatch_hotkeys(const ActionEntry* table) {
  std::string path;
  if (host.input->take_dropped_file(path) && drop_file_handler) drop_file_handler(path.c_str());
  bool event = poll_devices();
  event |= input.event_pending;
  input.event_pending = false;
  if (!event) return false;
  if (!table) return true;
  if (const ActionEntry* e = held_action(table)) e->handler();
  return true;
}
