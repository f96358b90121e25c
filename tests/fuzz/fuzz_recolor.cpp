// The recolor rules reader and the BMP reader. The input up to its first 0 byte is the
// rules file; the rest is the image "a.bmp", which the rules may name and which is read as a
// pattern, a replacement and each of its shifts. A pack error is an RcError; anything else
// thrown or any sanitizer report is a fault.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "video/recolor/rc_image.h"
#include "video/recolor/rc_rules.h"

static std::filesystem::path dir;

static void write(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  fwrite(data, 1, size, f);
  fclose(f);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char name[] = "/tmp/velmor-fuzz-recolor-XXXXXX";
  dir = mkdtemp(name) ? name : "/tmp";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* zero = static_cast<const uint8_t*>(memchr(data, 0, size));
  size_t rules = zero ? size_t(zero - data) : size;
  write(dir / "settings.txt", data, rules);
  const uint8_t* image = zero ? zero + 1 : data + size;
  write(dir / "a.bmp", image, size_t(data + size - image));
  try {
    std::shared_ptr<RcImage> pattern = load_pattern(dir / "a.bmp", "a.bmp", true);
    for (int shift = 1; shift < 8; shift++) shifted_pattern(*pattern, shift);
  } catch (const RcError&) {
  }
  try {
    load_replacement(dir / "a.bmp", "a.bmp");
  } catch (const RcError&) {
  }
  try {
    load_recolor_rules(dir, 44100);
  } catch (const RcError&) {
  }
  return 0;
}
