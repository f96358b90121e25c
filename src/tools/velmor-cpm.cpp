// velmor-cpm FILE.COM: runs a CP/M program on the emulated Z80 and reports its speed.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/cpm_z80.h"
#include "core/z80_tables.h"
#include "host/console.h"
#include "tool_options.h"

// Loads one program image into a heap-held Z80, runs it until cpm_run returns while its text
// passes through a callback to stdout, then divides the t-states counted by the wall-clock time.
static void print_output(const char* text, size_t length, void*) {
  fwrite(text, 1, length, stdout);
  fflush(stdout);
}

static const char usage[] =
    "Usage: velmor-cpm FILE.COM\n"
    "Runs a CP/M program (an instruction exerciser such as zexdoc.com) on the emulated Z80,\n"
    "prints what it writes and then the emulated speed in MHz.\n";

int main(int argc, char** argv) {
  if (tool_standard_option(argc, argv, "velmor-cpm", usage)) return 0;
  if (argc != 2) {
    fputs(usage, stderr);
    return 2;
  }
  FILE* file = fopen(argv[1], "rb");
  if (!file) {
    int error = errno;  // the console output may change it
    con_error("cannot open <%s>", argv[1]);
    con_host_error(error);
    return 1;
  }
  // 64 KiB is all a Z80 can address. fread stops there, so a longer file reaches cpm_load as 65536
  // bytes.
  std::vector<uint8_t> image(0x10000);
  size_t size = fread(image.data(), 1, image.size(), file);
  fclose(file);
  build_flag_tables();
  auto z = std::make_unique<TCpmZ80>();
  if (!cpm_load(*z, image.data(), size)) {
    con_error("<%s> is too large for the CP/M program area", argv[1]);
    return 1;
  }
  auto start = std::chrono::steady_clock::now();
  uint64_t tstates = cpm_run(*z, print_output, nullptr);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // For example, 40,000,000 t-states in 2 s give 20.0. A measured time of zero prints 0.0 instead
  // of being divided by.
  printf("\n%llu t-states in %.2f s: %.1f emulated MHz\n", (unsigned long long)tstates, seconds,
         seconds > 0 ? tstates / seconds / 1e6 : 0.0);
  return 0;
}
