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

bool dispatch_hotkeys(const ActionEntry* table) {
  std::string path;
  if (host.input->take_dropped_file(path) && drop_file_handler) drop_file_handler(path.c_str());
  bool event = poll_devices();
  event |= input.event_pending;
  input.event_pending = false;
  if (!event) return false;
  if (!table) return true;
  // Empty key slots hold code 0, which counts as held during the test.
  uint8_t saved = key_state[0];
  key_state[0] = 0x80;
  for (const ActionEntry* e = table; e->name; e++)
    if (held_for_hotkey(e->keys[0]) && held_for_hotkey(e->keys[1]) &&
        held_for_hotkey(e->keys[2]) && held_for_hotkey(e->keys[3])) {
      e->handler();
      break;
    }
  key_state[0] = saved;
  return true;
}
