/*
 * Moves small fixed-size binary files between disk and conf. The CMOS and NVRAM pair shares
 * images_loaded, which reading sets and saving requires, so the read must come first.
 */
#include "config/companion.h"

#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "config/messages.h"
#include "config/paths.h"
#include "host/atomic_file.h"

// Reads exactly `size` bytes; 0 when the file is missing or shorter.
static int read_exact(const std::string& file, void* dest, size_t size) {
  FILE* f = fopen(file.c_str(), "rb");
  if (!f) return 0;
  size_t got = fread(dest, 1, size, f);
  fclose(f);
  return got == size;
}

void read_cmos_nvram() {
  conf.images_loaded = 1;
  uint8_t cmos[CMOS_SIZE];
  if (read_exact(write_path("CMOS"), cmos, sizeof cmos)) {
    memcpy(conf.cmos_image, cmos, sizeof cmos);
  } else {
    memset(conf.cmos_image, 0, sizeof conf.cmos_image);
    conf.cmos_image[17] = 0xAA;
  }
  // A short file may have filled part of the image before failing, so all of it is cleared.
  if (!read_exact(write_path("NVRAM"), conf.nvram_image, sizeof conf.nvram_image))
    memset(conf.nvram_image, 0, sizeof conf.nvram_image);
}

int save_cmos_nvram(std::string& error) {
  error.clear();
  // Blank images would overwrite the user's files (a fatal error before they were read).
  if (!conf.images_loaded) return 0;
  std::string cmos_error, nvram_error;
  // Both writes are attempted even when the first fails; if both fail, only the CMOS error is
  // reported.
  int cmos = write_file_atomic(write_path("CMOS"), conf.cmos_image, sizeof conf.cmos_image, cmos_error);
  int nvram = write_file_atomic(write_path("NVRAM"), conf.nvram_image, sizeof conf.nvram_image, nvram_error);
  if (!cmos) error = write_path("CMOS") + ": " + cmos_error;
  else if (!nvram) error = write_path("NVRAM") + ": " + nvram_error;
  return cmos && nvram;
}

int read_sgen_font(const std::string& file) {
  uint8_t font[2048];
  conf.sgen_loaded = 0;
  if (!read_exact(file, font, sizeof font)) return 0;
  // The file holds 8 bytes per character, the table one row of all characters at a time: file byte
  // 65 * 8 + 3 = 523 goes to atm_font[3][65].
  for (int c = 0; c < 256; c++)
    for (int r = 0; r < 8; r++) conf.atm_font[r][c] = font[c * 8 + r];
  conf.sgen_loaded = 1;
  config_info("using ATM font from external SGEN.ROM\n");
  return 1;
}
