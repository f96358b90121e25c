/*
 * Rebuilds the palette table in conf from scratch: record 0 comes from constants, the section's
 * usable lines are appended behind it, and the selection is resolved last because it is matched
 * against the finished table.
 */
#include "config/colors.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "config/ini.h"

static void builtin_palette(PaletteRecord& p) {
  p = PaletteRecord{};
  strcpy(p.name, "default");
  p.zz = 0x00, p.zn = 0x80, p.nn = 0xC0, p.nb = 0xE0, p.bb = 0xFF, p.zb = 0xC8;
  p.matrix[0] = p.matrix[4] = p.matrix[8] = 0xFF;
}

void read_palettes(const IniFile& ini) {
  builtin_palette(conf.palettes[0]);
  conf.palette_count = 1;
  for (const IniLine& line : ini_section_lines(ini, "COLORS", 0x7000)) {
    if (conf.palette_count >= MAX_PALETTES) break;
    if (line.key.empty() || !isalnum((unsigned char)line.key[0]) || iequals(line.key, "color") ||
        istarts_with(line.key, "atari.") || line.value.empty())
      continue;
    PaletteRecord p = {};
    copy_field(p.name, line.key);
    // sscanf stops at the first mismatch, so the fields a short line does not reach keep these
    // zeros.
    unsigned lv[6] = {}, m[9] = {};
    sscanf(line.value.c_str(), "%02X,%02X,%02X,%02X,%02X,%02X:%X,%X,%X;%X,%X,%X;%X,%X,%X", &lv[0],
           &lv[1], &lv[2], &lv[3], &lv[4], &lv[5], &m[0], &m[1], &m[2], &m[3], &m[4], &m[5], &m[6],
           &m[7], &m[8]);
    p.zz = uint8_t(lv[0]), p.zn = uint8_t(lv[1]), p.nn = uint8_t(lv[2]);
    p.nb = uint8_t(lv[3]), p.bb = uint8_t(lv[4]), p.zb = uint8_t(lv[5]);
    for (int i = 0; i < 9; i++) p.matrix[i] = m[i] > 256 ? 256 : m[i];
    conf.palettes[conf.palette_count++] = p;
  }
  std::string color = ini_string(ini, "COLORS", "color", "default");
  // The loop has no break: the last record whose name begins the value wins, and without a match
  // the built-in palette stays selected.
  conf.color = 0;
  for (uint32_t i = 0; i < conf.palette_count; i++)
    if (istarts_with(color, conf.palettes[i].name)) conf.color = i;
}
