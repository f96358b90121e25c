/*
 * Holds the shared host state and provides time and sleep functions. Intervals and deadlines use
 * the monotonic clock, so setting the system clock does not disturb them.
 */
#include <ctime>

#include "host/host.h"

HostInputHandlers host_input_handlers;
HostInputOptions host_input_options;
volatile sig_atomic_t break_signalled;

void host_shutdown() {
  if (host.audio) host.audio->close();
  if (host.shutdown) host.shutdown();
}

std::tm host_local_time() {
  time_t now = time(nullptr);
  std::tm local = {};
  localtime_r(&now, &local);
  return local;
}

uint64_t host_time_ns() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

uint64_t host_time_us() { return host_time_ns() / 1000u; }

void host_sleep_until_ns(uint64_t deadline) {
  timespec at = {time_t(deadline / 1000000000u), long(deadline % 1000000000u)};
  // The deadline is absolute, so a wait restarted after a signal still ends on time.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
  }
}

void host_sleep_ms(unsigned ms) {
  timespec left = {time_t(ms / 1000), long(ms % 1000) * 1000000L};
  // nanosleep stores the unslept time back in `left`, so a retry waits only for the rest.
  while (nanosleep(&left, &left) != 0) {
  }
}

// Polls about once a millisecond; a result above `limit` means the time ran out.
unsigned HostAudio::wait_queued(unsigned limit, unsigned timeout_ms) {
  uint64_t end = host_time_us() + uint64_t(timeout_ms) * 1000;
  unsigned queued;
  while ((queued = queued_bytes()) > limit && host_time_us() < end) host_sleep_ms(1);
  return queued;
}
