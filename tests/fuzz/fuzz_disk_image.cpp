// The disk image readers: the first input byte picks the format, the rest is the file. A
// general image (FDI, TD0, UDI) that is read is written in every format, and what the
// general writers made must read back (a UDI's raw tracks may hold more than the 6250-byte
// tracks that FDI and TD0 are read into: those come back only as UDI).
#include "media/disk_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FileType types[] = {FT_HOBETA, FT_SCL, FT_TRD, FT_FDI, FT_TD0, FT_UDI, FT_ISD, FT_PRO};
  static FloppyDrive drive, copy;
  if (!size) return 0;
  FileType source = types[data[0] % 8];
  std::string message;
  eject_disk(drive);
  if (!read_disk_image(drive, source, data + 1, size - 1, message)) return 0;
  if (source != FT_FDI && source != FT_TD0 && source != FT_UDI) return 0;
  for (FileType type : {FT_TRD, FT_SCL, FT_FDI, FT_TD0, FT_UDI, FT_ISD, FT_PRO}) {
    std::vector<uint8_t> out;
    if (!write_disk_image(drive, type, out, message)) continue;
    bool general = type == FT_FDI || type == FT_TD0 || type == FT_UDI;
    if (general && (source != FT_UDI || type == FT_UDI) && !read_disk_image(copy, type, out.data(), out.size(), message))
      __builtin_trap();
  }
  return 0;
}
