// The port map's decoding: the ULA port (near the end of the rows) written and read, on the
// default Pentagon and on the Scorpion (whose ULA rows come later), without devices.
#include <benchmark/benchmark.h>

#include "config/config.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/ports.h"
#include "core/z80.h"

namespace {

void BM_PortDecode(benchmark::State& state) {
  conf = EmulatorConfig{};
  conf.memory_model = uint32_t(state.range(0));
  conf.ram_size = memory_models[conf.memory_model].default_ram;
  validate_ram_size();
  set_rom_size(64);
  reset(RT_BASIC48);
  cpu.t = 0;
  uint8_t v = 0;
  for (auto _ : state) {
    port_out(0x00FE, uint8_t(v & 0x18));
    v = uint8_t(v + port_in(0x7FFE));
    port_out(0xBFFD, v);
    v = uint8_t(v + port_in(0xFFFD));
  }
  benchmark::DoNotOptimize(v);
  state.counters["accesses/s"] = benchmark::Counter(4.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PortDecode)->Arg(PENTAGON)->Arg(SCORPION)->Arg(ATM710);

}  // namespace
