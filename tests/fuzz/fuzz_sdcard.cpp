// The SD card's SPI state machine on guest bytes: the first byte's low bit picks a standard
// or a high-capacity card, then pairs of (operation, value) bytes follow, an even operation
// sending the value, an odd one reading, over a 9000-byte image.
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "media/sdcard.h"

static SdSlot slot;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  int fd = memfd_create("sd-fuzz", 0);
  std::vector<uint8_t> image(9000, 0xE5);
  if (fd < 0 || write(fd, image.data(), image.size()) != ssize_t(image.size())) return 0;
  sd_open(slot, ("/proc/self/fd/" + std::to_string(fd)).c_str());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!size) return 0;
  slot.type = data[0] & 1 ? SD_TYPE_SDHC : SD_TYPE_SD;
  sd_reset(slot);
  for (size_t i = 1; i + 1 < size; i += 2) {
    if (data[i] & 1) sd_read(slot);
    else sd_write(slot, data[i + 1]);
  }
  return 0;
}
