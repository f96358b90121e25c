#include "video/text64.h"

#include <algorithm>
#include <cstring>

#include "config/config.h"
#include "core/memory.h"
#include "video/output.h"
#include "video/palette.h"
#include "video/render_plain.h"

Text64Font text64_font;
unsigned text64_height = 8;
uint8_t text64_scroll;

namespace {

// 16-way nodes; a child value 0 is "none", a value above the node count is a character + 1.
struct Node {
  uint16_t child[16];
};
constexpr unsigned MAX_NODES = 256 * 8 + 1;
static_assert(sizeof(Node) * MAX_NODES <= 0x62000, "the glyph tree fits its limit for every font");
Node nodes[MAX_NODES];
unsigned node_count;
bool table_loaded, display_loaded;

// The display font: 8 x 8 glyphs (the ROM's), drawn at double height.
uint8_t display_font[256][8];

constexpr uint16_t LEAF = 0x8000;

void build_tree() {
  memset(nodes, 0, sizeof nodes);
  node_count = 1;
  for (unsigned c = 0; c < 256; c++) {
    if (!text64_font.defined[c]) continue;
    unsigned node = 0;
    for (unsigned r = 0; r + 1 < text64_height; r++) {
      uint16_t& next = nodes[node].child[text64_font.rows[c][r] & 15];
      if (!next) next = uint16_t(node_count++);
      node = next;
    }
    uint16_t& leaf = nodes[node].child[text64_font.rows[c][text64_height - 1] & 15];
    if (!leaf) leaf = uint16_t(LEAF | c);  // the first of two identical glyphs wins
  }
}

// The BASIC 48 ROM's character set (0x3D00, codes 32..127) is the display font; its
// columns folded in pairs give the default 64-column character table.
void load_rom_fonts() {
  if (!rom_basic48) return;
  const uint8_t* chars = rom_basic48 + 0x3D00;
  for (unsigned c = 32; c < 128; c++)
    for (unsigned r = 0; r < 8; r++) {
      uint8_t b = chars[(c - 32) * 8 + r];
      display_font[c][r] = b;
      if (table_loaded) continue;
      uint8_t folded = 0;
      for (unsigned k = 0; k < 4; k++)
        if (b & (0xC0 >> (2 * k))) folded |= uint8_t(8 >> k);
      text64_font.rows[c][r] = folded;
      text64_font.defined[c] = 1;
    }
  display_loaded = table_loaded = true;
}

// Draws a recognised character over a half-cell: 8 x 16 (each glyph row twice) or, for
// fonts shorter than 8 rows, 8 x 14 and two blank rows; single height with one row each.
void draw_glyph(uint8_t* dst, unsigned pitch, unsigned x, unsigned y, unsigned rows, unsigned per_row,
                unsigned code, uint8_t colour) {
  const unsigned bpp = pixel_bytes(table_format);
  for (unsigned r = 0; r < rows; r++) {
    unsigned src = r / per_row;
    uint8_t bits = text64_height < 8 && src == 7 ? 0 : display_font[code][src];
    uint8_t* out = dst + size_t(y + r) * pitch + size_t(x) * bpp;
    for (unsigned i = 0; i < 8; i++) {
      uint8_t index = (bits & (0x80 >> i)) ? ink_index[colour] : paper_index[colour];
      memcpy(out + i * bpp, &index_pixel[0][index], bpp);
    }
  }
}

// Nibble rows of the half-cell at paper pixel (x, y) (x a multiple of 4).
void half_cell_rows(unsigned x, unsigned y, uint8_t* rows) {
  for (unsigned r = 0; r < text64_height; r++) {
    unsigned line = video.top + y + r;
    if (y + r >= 192) {
      rows[r] = 0;
      continue;
    }
    uint8_t b = frame_buffer[line * video.stride + ((video.left + x) / 8) * 2];
    rows[r] = (x & 4) ? b & 15 : b >> 4;
  }
}

unsigned recognised_in(unsigned offset) {
  unsigned found = 0;
  uint8_t rows[8];
  for (unsigned y = offset; y + text64_height <= 192; y += 8)
    for (unsigned x = 0; x < 256; x += 4) {
      half_cell_rows(x, y, rows);
      int c = text64_lookup(rows);
      if (c > 32) found++;
    }
  return found;
}

bool glyph_fits(const uint8_t* memory, size_t size, size_t address, const FontFormat& fmt, unsigned i,
                uint8_t* rows) {
  for (unsigned r = 0; r < fmt.height; r++) {
    size_t at = fmt.planes ? address + size_t(r) * fmt.count + i : address + size_t(i) * 8 + r;
    if (at >= size) return false;
    uint8_t b = memory[at];
    uint8_t other = fmt.right ? b >> 4 : b & 15;
    if (other) return false;  // the unused nibble must be clear
    rows[r] = fmt.right ? b & 15 : b >> 4;
  }
  return true;
}

}  // namespace

void text64_prepare_font() {
  if (!display_loaded) load_rom_fonts();
  if (text64_height < 5 || text64_height > 8) text64_height = 8;
  build_tree();
}

int text64_lookup(const uint8_t* rows) {
  unsigned node = 0;
  for (unsigned r = 0; r < text64_height; r++) {
    uint16_t next = nodes[node].child[rows[r] & 15];
    if (!next) return -1;
    if (next & LEAF) return r + 1 == text64_height ? int(next & 0xFF) : -1;
    node = next;
  }
  return -1;
}

void render_text64(uint8_t* dst, unsigned pitch) {
  render_double(dst, pitch);
  unsigned w, h;
  picture_size(video_flags, w, h);
  const unsigned rows_per_line = h >= video.height * 2 ? 2 : 1;
  unsigned offset = 0;
  if (text64_scroll) {
    unsigned best = 0;
    for (unsigned o = 0; o < 8; o++) {
      unsigned n = recognised_in(o);
      if (n > best) best = n, offset = o;
    }
  }
  uint8_t rows[8];
  for (unsigned y = offset; y + text64_height <= 192; y += 8)
    for (unsigned x = 0; x < 256; x += 4) {
      half_cell_rows(x, y, rows);
      int c = text64_lookup(rows);
      if (c < 0) continue;  // unrecognised: the pixels stay as drawn
      uint8_t colour = frame_buffer[(video.top + y) * video.stride + ((video.left + x) / 8) * 2 + 1];
      unsigned glyph_rows = std::min(8u, 192 - y) * rows_per_line;
      draw_glyph(dst, pitch, (video.left + x) * 2, (video.top + y) * rows_per_line, glyph_rows, rows_per_line,
                 unsigned(c), colour);
    }
}

void font_extract(const uint8_t* memory, size_t size, size_t address, const FontFormat& fmt, Text64Font& out) {
  memset(&out, 0, sizeof out);
  for (unsigned i = 0; i < fmt.count && fmt.first + i < 256; i++) {
    uint8_t rows[8] = {};
    for (unsigned r = 0; r < fmt.height && r < 8; r++) {
      size_t at = fmt.planes ? address + size_t(r) * fmt.count + i : address + size_t(i) * 8 + r;
      uint8_t b = at < size ? memory[at] : 0;
      rows[r] = fmt.right ? b & 15 : b >> 4;
    }
    memcpy(out.rows[fmt.first + i], rows, 8);
    out.defined[fmt.first + i] = 1;
  }
}

long font_search(const uint8_t* memory, size_t size, size_t start, const FontFormat& fmt) {
  if (fmt.height < 5 || fmt.height > 8 || fmt.count < 2) return -1;
  for (size_t address = start; address < size; address++) {
    // A font: every glyph uses only its nibble, the first (a space) is blank, and most
    // of the others are drawn and differ from their neighbour.
    unsigned drawn = 0, distinct = 0;
    uint8_t rows[8], previous[8] = {};
    bool ok = true;
    for (unsigned i = 0; i < fmt.count && ok; i++) {
      if (!glyph_fits(memory, size, address, fmt, i, rows)) {
        ok = false;
        break;
      }
      bool blank = true;
      for (unsigned r = 0; r < fmt.height; r++) blank = blank && !rows[r];
      if (i == 0 && !blank) ok = false;
      if (i && !blank) drawn++;
      if (i && memcmp(rows, previous, fmt.height)) distinct++;
      memcpy(previous, rows, 8);
    }
    if (ok && drawn * 10 >= (fmt.count - 1) * 9u && distinct * 10 >= (fmt.count - 1) * 9u) return long(address);
  }
  return -1;
}

void text64_set_font(const Text64Font& font) {
  text64_font = font;
  table_loaded = true;
  build_tree();
}
