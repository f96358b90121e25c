// Real-time pacing of the frames by the host clock: one absolute deadline per frame.
#pragma once
#include <cstdint>

struct PaceClock {
  uint64_t (*now)();                   // monotonic nanoseconds
  void (*sleep_until)(uint64_t when);  // returns at `when` or later
};
extern const PaceClock host_pace_clock;  // the host's monotonic clock and its deadline sleep

// Waits for the end of the frame period that began at `last` (`period` ns long): sleeps up
// to `spin` ns before the deadline, then spins. Returns the start of the next period: the
// deadline itself, so that late wake-ups do not add up, or the present time when the loop
// has fallen more than a few periods behind (after a pause, a dialog, a slow frame run).
uint64_t pace_frame(uint64_t last, uint64_t period, uint64_t spin, const PaceClock& clock);
