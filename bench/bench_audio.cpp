// The audio library's mixer: one frame (882 samples at 44.1 kHz) of sample streams.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "sound/audio.h"

namespace {

// An endless 1 kHz sine at the stream's rate, as 16-bit samples.
uint32_t sine_proc(void* buffer, uint32_t bytes, void* user) {
  auto* phase = static_cast<double*>(user);
  auto* out = static_cast<int16_t*>(buffer);
  for (uint32_t i = 0; i < bytes / 2; i++, *phase += 2 * M_PI * 1000 / 22050)
    out[i] = int16_t(8000 * std::sin(*phase));
  return bytes;
}

// state.range(0) streams at 22,050 Hz (resampled) or at 44,100 Hz (passed through).
void BM_AudioMixFrame(benchmark::State& state, uint32_t rate) {
  audio_init(AUDIO_DEVICE_DEFAULT, 44100);
  std::vector<double> phases(size_t(state.range(0)), 0.0);
  for (double& phase : phases) audio_channel_play(audio_stream_create(rate, 1, 0, sine_proc, &phase), 0);
  std::vector<uint32_t> frame(882);
  for (auto _ : state) {
    audio_mix(frame.data(), frame.size());
    benchmark::DoNotOptimize(frame.data());
  }
  audio_free();
}
BENCHMARK_CAPTURE(BM_AudioMixFrame, resampled, 22050)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_AudioMixFrame, same_rate, 44100)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace
