// Tape costs: building the pulse stream from real images, and playing it edge by edge.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/tape.h"

namespace {
// A set and non-empty variable overrides the built-in directory. A file that cannot be opened
// gives an empty vector instead of an error, so callers must test for that.
std::vector<uint8_t> testdata(const char* name) {
  const char* env = std::getenv("VELMOR_TESTDATA");
  std::string path = std::string(env && *env ? env : VELMOR_TESTDATA_DEFAULT) + "/software/" + name;
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

using Loader = int (*)(const uint8_t*, size_t);
void BM_LoadImage(benchmark::State& state, Loader load, const char* name) {
  std::vector<uint8_t> file = testdata(name);
  if (file.empty()) {
    state.SkipWithError("test data not found");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(load(file.data(), file.size()));
  // Taken before tape_clear, while the last load is still in place.
  state.counters["pulses"] = double(tape.stream.size());
  state.SetBytesProcessed(int64_t(state.iterations() * file.size()));
  tape_clear();
}
BENCHMARK_CAPTURE(BM_LoadImage, helmet_tap, load_tap, "helmet_en.tap")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadImage, helmet_tzx, load_tzx, "helmet_en.tzx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadImage, helmet_csw, load_csw, "helmet_en.csw")->Unit(benchmark::kMillisecond);

// Reading the level every 50 t-states through the whole tape, as an edge-waiting loop does.
void BM_PlayWholeTape(benchmark::State& state) {
  std::vector<uint8_t> file = testdata("helmet_en.tap");
  // An empty file is caught first, so the loader runs only on real data; a result of zero counts
  // as failure too.
  if (file.empty() || !load_tap(file.data(), file.size())) {
    state.SkipWithError("test data not found");
    return;
  }
  // Cleared so that anything installed here earlier adds nothing to the timing.
  tape_status = nullptr;
  tape_sound_edge = nullptr;
  uint64_t reads = 0;
  for (auto _ : state) {
    // Each pass plays from the start, with the tape's clock and the local one both beginning at 0.
    tape_rewind();
    tape_start(0);
    // The loop relies on tape_level_at to clear tape.playing once the time passes the end.
    uint64_t now = 0;
    while (tape.playing) benchmark::DoNotOptimize(tape_level_at(now += 50)), reads++;
  }
  // Reads add up over all passes, as the rate is taken over the whole timed run.
  state.counters["reads/s"] = benchmark::Counter(double(reads), benchmark::Counter::kIsRate);
  tape_clear();
}
BENCHMARK(BM_PlayWholeTape)->Unit(benchmark::kMillisecond);
}  // namespace
