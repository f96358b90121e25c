// The ray painter: the frame buffer follows the processor's t-state counter.
//
// Frame buffer: `video.width`/8 cells per line, `video.height` lines, `video.stride`
// bytes per line; each cell is a pixel byte (bit 7 leftmost, 1 = ink) followed by a
// colour byte (paper << 4 | ink, 4-bit colour indices: bit 3 bright, 2 green, 1 red, 0 blue).
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/memory.h"

constexpr unsigned FB_MAX_WIDTH = 384;
constexpr unsigned FB_MAX_HEIGHT = 300;
constexpr unsigned FB_MAX_STRIDE = FB_MAX_WIDTH / 4;
constexpr unsigned FB_SIZE = FB_MAX_STRIDE * FB_MAX_HEIGHT;

// The frame-buffer geometry chosen by "Border" at the last timing set-up.
struct VideoGeometry {
  unsigned width, height, stride;    // pixels, lines, bytes per line
  unsigned top, left, right, bottom; // border lines and pixels around the 256 x 192 paper
};
extern VideoGeometry video;

extern uint8_t frame_buffer[FB_SIZE];
extern uint8_t prev_frame_buffer[FB_SIZE];  // the previous frame, kept by the blending filters

// ZX attribute byte -> frame-buffer colour byte, for the current flash phase.
extern uint8_t attr_table[256];
// Pixel-row offset within the screen page of paper line y (0..191).
extern uint16_t screen_line_offset[192];

// The ULA settings page's no-paper switch: the picture is border only.
extern uint8_t video_no_paper;

// Builds the look-up tables that never change and plugs the video operations into the
// port map; called once at start-up.
void init_video_tables();
// Builds the segment table from the ULA timing, the border size and EFF7 bit 5.
// Called at start-up, after settings changes and when EFF7 bit 5 changed.
void setup_video_timing();
// Called by the frame loop before the processor runs the frame (machine.frame_counter
// is the number of the frame about to run). Without `picture_wanted` nothing is drawn and
// the frame buffer keeps the last picture; the ray moves only where the floating bus is read.
void video_frame_start(bool picture_wanted = true);
// Brings the frame buffer up to cpu.t; called before a visible change.
void paint_to_now();
// Called by the frame loop after the processor ran the frame, before it is presented.
void video_frame_end();
// The port FF floating-bus byte at cpu.t.
uint8_t floating_bus_byte();
// Debugger repaint: 0 the whole frame from memory, 1 the same from the other screen,
// 2 up to the ray and the rest of the frame as a solid block.
void paint_for_monitor(unsigned kind);
// Repaints the whole frame from the visible screen in one pass.
void paint_whole_frame();
// Rebuilds attr_table for a flash phase (0 or 1).
void build_attr_table(unsigned flash_phase);
