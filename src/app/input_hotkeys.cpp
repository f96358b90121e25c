// The hotkey step: a dropped file, then the first action whose keys are all held.
#include <cstring>

#include "app/input.h"

void (*drop_file_handler)(const char* path) = nullptr;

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
