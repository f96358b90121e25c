// The IDE channel under any sequence of register and data accesses: a hard disk image as
// master and a CD image as slave, both small scratch files.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "config/config.h"
#include "core/devices.h"
#include "media/ide.h"

namespace {

// Writes bytes that step by 31 and wrap at 256 (0, 31, ..., 248, 23), with the process ID in the
// name so parallel runs don't share a file.
std::string scratch_image(const char* name, size_t bytes) {
  std::string path = std::string(P_tmpdir) + "/velmor-fuzz-" + std::to_string(getpid()) + "-" + name;
  FILE* f = fopen(path.c_str(), "wb");
  for (size_t i = 0; f && i < bytes; i++) fputc(int(i * 31), f);
  if (f) fclose(f);
  return path;
}

void set_up() {
  // The disk holds 4 * 2 * 8 = 64 sectors, matching the geometry below, plus a 100-byte partial
  // sector.
  static std::string disk = scratch_image("hd.img", 64 * 512 + 100), cd = scratch_image("cd.iso", 20 * 2048);
  conf = EmulatorConfig{};
  snprintf(conf.ide[0].image, sizeof conf.ide[0].image, "%s", disk.c_str());
  conf.ide[0].c = 4, conf.ide[0].h = 2, conf.ide[0].s = 8;
  snprintf(conf.ide[1].image, sizeof conf.ide[1].image, "%s", cd.c_str());
  conf.ide[1].cd = 1;
  ide_close();
  ide_apply_config();
  ide_plug_devices();
  static bool registered = false;
  if (!registered) {
    registered = true;
    if (!freopen("/dev/null", "w", stdout)) abort();  // unknown-command messages would flood the log
    // Registered after the two static strings are constructed, so it runs before they are
    // destroyed and can still use their paths.
    atexit([] {
      remove(disk.c_str());
      remove(cd.c_str());
    });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  set_up();
  // Each operation takes three bytes; one or two left over are ignored.
  for (size_t i = 0; i + 2 < size; i += 3) {
    uint8_t op = data[i], a = data[i + 1], b = data[i + 2];
    switch (op & 7) {
      // Register numbers run from 1 to 8.
      case 0: devices.ide_write(1 + (a & 7), b); break;
      case 1: devices.ide_read(1 + (a & 7)); break;
      case 2: devices.ide_write_data(uint16_t(a | b << 8)); break;
      case 3:
        // Reads a + 1 words, so a = 255 moves 256 words, or 512 bytes.
        for (unsigned n = 0; n <= a; n++) devices.ide_read_data();
        break;
      case 4:
        for (unsigned n = 0; n <= a; n++) devices.ide_write_data(uint16_t(b * n));
        break;
      case 5: devices.ide_reset(); break;
      case 6: devices.ide_interrupt(); break;
      default: ide_apply_config(); break;
    }
  }
  return 0;
}
