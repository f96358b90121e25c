#include "app/rewind.h"

#include <cstdio>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/machine.h"
#include "core/state.h"
#include "core/status.h"

namespace {

struct Slot {
  StateBytes state;  // kept allocated: the ring allocates only while it fills the first time
  uint32_t frame;    // machine.frame_counter when taken
};

struct RewindRing {
  std::vector<Slot> slots;
  size_t newest = 0, count = 0;
  size_t seconds = 0;         // asked for
  size_t memory_limit = 0;
  uint32_t series_from = 0;   // frame counter before the first press of the current series
  bool in_series = false;
};
RewindRing ring;

uint32_t frames_per_second() { return conf.int_rate ? conf.int_rate : 50; }

Slot& slot_back(size_t k) { return ring.slots[(ring.newest + ring.slots.size() - k) % ring.slots.size()]; }

}  // namespace

void rewind_setup(uint32_t seconds, size_t memory_limit) {
  ring = RewindRing{};
  ring.seconds = seconds > 3600 ? 3600 : seconds;
  ring.memory_limit = memory_limit;
}

size_t rewind_states() { return ring.count; }
size_t rewind_capacity() { return ring.slots.size(); }

void rewind_after_frame() {
  if (!ring.seconds || machine.frame_counter % frames_per_second()) return;
  if (ring.slots.empty()) {
    // The first state tells how many fit.
    Slot first;
    save_machine_state(first.state);
    size_t fit = ring.memory_limit / (first.state.size() + 1);
    size_t capacity = ring.seconds < fit ? ring.seconds : fit;
    if (!capacity) {
      ring.seconds = 0;
      return;
    }
    ring.slots.resize(capacity);
    ring.slots[0] = std::move(first);
    ring.slots[0].frame = machine.frame_counter;
    ring.newest = 0;
    ring.count = 1;
    ring.in_series = false;
    return;
  }
  ring.newest = (ring.newest + 1) % ring.slots.size();
  save_machine_state(ring.slots[ring.newest].state);
  ring.slots[ring.newest].frame = machine.frame_counter;
  if (ring.count < ring.slots.size()) ring.count++;
  ring.in_series = false;
}

int rewind_step() {
  if (!ring.seconds) {
    set_status("rewind is off", 50);
    return 0;
  }
  const uint32_t now = machine.frame_counter;
  if (!ring.in_series) ring.series_from = now;
  // The newest state taken at least a second ago; the ones after it are dropped.
  size_t back = 0;
  while (back < ring.count && now - slot_back(back).frame < frames_per_second()) back++;
  if (back == ring.count) {
    set_status("rewind: nothing older", 50);
    return 0;
  }
  std::string error;
  if (!restore_machine_state(slot_back(back).state, error)) {
    rewind_setup(uint32_t(ring.seconds), ring.memory_limit);
    set_status(("rewind: " + error).c_str(), 50);
    return 0;
  }
  ring.newest = (ring.newest + ring.slots.size() - back) % ring.slots.size();
  ring.count -= back;
  ring.in_series = true;
  char text[64];
  snprintf(text, sizeof text, "rewind -%u s (%zu s left)", (ring.series_from - machine.frame_counter) / frames_per_second(),
           ring.count - 1);
  set_status(text, 50);
  return 1;
}
