// Emulated speed of the Z80 core on the zexdoc exerciser, through the CP/M runner.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/cpm_z80.h"
#include "core/z80_tables.h"

static std::string exerciser_path() {
  const char* env = std::getenv("VELMOR_TESTDATA");
  std::string dir = env && *env ? env : VELMOR_TESTDATA_DEFAULT;
  return dir + "/z80/cpm/zexdoc.com";
}

static void discard(const char*, size_t, void*) {}

static void BM_Z80Zexdoc(benchmark::State& state) {
  std::ifstream in(exerciser_path(), std::ios::binary);
  std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (image.empty()) {
    state.SkipWithError("zexdoc.com not found in the test data");
    return;
  }
  build_flag_tables();
  auto z = std::make_unique<TCpmZ80>();
  uint64_t tstates = 0;
  for (auto _ : state) {
    cpm_load(*z, image.data(), image.size());
    tstates += cpm_run(*z, discard, nullptr);
  }
  // t-states per second of real time, in millions: the emulated clock rate.
  state.counters["emulated_MHz"] = benchmark::Counter(double(tstates) / 1e6, benchmark::Counter::kIsRate);
  state.counters["tstates"] = double(tstates) / double(state.iterations());
}
BENCHMARK(BM_Z80Zexdoc)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
