// Render filters: the frame buffer (or video memory) into a host pixel buffer.
#pragma once
#include <cstdint>

#include "video/output.h"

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

extern unsigned current_filter;  // index into video_filters

// Last filter (driver) whose key is a case-insensitive prefix of `value`; none: 0.
unsigned find_filter(const char* value);
unsigned find_driver(const char* value);
// Marks the filters named in a "Hide" value (cut at the first ';').
void apply_hide_list(const char* value);
// Flags and pixel format of a filter with a driver, as apply_video_settings computes them.
uint32_t filter_flags_for(unsigned filter, unsigned driver);
unsigned format_for_flags(uint32_t flags);
// Takes the selected filter and driver from conf, computes the flags and the picture,
// builds the palette, sets up the resampler and the video timing, then calls
// display_mode_hook.
void apply_video_settings();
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

