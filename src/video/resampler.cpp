#include "video/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "config/config.h"
#include "video/output.h"
#include "video/palette.h"

ResamplerSetup resampler;
FrameSchedule frame_schedule;
unsigned host_refresh_rate;

namespace {

uint8_t ring[RSM_MAX_FRAMES][FB_SIZE];
unsigned newest;           // ring slot of the newest frame
unsigned phase;            // output phase of the next rendered frame

constexpr double CUTOFF[4] = {0, 0.9, 0.5, 0.33333333};

double sinc(double x) { return x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x); }

}  // namespace

void setup_resampler() {
  unsigned f = std::max(1u, conf.int_rate), r = host_refresh_rate ? host_refresh_rate : 60;
  unsigned g = std::gcd(r, f), p = r / g, q = f / g;
  if (p > RSM_MAX_PHASES) p = q = 1;  // no short cycle: one emulated frame per output frame
  unsigned mode = conf.rsm_mode <= 3 ? conf.rsm_mode : 1;
  unsigned n = mode == 0 ? 2 : std::clamp<unsigned>(conf.rsm_frames, 2, RSM_MAX_FRAMES);
  resampler.frames = n, resampler.phases = p, resampler.inputs = q;
  for (unsigned k = 0; k < p; k++) {
    resampler.schedule[k] = uint8_t((k + 1) * q / p - k * q / p);
    // Fraction of the way from the second newest to the newest frame at this output.
    double frac = double((k + 1) * q % p) / p;
    float* w = resampler.weight[k];
    std::fill(w, w + RSM_MAX_FRAMES, 0.0f);
    if (mode == 0) {
      w[0] = float(frac), w[1] = float(1 - frac);
      continue;
    }
    // Windowed sinc centred between the ring's middle frames, cut off at a fraction of
    // the output rate (in cycles per emulated frame).
    double fc = std::min(0.5, CUTOFF[mode] * 0.5 * double(r) / f);
    double centre = (n - 1) / 2.0 - frac, sum = 0;
    double taps[RSM_MAX_FRAMES];
    for (unsigned j = 0; j < n; j++) {
      double d = double(j) - centre;
      double window = 0.54 + 0.46 * std::cos(2 * M_PI * d / n);
      taps[j] = 2 * fc * sinc(2 * fc * d) * window;
      sum += taps[j];
    }
    for (unsigned j = 0; j < n; j++) w[j] = float(taps[j] / sum);
  }
  for (auto& frame : ring) memset(frame, 0, sizeof frame);
  newest = 0, phase = 0;
  // The frame loop runs schedule[k] emulated frames before presenting output k.
  frame_schedule.length = p;
  frame_schedule.index = 0;
  memcpy(frame_schedule.counts, resampler.schedule, p);
}

void resampler_keep_frame() {
  newest = (newest + 1) % RSM_MAX_FRAMES;
  memcpy(ring[newest], frame_buffer, size_t(video.height) * video.stride);
}

void render_resampler(uint8_t* dst, unsigned pitch) {
  const unsigned n = resampler.frames, w = video.width, bpp = pixel_bytes(table_format);
  const float* weight = resampler.weight[phase % std::max(1u, resampler.phases)];
  phase = (phase + 1) % std::max(1u, resampler.phases);
  // Per ring frame: its weight times each channel of every colour byte's ink and paper.
  static float level[RSM_MAX_FRAMES][256][2][3];
  const uint8_t* frames[RSM_MAX_FRAMES];
  for (unsigned j = 0; j < n; j++) {
    frames[j] = ring[(newest + RSM_MAX_FRAMES - j) % RSM_MAX_FRAMES];
    for (unsigned c = 0; c < 256; c++)
      for (unsigned ink = 0; ink < 2; ink++) {
        uint32_t rgb = colour_table[ink ? ink_index[c] : paper_index[c]];
        for (unsigned ch = 0; ch < 3; ch++) level[j][c][ink][ch] = weight[j] * float(rgb >> (16 - 8 * ch) & 0xFF);
      }
  }
  for (unsigned y = 0; y < video.height; y++) {
    uint8_t* out = dst + size_t(y) * pitch;
    for (unsigned x = 0; x < w; x++) {
      float sum[3] = {0, 0, 0};
      size_t at = size_t(y) * video.stride + (x / 8) * 2;
      for (unsigned j = 0; j < n; j++) {
        const uint8_t* cell = frames[j] + at;
        const float* l = level[j][cell[1]][(cell[0] >> (7 - (x & 7))) & 1];
        sum[0] += l[0], sum[1] += l[1], sum[2] += l[2];
      }
      // Negative lobes can push a sum below zero or past full scale.
      unsigned r = unsigned(std::clamp(sum[0] + 0.5f, 0.0f, 255.0f));
      unsigned g = unsigned(std::clamp(sum[1] + 0.5f, 0.0f, 255.0f));
      unsigned b = unsigned(std::clamp(sum[2] + 0.5f, 0.0f, 255.0f));
      uint32_t px;
      switch (table_format) {
        case PIX_8: px = r; break;  // grey palette: the index is the level
        case PIX_565: px = (r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3; break;
        case PIX_555: px = (r & 0xF8) << 7 | (g & 0xF8) << 2 | b >> 3; break;
        default: px = r << 16 | g << 8 | b;
      }
      memcpy(out + x * bpp, &px, bpp);
    }
  }
}
