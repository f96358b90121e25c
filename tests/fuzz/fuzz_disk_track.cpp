// Parsing a raw track: the input is the track's bytes followed by its marker bits.
#include <cstring>

#include "media/disk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FloppyDrive drive;
  uint32_t length = uint32_t(size * 8 / 9);  // each byte and its marker bit
  if (length == 0 || length > TRACK_MAX_LENGTH) return 0;
  create_disk(drive, 1, 1, &length);
  load_track(drive, 0, 0, false);
  std::memcpy(drive.cache.data, data, length);
  std::memcpy(drive.cache.markers, data + length, (length + 7) / 8 <= size - length ? (length + 7) / 8 : size - length);
  drive.cache.parsed = false;
  load_track(drive, 0, 0, true);
  if (drive.cache.count > TRACK_MAX_SECTORS) __builtin_trap();
  uint8_t field[1024];
  for (unsigned i = 0; i < drive.cache.count; i++)
    if (drive.cache.sectors[i].data_pos >= 0) read_sector_data(drive.cache, drive.cache.sectors[i], field);
  return 0;
}
