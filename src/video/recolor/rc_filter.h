// The "Recolor Renderer" filter: the double-size picture with the recolor engine over it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "video/recolor/rc_engine.h"

// The frame buffer as the filter reads it: `width`/8 cells of (pixel byte, colour byte) per
// line, `stride` bytes between lines.
struct RcFrameBufferView {
  const uint8_t* cells;
  unsigned width, height, stride;
};

// Draws the plain double-size picture of the frame buffer into a 32-bit surface.
using RcPlainRender = void (*)(uint8_t* dst, unsigned pitch);

// The view-mode keys as the host keyboard holds them now.
struct RcViewKeys {
  bool ctrl, key1, key2, key3;
};

// The engine behind the filter; it lives for the whole run.
extern RcEngine recolor_engine;

// The pack directory named on the command line ("--recolor DIR"); it wins over "RecolorDir".
void recolor_set_pack_dir(const std::string& dir);
// The pack directory in use: the command line's, else "RecolorDir", else "game".
std::filesystem::path recolor_pack_dir();

// The filter's entry in the filter table: the frame buffer into the 32-bit picture at `dst`.
void recolor_render(uint8_t* dst, unsigned pitch);

// The screen bitmap: the pixel bytes of the first 40 cells of the first 240 lines.
void extract_screen(const RcFrameBufferView& fb, RcScreen& screen);
// View 1: every bitmap bit as a 2 x 2 block, ink black and paper white.
void draw_screen_bitmap(const RcScreen& screen, RcPicture picture);
// Ctrl+1 recolor, Ctrl+2 plain picture, Ctrl+3 bitmap; the last one held wins.
int view_after_keys(int view, const RcViewKeys& keys);

// One presented frame from `fb` into the 32-bit picture at `dst` (2x the frame buffer);
// `plain` draws the double-size picture.
void recolor_render_from(RcEngine& engine, const RcFrameBufferView& fb, uint8_t* dst, unsigned pitch,
                         RcPlainRender plain, const RcViewKeys& keys);
