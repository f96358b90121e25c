// The monitor's text screen: 80 x 30 characters with a colour attribute each, the framed
// rectangles of the panes, and at most one picture (the Spectrum screen) laid over it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int MON_COLUMNS = 80, MON_ROWS = 30;
constexpr int MON_CELL_W = 8, MON_CELL_H = 16;
constexpr int MON_WIDTH = MON_COLUMNS * MON_CELL_W, MON_HEIGHT = MON_ROWS * MON_CELL_H;  // 640 x 480

// Attributes: the low nibble the foreground, the high nibble the background; bit 3 of each
// brightens (0 black, 1 blue, 2 red, 3 magenta, 4 green, 5 cyan, 6 yellow, 7 white).
enum : uint8_t {
  ATTR_BACKGROUND = 0x10,  // blue
  ATTR_TEXT = 0x17,        // white on blue
  ATTR_ACTIVE = 0x1F,      // the active pane's text
  ATTR_DIM = 0x18,         // grey: a value that does not apply now
  ATTR_CHANGED = 0x1E,     // a register that changed since the last step
  ATTR_TITLE = 0x1D,       // pane titles
  ATTR_CURSOR = 0x70,      // black on white: the cursor of an inactive pane
  ATTR_CURSOR_ACTIVE = 0x50, // black on cyan
  ATTR_PC = 0x1E,          // the line at PC
  ATTR_BREAK = 0x4F,       // a line with an execution breakpoint
  ATTR_EDIT = 0x60,        // black on yellow: an editor at work
  ATTR_PROMPT = 0x30,      // black on magenta: prompt boxes
  ATTR_FRAME = 0x1B,       // the pane borders
};

struct TextFrame {
  int column, row, width, height;  // the framed cells
  uint8_t attr;                    // its foreground colour draws the border
};

// A picture laid over a rectangle of cells (0x00RRGGBB pixels, width x height, centred).
struct TextPicture {
  int column = 0, row = 0, columns = 0, rows = 0;
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

struct TextScreen {
  char chars[MON_ROWS][MON_COLUMNS];
  uint8_t attrs[MON_ROWS][MON_COLUMNS];
  std::vector<TextFrame> frames;
  TextPicture picture;  // none while its width is 0
};

void screen_clear(TextScreen& s);
// Writes text from (column, row), clipped at the screen edge; `width` > 0 pads with spaces
// or cuts to that many cells.
void screen_text(TextScreen& s, int column, int row, const std::string& text, uint8_t attr, int width = 0);
// Recolours cells without changing their characters.
void screen_attr(TextScreen& s, int column, int row, int width, uint8_t attr);
// Records a framed rectangle; its title goes into the frame line above it.
void screen_frame(TextScreen& s, int column, int row, int width, int height, const char* title);
// A framed box for a prompt: cleared cells in the prompt colour.
void screen_box(TextScreen& s, int column, int row, int width, int height, const char* title);
// The characters of a row, for tests and scripted runs.
std::string screen_row(const TextScreen& s, int row);

// Draws the screen into 640 x 480 pixels of 0x00RRGGBB, `pitch` bytes per row.
void render_text_screen(const TextScreen& s, uint8_t* pixels, int pitch);

// Spectrum screen memory (6912 bytes) or the painter's frame buffer as a picture.
void picture_from_screen(TextPicture& p, const uint8_t* screen);
void picture_from_frame_buffer(TextPicture& p);
