/*
 * Paces frames by deriving each deadline from the previous one and waiting for it, first asleep
 * and then spinning through the final stretch.
 */
#include "app/pacing.h"

#include "host/host.h"

const PaceClock host_pace_clock = {host_time_ns, host_sleep_until_ns};

// The processor's spin-wait hint, where it has one.
static inline void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  asm volatile("yield");
#endif
}

uint64_t pace_frame(uint64_t last, uint64_t period, uint64_t spin, const PaceClock& clock) {
  constexpr uint64_t MAX_BEHIND = 4;  // periods
  uint64_t now = clock.now();
  uint64_t deadline = last + period;
  // A zero last or a lag beyond four periods restarts the schedule from now; a smaller lag keeps
  // it, so later frames catch up.
  if (!last || now > deadline + MAX_BEHIND * period) return now;
  if (now >= deadline) return deadline;
  if (deadline - now > spin) clock.sleep_until(deadline - spin);
  while (clock.now() < deadline) spin_pause();
  return deadline;
}
