// [COLORS]: the named palettes and the palette selection.
#pragma once
#include "config/ini.h"

// Fills conf.palettes (record 0 the built-in "default", then up to 31 from the file),
// conf.palette_count and conf.color.
void read_palettes(const IniFile& ini);
