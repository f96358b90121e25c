#include "app/rewind.h"

#include <cstdio>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/status.h"
#include "core/machine.h"
#include "core/state.h"

namespace {

struct Slot {
  StateBytes state;  // empty while the slot holds no state
  uint32_t frame;    // machine.frame_counter when taken
};

// The states held are the `count` slots up to `newest`, round the ring; every other slot is
// empty, so `bytes` (what the held states occupy) is all the memory the ring takes.
struct RewindRing {
  std::vector<Slot> slots;  // one per second asked for
  size_t newest = 0, count = 0;
  size_t bytes = 0;
  size_t memory_limit = 0;
  uint32_t series_from = 0;   // frame counter before the first press of the current series
  bool in_series = false;
  uint64_t newest_wall_ns = 0;  // rewind_after_frame's wall_ns when the newest state was taken
};
RewindRing ring;

uint32_t frames_per_second() { return conf.int_rate ? conf.int_rate : 50; }

Slot& slot_back(size_t k) { return ring.slots[(ring.newest + ring.slots.size() - k) % ring.slots.size()]; }

// Frees a slot's state.
void release(Slot& slot) {
  ring.bytes -= slot.state.capacity();
  StateBytes().swap(slot.state);
}

}  // namespace

void rewind_setup(uint32_t seconds, size_t memory_limit) {
  ring = RewindRing{};
  ring.slots.resize(seconds > 3600 ? 3600 : seconds);
  ring.memory_limit = memory_limit;
}

size_t rewind_states() { return ring.count; }
size_t rewind_bytes() { return ring.bytes; }

size_t rewind_capacity() {
  if (!ring.count) return ring.slots.size();
  size_t fit = ring.memory_limit / slot_back(0).state.size();
  return fit < ring.slots.size() ? fit : ring.slots.size();
}

void rewind_after_frame(uint64_t wall_ns) {
  if (ring.slots.empty() || machine.frame_counter % frames_per_second()) return;
  if (wall_ns && ring.count && wall_ns - ring.newest_wall_ns < REWIND_MIN_WALL_NS) return;
  ring.newest_wall_ns = wall_ns;
  // The oldest state makes room when the ring is full; its buffer takes the new one.
  ring.newest = (ring.newest + 1) % ring.slots.size();
  if (ring.count < ring.slots.size()) ring.count++;
  Slot& slot = ring.slots[ring.newest];
  ring.bytes -= slot.state.capacity();
  save_machine_state(slot.state);
  if (slot.state.capacity() != slot.state.size()) slot.state.shrink_to_fit();
  ring.bytes += slot.state.capacity();
  slot.frame = machine.frame_counter;
  ring.in_series = false;
  // States grow with what the machine holds (a disk loaded adds its image): the oldest go
  // until the rest fit. A state that alone exceeds the limit turns rewind off.
  while (ring.bytes > ring.memory_limit && ring.count > 1) release(slot_back(--ring.count));
  if (ring.bytes > ring.memory_limit) rewind_setup(0);
}

int rewind_step() {
  if (ring.slots.empty()) {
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
    rewind_setup(uint32_t(ring.slots.size()), ring.memory_limit);
    set_status(("rewind: " + error).c_str(), 50);
    return 0;
  }
  for (size_t k = 0; k < back; k++) release(slot_back(k));
  ring.newest = (ring.newest + ring.slots.size() - back) % ring.slots.size();
  ring.count -= back;
  ring.in_series = true;
  char text[64];
  // The seconds left reach back to the oldest state (at maximum speed states skip seconds).
  snprintf(text, sizeof text, "rewind -%u s (%u s left)", (ring.series_from - machine.frame_counter) / frames_per_second(),
           (machine.frame_counter - slot_back(ring.count - 1).frame) / frames_per_second());
  set_status(text, 50);
  return 1;
}
