// What the renderers share: the frame buffer the painter fills, the active filter's flags
// and the picture the host receives.
//
// Frame buffer: `video.width`/8 cells per line, `video.height` lines, `video.stride`
// bytes per line; each cell is a pixel byte (bit 7 leftmost, 1 = ink) followed by a
// colour byte (paper << 4 | ink, 4-bit colour indices: bit 3 bright, 2 green, 1 red, 0 blue).
#pragma once
#include <cstdint>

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

enum : uint32_t {
  FILTER_X3 = 0x1,             // picture 3x the frame buffer
  FILTER_FROM_MEMORY = 0x2,    // reads video memory itself
  FILTER_MONITOR = 0x4,        // the debugger's fixed 640 x 480 picture
  FILTER_DRIVER = 0x8,         // the render driver is selectable
  DRIVER_D3D = 0x10,
  DRIVER_GDI = 0x20,
  DRIVER_BLITTER = 0x40,
  DRIVER_OVERLAY = 0x80,
  FILTER_X2 = 0x100,
  FILTER_X4 = 0x200,
  FILTER_64X48 = 0x400,        // 4 x 4 chunks
  FILTER_128X96 = 0x800,       // 2 x 2 chunks
  FILTER_RESAMPLER = 0x1000,
  FILTER_TV = 0x2000,
  DRIVER_16BPP = 0x4000,
  DRIVER_32BPP = 0x8000,
  FILTER_CHUNKY32 = 0x10000,
  FILTER_CHUNKY16 = 0x20000,
  FILTER_TEXT = 0x40000,
  FILTER_PALETTE_2BIT = 0x80000,
  FILTER_HW_PALETTE = 0x100000,
  FILTER_PALETTE_GREY = 0x200000,
};
constexpr uint32_t DRIVER_KIND_MASK = DRIVER_D3D | DRIVER_GDI | DRIVER_BLITTER | DRIVER_OVERLAY;

// Host pixel formats a filter can render into.
enum PixelFormat : uint8_t {
  PIX_8 = 0,       // palette index; the host palette holds colour_table
  PIX_565 = 1,     // 16 bits
  PIX_555 = 2,     // 16 bits
  PIX_YUY2 = 3,    // 16 bits per pixel, one 32-bit word (Y U Y V) per two pixels
  PIX_32 = 4,      // 0x00RRGGBB
};
inline unsigned pixel_bytes(unsigned format) { return format == PIX_8 ? 1 : format == PIX_32 ? 4 : 2; }

extern uint32_t video_flags;  // the active filter's, the driver's and the additions

// What the host must supply to the active filter, set by apply_video_settings().
struct VideoOutput {
  unsigned width, height;  // picture size in pixels
  uint8_t format;          // a PixelFormat
  uint8_t driver;          // index into render_drivers actually used
  uint8_t stretch_y = 1;   // rows the display repeats: 2 for the blitter's and overlay's line doubling
};
extern VideoOutput video_output;

// Set by the host: sets the display's mode to video_output (and its palette in 8 bits);
// called whenever video_output may have changed.
extern void (*display_mode_hook)();

// Picture size of a filter's flags over the current frame-buffer geometry.
void picture_size(uint32_t flags, unsigned& width, unsigned& height);
// Double size with "fastlines" on the blitter or overlay drivers: the filter draws each line
// once and the display doubles it.
bool display_doubles_lines(uint32_t flags);

// The frame buffer changed (the frame ended; the overlay was drawn): the next picture is
// rendered anew.
void frame_buffer_changed();
// Counts the changes: a picture rendered at the same count is current.
extern unsigned frame_buffer_version;
