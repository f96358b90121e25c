// Anti-Text64: 64-column text (4-pixel characters) recognised and redrawn in a readable font,
// and the font searcher that finds a program's 64-column font in memory.
#pragma once
#include <cstddef>
#include <cstdint>

// Character table: rows of each character, the glyph in the low nibble (bit 3 leftmost).
struct Text64Font {
  uint8_t rows[256][8];
  uint8_t defined[256];  // the character takes part in recognition
};

extern Text64Font text64_font;
extern unsigned text64_height;  // font height 5..8 (rows that identify a character)
extern uint8_t text64_scroll;   // find the text's vertical pixel offset every frame

// Builds the glyph tree from text64_font (at timing set-up while the filter is active);
// the default character table comes from the BASIC 48 ROM's font the first time.
void text64_prepare_font();
// The character whose rows match `rows` (text64_height nibbles), or -1.
int text64_lookup(const uint8_t* rows);
void render_text64(uint8_t* dst, unsigned pitch);

// Font searcher formats: character i, row r lies at address + 8 i + r (linear) or at
// address + r * count + i (line planes); the glyph is the left or the right nibble.
struct FontFormat {
  uint8_t planes;      // 0 linear, 1 line planes
  uint8_t right;       // 0 left nibble, 1 right nibble
  uint8_t height;      // 5..8
  uint8_t first;       // first character code of the range
  uint16_t count;      // characters in the range
};
// The nibble rows of the font at `address` into `out` (characters first..first+count-1).
void font_extract(const uint8_t* memory, size_t size, size_t address, const FontFormat& fmt, Text64Font& out);
// The first address at or after `start` holding a font of this format, or -1.
long font_search(const uint8_t* memory, size_t size, size_t start, const FontFormat& fmt);
// Makes `font` the filter's character table ("save font").
void text64_set_font(const Text64Font& font);
