// Rewind: a ring of machine states, one taken every emulated second (at maximum speed every
// half wall-clock second), that "main.rewind" steps back through a state per press.
#pragma once
#include <cstddef>
#include <cstdint>

// The ring's memory limit; a machine with much RAM or disks loaded keeps fewer seconds.
constexpr size_t REWIND_MEMORY_LIMIT = size_t(256) << 20;

// Empties the ring and sizes it for `seconds` (0 = off) within `memory_limit` bytes; the
// configuration apply calls it with "Rewind".
void rewind_setup(uint32_t seconds, size_t memory_limit = REWIND_MEMORY_LIMIT);
// Called by the frame loop after each frame: keeps a state at every second of the frame count.
// At maximum speed `wall_ns` is the host time (host_time_ns), and the seconds that come less
// than REWIND_MIN_WALL_NS after the last state kept are passed over, so that the ring reaches
// back over what the user saw and the saving costs the emulation nothing; 0 at real speed.
void rewind_after_frame(uint64_t wall_ns = 0);
constexpr uint64_t REWIND_MIN_WALL_NS = 500000000;
// "main.rewind": puts back the newest state at least a second older than the machine and
// says where it is on the status line; 0 when there is none (or it could not be restored).
int rewind_step();
// States held, the memory they take (never above the limit once a state is taken), and
// the seconds the ring can hold at the newest state's size.
size_t rewind_states();
size_t rewind_bytes();
size_t rewind_capacity();
