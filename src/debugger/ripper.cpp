/*
 * Clears a processor's access marks, then builds a 64 KiB image from those set since, with the
 * fill byte elsewhere.
 */
#include "debugger/ripper.h"

#include "core/z80.h"
#include "host/atomic_file.h"

Ripper ripper;

void start_ripper(Z80& z, bool reads, bool writes, uint8_t unref_byte) {
  ripper.flags = uint8_t((reads ? RIP_READS : 0) | (writes ? RIP_WRITES : 0));
  ripper.unref_byte = unref_byte;
  if (!ripper.flags) return;
  for (unsigned a = 0; a < 65536; a++) z.access_marks[a] &= uint8_t(~(MARK_READ | MARK_WRITE));
}

std::vector<uint8_t> ripped_image(Z80& z) {
  std::vector<uint8_t> image(65536);
  for (uint32_t a = 0; a < 65536; a++)
    image[a] = (z.access_marks[a] & ripper.flags) ? *z.direct_mem(a) : ripper.unref_byte;
  return image;
}

int save_ripped(Z80& z, const std::string& path, std::string& error) {
  // The image must be built before the flags are cleared: ripped_image uses them as its mask, and
  // 0 would leave only fill bytes.
  std::vector<uint8_t> image = ripped_image(z);
  ripper.flags = 0;
  return write_file_atomic(path, image.data(), image.size(), error);
}

void stop_ripper() { ripper.flags = 0; }
