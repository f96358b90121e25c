// The frame resampler: the emulated frame rate converted to the host refresh rate by
// filtering over the last frames.
#pragma once
#include <cstdint>

constexpr unsigned RSM_MAX_FRAMES = 8;
constexpr unsigned RSM_MAX_PHASES = 64;

struct ResamplerSetup {
  unsigned frames;   // N: frames in the ring
  unsigned phases;   // p: output frames per cycle
  unsigned inputs;   // q: emulated frames per cycle
  // Emulated frames to run before each output frame of the cycle (sum = inputs).
  uint8_t schedule[RSM_MAX_PHASES];
  // Weight of ring frame j (0 = newest) in output phase k, summing to 1.
  float weight[RSM_MAX_PHASES][RSM_MAX_FRAMES];
};
extern ResamplerSetup resampler;

// How many emulated frames to run per displayed frame, cycled through; the frame loop
// follows it.
struct FrameSchedule {
  uint8_t counts[RSM_MAX_PHASES] = {1};
  unsigned length = 1;
  unsigned index = 0;
};
extern FrameSchedule frame_schedule;
// The host display's refresh rate in Hz (the display sets it; 0 = unknown, 60 used).
extern unsigned host_refresh_rate;

// Builds the schedule and the weights from "int", the refresh rate, "rsm.mode" and "rsm.frames".
void setup_resampler();
// Called at each emulated frame's end: keeps the frame buffer in the ring.
void resampler_keep_frame();
void render_resampler(uint8_t* dst, unsigned pitch);
