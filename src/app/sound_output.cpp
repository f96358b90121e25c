#include "app/sound_output.h"

#include <algorithm>

#include "config/config.h"
#include "host/host.h"

unsigned sound_queue_limit(unsigned block_bytes) {
  unsigned slots = conf.sound_buffer ? conf.sound_buffer : 6;
  if (slots > 31) slots = 31;
  if (slots < 2) slots = 2;
  return (slots - 1) * block_bytes;
}

// What a frame may come late without the device running dry, at the least.
constexpr unsigned LATE_MS = 6;

unsigned sound_queue_target(unsigned block_bytes) {
  unsigned period = host.audio->period_bytes();
  uint64_t latency = uint64_t(conf.sound_latency) * conf.sound_fq / 1000 * 4;
  uint64_t target = latency > period ? latency - period : 0;
  target = std::min<uint64_t>(target, sound_queue_limit(block_bytes));
  uint64_t late = uint64_t(LATE_MS) * conf.sound_fq / 1000 * 4;
  return unsigned(std::max<uint64_t>(target, uint64_t(block_bytes) + late));
}

// The last sample of a frame waits for the target and a period; the target holds a frame
// and what the next frame may come late. A power of two, as every SDL driver takes.
unsigned sound_device_period(unsigned rate) {
  unsigned frame_us = 1000000 / (conf.int_rate ? conf.int_rate : 50);
  int64_t room_us = int64_t(conf.sound_latency) * 1000 - frame_us - LATE_MS * 1000;
  uint64_t most = uint64_t(std::clamp<int64_t>(room_us, 0, frame_us)) * rate / 1000000;
  unsigned samples = 64;
  while (samples < 4096 && samples * 2 <= most) samples *= 2;
  return samples;
}

int sound_output_open() {
  host.audio->close();
  if (conf.sound_drv == SOUNDDRV_NONE) return 0;
  return host.audio->open(conf.sound_fq, sound_device_period(conf.sound_fq));
}

void sound_output_queue(const void* samples, unsigned bytes) {
  if (!host.audio->is_open() || !bytes) return;
  if (conf.sync_mode == SYNC_SOUND && conf.sound_enabled) {
    // A device that stops playing (a stopped output, a lost sound server) must not hang
    // the emulation: the wait gives up when the queue has not shrunk for half a second.
    unsigned limit = sound_queue_target(bytes);
    unsigned queued = host.audio->queued_bytes();
    uint64_t since = host_time_us();
    while (queued + bytes > limit) {
      unsigned now = host.audio->wait_queued(limit - bytes, 100);
      if (now < queued) since = host_time_us();
      else if (host_time_us() - since > 500000) break;
      queued = now;
    }
  } else if (conf.sound_enabled && host.audio->queued_bytes() > 2 * sound_queue_target(bytes)) {
    return;  // paced by the host clock, which runs ahead of the device's: keep the delay bounded
  }
  host.audio->queue(samples, bytes);
}

bool sound_output_paces() {
  return host.audio->is_open() && conf.sync_mode == SYNC_SOUND && conf.sound_enabled;
}

void sound_output_stop() { host.audio->stop(); }
void sound_output_restart() { host.audio->restart(); }
