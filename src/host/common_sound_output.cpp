#include "config/config.h"
#include "host/host.h"

unsigned sound_queue_limit(unsigned block_bytes) {
  unsigned slots = conf.sound_buffer ? conf.sound_buffer : 6;
  if (slots > 31) slots = 31;
  if (slots < 2) slots = 2;
  return (slots - 1) * block_bytes;
}

int sound_output_open() {
  host.audio->close();
  if (conf.sound_drv == SOUNDDRV_NONE) return 0;
  return host.audio->open(conf.sound_fq);
}

void sound_output_queue(const void* samples, unsigned bytes) {
  if (!host.audio->is_open() || !bytes) return;
  if (conf.sync_mode == SYNC_SOUND && conf.sound_enabled) {
    // A device that stops playing (a stopped output, a lost sound server) must not hang
    // the emulation: the wait gives up when the queue has not shrunk for half a second.
    unsigned limit = sound_queue_limit(bytes);
    unsigned queued = host.audio->queued_bytes();
    uint64_t since = host_time_us();
    while (queued + bytes > limit) {
      host_sleep_ms(conf.share_cpu ? 2 : 1);
      unsigned now = host.audio->queued_bytes();
      if (now < queued) since = host_time_us();
      else if (host_time_us() - since > 500000) break;
      queued = now;
    }
  }
  host.audio->queue(samples, bytes);
}

bool sound_output_paces() {
  return host.audio->is_open() && conf.sync_mode == SYNC_SOUND && conf.sound_enabled;
}

void sound_output_stop() { host.audio->stop(); }
void sound_output_restart() { host.audio->restart(); }
