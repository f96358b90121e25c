// Disk costs: reading a whole 640 KiB TR-DOS disk through the WD1793, sector by sector, as
// a program polling the system port does (one access every 40 t-states), with "No delays"
// on and off; and loading the image itself.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "core/machine.h"
#include "core/z80.h"
#include "media/disk_image.h"
#include "media/wd1793.h"

namespace {
constexpr uint64_t POLL_T = 40;

// Fills 655360 bytes (160 tracks of 16 sectors of 256 bytes) from a fixed seed, so each run reads
// the same disk. Bits 16 to 23 are taken because the low bits of such a generator repeat after a
// few steps.
std::vector<uint8_t> image() {
  std::vector<uint8_t> v(655360);
  uint32_t seed = 1;
  for (uint8_t& b : v) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
  return v;
}

struct Port {
  uint64_t now = 0;
  // Time moves before the access, so the controller sees it 40 t-states after the previous one.
  uint8_t in(uint8_t port) {
    machine.t_total = now += POLL_T;
    return wd_in(port);
  }
  void out(uint8_t port, uint8_t value) {
    machine.t_total = now += POLL_T;
    wd_out(port, value);
  }
  // Writes the command, then polls until INTRQ, storing a byte at each DRQ. The buffer is not
  // checked, so a command that raises DRQ needs one with room for the whole transfer.
  void command(uint8_t value, uint8_t* buffer = nullptr) {
    out(0x1F, value);
    for (;;) {
      uint8_t lines = in(0xFF);
      if (lines & WD_INTRQ) break;
      if (lines & WD_DRQ) *buffer++ = in(0x7F);
    }
    // Reading the status register drops INTRQ; left up, it would end the next command's loop at
    // once.
    in(0x1F);
  }
};

void BM_ReadWholeDisk(benchmark::State& state) {
  conf.fast = uint8_t(state.range(0));
  std::vector<uint8_t> trd = image(), read(655360);
  std::string message;
  read_disk_image(drives[0], FT_TRD, trd.data(), trd.size(), message);
  wd_attach_devices();
  cpu.t = 0;
  uint64_t emulated = 0;
  for (auto _ : state) {
    Port p;
    p.out(0xFF, 0x3C);
    p.command(0x08);
    for (unsigned track = 0; track < 160; track++) {
      // Even tracks are one side and odd tracks the other: track 5 seeks cylinder 2 and selects
      // its side with 0x2C.
      p.out(0x7F, uint8_t(track / 2));
      p.command(0x18);
      p.out(0xFF, track % 2 ? 0x2C : 0x3C);
      for (unsigned r = 1; r <= 16; r++) {
        p.out(0x5F, uint8_t(r));
        // Track 1, sector 1 is sector 16 of the image and lands at offset 4096.
        p.command(0x80, read.data() + (track * 16 + r - 1) * 256);
      }
    }
    // Holds the emulated time of the last pass alone, not a sum over passes.
    emulated = p.now;
  }
  if (read != trd) state.SkipWithError("the sectors read differ from the image");
  state.counters["emulated_s"] = double(emulated) / 3500000.0;
  state.SetBytesProcessed(int64_t(state.iterations() * trd.size()));
  eject_disk(drives[0]);
  conf = EmulatorConfig{};
}
BENCHMARK(BM_ReadWholeDisk)->ArgName("no_delays")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_LoadTrd(benchmark::State& state) {
  std::vector<uint8_t> trd = image();
  std::string message;
  for (auto _ : state) benchmark::DoNotOptimize(read_disk_image(drives[0], FT_TRD, trd.data(), trd.size(), message));
  state.SetBytesProcessed(int64_t(state.iterations() * trd.size()));
  eject_disk(drives[0]);
}
BENCHMARK(BM_LoadTrd)->Unit(benchmark::kMillisecond);
}  // namespace
