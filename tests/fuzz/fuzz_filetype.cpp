// Type detection: the first input byte picks the extension, the rest is the file.
#include "media/fileload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const names[] = {"a.tap", "a.z80", "a.trd", "a.isd", "a.pro", "a.sna", "a", "a.scl"};
  if (!size) return 0;
  file_type_of(data + 1, size - 1, names[data[0] % 8]);
  return 0;
}
