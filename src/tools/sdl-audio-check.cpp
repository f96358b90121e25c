// Plays a counting pattern through the host sound output so that a test can compare what
// the SDL audio device received (with SDL_AUDIODRIVER=disk it goes to a file).
//   sdl-audio-check [--frames N] [--rate HZ]
// Frame f carries rate/50 stereo samples; sample k of the whole run has the left value
// k & 0x7FFF and the right value its complement. Prints "queued N" at the end.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/sound_output.h"
#include "config/config.h"
#include "host/host.h"

int main(int argc, char** argv) {
  long frames = 50;
  unsigned rate = 44100;
  for (int i = 1; i + 1 < argc; i++) {
    if (!strcmp(argv[i], "--frames")) frames = atol(argv[++i]);
    else if (!strcmp(argv[i], "--rate")) rate = unsigned(atol(argv[++i]));
  }
  if (!host_use_sdl()) return 1;
  conf.sound_drv = SOUNDDRV_WAVE;
  conf.sound_fq = rate;
  conf.sync_mode = SYNC_SOUND;
  conf.sound_enabled = 1;
  // A queue that holds the whole run: the device plays it without a gap however loaded the
  // machine, so that what it received shows every sample.
  conf.sound_buffer = 31;
  conf.sound_latency = 1000;
  if (!sound_output_open()) {
    host_shutdown();
    return 1;
  }
  unsigned per_frame = rate / 50;
  std::vector<uint32_t> block(per_frame);
  uint32_t k = 0;
  for (long f = 0; f < frames; f++) {
    for (uint32_t& s : block) {
      uint16_t left = uint16_t(k++ & 0x7FFF);
      s = uint32_t(uint16_t(~left)) << 16 | left;
    }
    sound_output_queue(block.data(), per_frame * 4);
  }
  // Let the device play out what is queued, and take the period that holds the last of it.
  for (int wait = 0; wait < 300 && host.audio->queued_bytes(); wait++) host_sleep_ms(10);
  host_sleep_ms(2 * 1000 * host.audio->period_bytes() / 4 / rate + 20);
  printf("queued %u\n", k);
  host_shutdown();
  return 0;
}
