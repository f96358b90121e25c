/*
 * Keeps a grid of character cells in memory and turns it into pixels. The drawing functions only
 * write characters and attributes into a TextScreen and add borders to its frame list;
 * render_text_screen then paints backgrounds, borders, glyphs and the picture, in that order, so
 * later layers cover earlier ones. The two picture functions fill a TextPicture with pixels from a
 * 256 x 192 screen image or from the frame buffer, and leave its place on the grid to the caller.
 */
#include "debugger/monitor_screen.h"

#include <algorithm>
#include <cstring>

#include "video/fonts.h"
#include "video/painter.h"
#include "video/palette.h"

namespace {

const uint32_t text_colours[16] = {
  0x000000, 0x0000AA, 0xAA0000, 0xAA00AA, 0x00AA00, 0x00AAAA, 0xAAAA00, 0xAAAAAA,
  0x555555, 0x5555FF, 0xFF5555, 0xFF55FF, 0x55FF55, 0x55FFFF, 0xFFFF55, 0xFFFFFF,
};

bool inside(int column, int row) { return column >= 0 && column < MON_COLUMNS && row >= 0 && row < MON_ROWS; }

}  // namespace

void screen_clear(TextScreen& s) {
  memset(s.chars, ' ', sizeof s.chars);
  memset(s.attrs, ATTR_BACKGROUND, sizeof s.attrs);
  // Frames live in a list and not in the cells, so overwriting the cells with blanks would not
  // remove them.
  s.frames.clear();
  s.picture = TextPicture{};
}

// A width above 0 fixes the number of cells: longer text is cut and shorter text padded with
// blanks. Cells off the grid are skipped, so callers may pass positions partly outside.
void screen_text(TextScreen& s, int column, int row, const std::string& text, uint8_t attr, int width) {
  int n = width > 0 ? width : int(text.size());
  for (int i = 0; i < n; i++) {
    if (!inside(column + i, row)) continue;
    s.chars[row][column + i] = size_t(i) < text.size() ? text[size_t(i)] : ' ';
    s.attrs[row][column + i] = attr;
  }
}

void screen_attr(TextScreen& s, int column, int row, int width, uint8_t attr) {
  for (int i = 0; i < width; i++)
    if (inside(column + i, row)) s.attrs[row][column + i] = attr;
}

// The rectangle is the inside of the pane; the title goes in the row above, over the top border.
void screen_frame(TextScreen& s, int column, int row, int width, int height, const char* title) {
  s.frames.push_back({column, row, width, height, ATTR_FRAME});
  if (title && *title) screen_text(s, column + 1, row - 1, title, ATTR_TITLE);
}

void screen_box(TextScreen& s, int column, int row, int width, int height, const char* title) {
  // Blanks the inside and the title row, so nothing of the panes below shows through.
  for (int r = row; r < row + height; r++) screen_text(s, column, r, "", ATTR_PROMPT, width);
  screen_text(s, column, row - 1, "", ATTR_PROMPT, width);
  s.frames.push_back({column, row, width, height, 0x3F});
  if (title && *title) screen_text(s, column + 1, row - 1, title, ATTR_PROMPT);
}

// The length is given explicitly because a row has no terminating zero. row is not checked.
std::string screen_row(const TextScreen& s, int row) { return std::string(s.chars[row], MON_COLUMNS); }

void render_text_screen(const TextScreen& s, uint8_t* pixels, int pitch) {
  auto at = [&](int x, int y) -> uint32_t& {
    // pitch counts bytes, so it is applied before the cast to 32-bit pixels.
    return reinterpret_cast<uint32_t*>(pixels + ptrdiff_t(y) * pitch)[x];
  };
  for (int row = 0; row < MON_ROWS; row++)
    for (int column = 0; column < MON_COLUMNS; column++) {
      uint32_t background = text_colours[s.attrs[row][column] >> 4];
      for (int y = 0; y < MON_CELL_H; y++)
        for (int x = 0; x < MON_CELL_W; x++) at(column * MON_CELL_W + x, row * MON_CELL_H + y) = background;
    }
  // Borders run half a cell around their rectangle and leave the cells that hold text alone.
  auto border = [&](int x, int y, uint32_t colour) {
    if (x < 0 || y < 0 || x >= MON_WIDTH || y >= MON_HEIGHT) return;
    // This test interrupts the top border where the title stands.
    if (s.chars[y / MON_CELL_H][x / MON_CELL_W] != ' ') return;
    at(x, y) = colour;
  };
  for (const TextFrame& f : s.frames) {
    uint32_t colour = text_colours[f.attr & 15];
    // With cells 8 pixels wide, a pane at column 1 and 32 wide has its right border at x = 33 * 8
    // + 3 = 267, and one at column 34 starts at 34 * 8 - 4 = 268, so neighbouring borders touch
    // without overlapping.
    int x0 = f.column * MON_CELL_W - MON_CELL_W / 2, x1 = (f.column + f.width) * MON_CELL_W + MON_CELL_W / 2 - 1;
    int y0 = f.row * MON_CELL_H - MON_CELL_H / 2, y1 = (f.row + f.height) * MON_CELL_H + MON_CELL_H / 2 - 1;
    for (int x = x0; x <= x1; x++) border(x, y0, colour), border(x, y1, colour);
    for (int y = y0; y <= y1; y++) border(x0, y, colour), border(x1, y, colour);
  }
  for (int row = 0; row < MON_ROWS; row++)
    for (int column = 0; column < MON_COLUMNS; column++) {
      const uint8_t* glyph = font_8x16.glyph[uint8_t(s.chars[row][column])];
      uint32_t foreground = text_colours[s.attrs[row][column] & 15];
      for (int y = 0; y < MON_CELL_H; y++)
        for (int x = 0; x < MON_CELL_W; x++)
          if (glyph[y] >> (7 - x) & 1) at(column * MON_CELL_W + x, row * MON_CELL_H + y) = foreground;
    }
  const TextPicture& p = s.picture;
  // A width of 0 means no picture, and returning here also avoids the division below.
  if (!p.width) return;
  int area_w = p.columns * MON_CELL_W, area_h = p.rows * MON_CELL_H;
  // Only whole factors are used, at least 1: a 256 x 192 picture in an area of 512 x 400 pixels is
  // doubled and centred.
  int scale = std::max(1, std::min(area_w / p.width, area_h / p.height));
  int left = p.column * MON_CELL_W + (area_w - p.width * scale) / 2;
  int top = p.row * MON_CELL_H + (area_h - p.height * scale) / 2;
  for (int y = 0; y < p.height * scale; y++)
    for (int x = 0; x < p.width * scale; x++) {
      int px = left + x, py = top + y;  // a larger picture shows its centre
      if (px < p.column * MON_CELL_W || py < p.row * MON_CELL_H || px >= p.column * MON_CELL_W + area_w ||
          py >= p.row * MON_CELL_H + area_h || px >= MON_WIDTH || py >= MON_HEIGHT)
        continue;
      at(px, py) = p.pixels[size_t(y / scale) * size_t(p.width) + size_t(x / scale)];
    }
}

namespace {

// Repeats the index in both halves of a byte, so 5 looks up entry 0x55; the mask clears the top
// byte of the colour.
uint32_t index_colour(unsigned index) { return colour_table[(index & 15) * 0x11] & 0xFFFFFF; }

}  // namespace

// Reads 6912 bytes from screen: 6144 of bitmap, then 768 attributes, one for each 8 x 8 cell.
void picture_from_screen(TextPicture& p, const uint8_t* screen) {
  p.width = 256;
  p.height = 192;
  p.pixels.assign(256 * 192, 0);
  for (unsigned y = 0; y < 192; y++) {
    // The bitmap rows are interleaved. For y = 100 the three parts are 0x800, 0x400 and 0x80, so
    // the row starts at offset 0xC80.
    unsigned line = ((y & 0xC0) << 5) | ((y & 7) << 8) | ((y & 0x38) << 2);
    for (unsigned column = 0; column < 32; column++) {
      uint8_t bits = screen[line + column];
      uint8_t attr = screen[6144 + (y / 8) * 32 + column];
      // Bit 6 brightens ink and paper together; bit 7 is ignored, so flashing cells show their
      // normal colours.
      unsigned bright = attr & 0x40 ? 8 : 0;
      uint32_t ink = index_colour((attr & 7) | bright), paper = index_colour((attr >> 3 & 7) | bright);
      for (unsigned x = 0; x < 8; x++) p.pixels[y * 256 + column * 8 + x] = bits >> (7 - x) & 1 ? ink : paper;
    }
  }
}

void picture_from_frame_buffer(TextPicture& p) {
  p.width = int(video.width);
  p.height = int(video.height);
  p.pixels.assign(size_t(p.width) * size_t(p.height), 0);
  for (unsigned y = 0; y < video.height; y++)
    for (unsigned cell = 0; cell < video.width / 8; cell++) {
      // Each cell is a pair of bytes: eight pixels, then ink in the low and paper in the high
      // half. Rows are video.stride bytes apart, whatever the visible width.
      const uint8_t* c = frame_buffer + size_t(y) * video.stride + cell * 2;
      uint32_t ink = index_colour(c[1] & 15), paper = index_colour(c[1] >> 4);
      for (unsigned x = 0; x < 8; x++)
        p.pixels[size_t(y) * video.width + cell * 8 + x] = c[0] >> (7 - x) & 1 ? ink : paper;
    }
}
