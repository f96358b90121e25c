// The per-frame sound output over host.audio, as the configuration sets it: the device's
// opening and period, and the SOUND sync pacing.
#pragma once

// At start-up and after the sound settings change: opens host.audio at "Fq" when
// "SoundDrv" names an output ("wave" or "ds"), else closes it. Returns whether one is open.
int sound_output_open();
// Once per frame with the frame's samples: in "SOUND" sync mode with sound enabled it
// first waits while more than the configured buffer ("SoundBuffer" frames less one) is
// queued; at maximum speed it never waits. Nothing is dropped.
void sound_output_queue(const void* samples, unsigned bytes);
// Whether the host audio output paces the emulation ("SOUND" sync with an output open);
// when it does not, the frame loop must pace by the clock.
bool sound_output_paces();
// Around modal dialogs and pauses.
void sound_output_stop();
void sound_output_restart();
// The device period to ask for at `rate` samples per second, in samples: the longest power
// of two (the fewer wake-ups) with which a queue at sound_queue_target() still plays
// within the "Latency" target; from 64 samples up to one frame.
unsigned sound_device_period(unsigned rate);
// The pacing limit in bytes for blocks of `block_bytes` ("SoundBuffer": 0 -> 6 frames,
// more than 31 -> 31, at least 2; one frame of them stays free).
unsigned sound_queue_limit(unsigned block_bytes);
// What the SOUND sync mode keeps queued at most, in bytes, for blocks of `block_bytes`:
// the "Latency" target less the device's period, within sound_queue_limit(), and never
// less than a block and 6 ms (what a frame may come late before the device runs dry).
unsigned sound_queue_target(unsigned block_bytes);
