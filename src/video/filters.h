// Render filters: the frame buffer (or video memory) into a host pixel buffer.
#pragma once
#include <cstdint>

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

// Renders one presented frame: `dst` is the picture's top-left pixel, `pitch` the
// byte distance between rows; the pixel format is video_output.format.
using RenderFn = void (*)(uint8_t* dst, unsigned pitch);

struct VideoFilter {
  const char* name;  // shown in the list and in "Video: %s"
  const char* key;   // value of "VIDEO"
  uint32_t flags;
  RenderFn render;
};

enum FilterIndex : unsigned {
  F_NORMAL, F_DOUBLE, F_TRIPLE, F_QUAD, F_TEXT, F_RESAMPLER, F_RCDOUBLE, F_TV, F_BILINEAR, F_SCALE,
  F_ADVMAME, F_CH_OV, F_CH_HW, F_CH_BL, F_CH_B, F_CH4TRUE, N_FILTERS
};
extern VideoFilter video_filters[N_FILTERS];
extern uint8_t filter_hidden[N_FILTERS];  // removed from the list by "Hide"

struct RenderDriver {
  const char* name;
  const char* key;  // value of "driver"
  uint32_t flags;
};
constexpr unsigned N_DRIVERS = 7;
extern const RenderDriver render_drivers[N_DRIVERS];

// What the host must supply to the active filter, set by apply_video_settings().
struct VideoOutput {
  unsigned width, height;  // picture size in pixels
  uint8_t format;          // a PixelFormat
  uint8_t driver;          // index into render_drivers actually used
  uint8_t stretch_y = 1;   // rows the display repeats: 2 for the blitter's and overlay's line doubling
};
extern VideoOutput video_output;

extern unsigned current_filter;  // index into video_filters
extern uint32_t video_flags;     // the active filter's, the driver's and the additions

// Last filter (driver) whose key is a case-insensitive prefix of `value`; none: 0.
unsigned find_filter(const char* value);
unsigned find_driver(const char* value);
// Marks the filters named in a "Hide" value (cut at the first ';').
void apply_hide_list(const char* value);
// Flags, picture size and pixel format of a filter with a driver, as apply_video_settings computes them.
uint32_t filter_flags_for(unsigned filter, unsigned driver);
void picture_size(uint32_t flags, unsigned& width, unsigned& height);
unsigned format_for_flags(uint32_t flags);
// Takes the selected filter and driver from conf, computes the flags and the picture,
// builds the palette, sets up the resampler and the video timing, then calls
// display_mode_hook.
void apply_video_settings();
// Set by the host: sets the display's mode to video_output (and its palette in 8 bits);
// called whenever video_output may have changed.
extern void (*display_mode_hook)();
// Renders the frame with the active filter; the caller supplies a picture of
// video_output's size and format.
void render_frame(uint8_t* dst, unsigned pitch);
struct FrameSurface;
// Renders into a host surface when it has video_output's size and depth (else draws
// nothing and returns 0: the mode is being changed). When the frame's picture was already
// rendered for the capture or a screenshot, that picture is copied: the filter runs once a
// frame, so its previous-frame state stays that of the frame before.
int render_frame_to(const FrameSurface& surface);
// The active filter's picture of the frame buffer in video_output's size and format,
// rendered at its first request after the buffer changed; `pitch` receives its row length.
const uint8_t* frame_picture(unsigned& pitch);
// The frame buffer changed (the frame ended; the overlay was drawn): the next picture is
// rendered anew.
void frame_buffer_changed();

// Building blocks shared by the filters.
// Frame-buffer line y of `fb` at 1x in the table format (video.width pixels).
void render_fb_line(const uint8_t* fb, unsigned y, unsigned dimmed, uint8_t* out);
// A 1x line scaled by `factor` horizontally into `out`.
void scale_line(const uint8_t* in, unsigned pixels, unsigned factor, uint8_t* out, unsigned format);
// Line y of the frame, blended with the previous frame when "NoFlic" is on.
void render_display_line(unsigned y, unsigned dimmed, uint8_t* out);
// Copies the frame buffer to the previous-frame buffer when blending is on.
void keep_previous_frame();

void render_normal(uint8_t* dst, unsigned pitch);
void render_double(uint8_t* dst, unsigned pitch);
void render_triple(uint8_t* dst, unsigned pitch);
void render_quad(uint8_t* dst, unsigned pitch);
