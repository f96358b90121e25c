// Cost of the per-frame input step: the key maps into the ZX matrices, with the matrix
// (ghosting) effect on and off and with many keys held.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "app/input.h"
#include "config/config.h"

namespace {

void setup(bool matrix, unsigned held) {
  conf = EmulatorConfig{};
  conf.matrix = matrix;
  input = InputDevice{};
  load_zx_keys([](const char* key, std::string& value) {
    if (strlen(key) != 1) return false;
    value.assign(1, key[0]);
    return true;
  });
  memset(key_state, 0, sizeof key_state);
  static const unsigned keys[] = {16, 30, 44, 2, 11, 25, 38, 50};  // Q A Z 1 0 P L M
  for (unsigned i = 0; i < held && i < 8; i++) key_state[keys[i]] = 0x80;
}

void BM_UpdateMatrix(benchmark::State& state) {
  setup(state.range(0) != 0, unsigned(state.range(1)));
  for (auto _ : state) {
    update_matrix();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_UpdateMatrix)->Args({0, 0})->Args({0, 8})->Args({1, 2})->Args({1, 8});

}  // namespace
