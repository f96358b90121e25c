// Reads the text on a ZX screen (6912-byte SCR) by matching each cell against a ROM's font.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "test_util.h"

// 24 lines of 32 characters; '?' for a cell that is no glyph of the font (or its inverse).
// `font` is the 96 glyphs of characters 32-127, 8 bytes each (the 48K ROM's font at 0x3D00).
inline std::vector<std::string> screen_lines(const uint8_t* scr, const uint8_t* font) {
  std::vector<std::string> lines;
  for (int row = 0; row < 24; row++) {
    std::string line;
    for (int col = 0; col < 32; col++) {
      uint8_t cell[8];
      for (int l = 0; l < 8; l++) cell[l] = scr[((row & 0x18) << 8) | ((row & 7) << 5) | col | (l << 8)];
      char ch = '?';
      for (int c = 0; c < 96 && ch == '?'; c++) {
        bool plain = true, inverse = true;
        for (int l = 0; l < 8; l++) {
          plain &= cell[l] == font[c * 8 + l];
          inverse &= cell[l] == uint8_t(~font[c * 8 + l]);
        }
        if (plain || inverse) ch = char(32 + c);
      }
      line += ch;
    }
    lines.push_back(line);
  }
  return lines;
}

inline std::string screen_text(const uint8_t* scr, const uint8_t* font) {
  std::string text;
  for (const std::string& line : screen_lines(scr, font)) text += line + "\n";
  return text;
}
