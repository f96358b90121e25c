/*
 * Turns the configured video settings into an active filter and runs it to produce host pictures.
 * apply_video_settings() resolves the filter and driver and publishes the outcome through
 * current_filter, video_flags and video_output, which the rendering functions then read.
 * render_frame() dispatches straight through the filter table. frame_picture() keeps its result in
 * kept_picture until the frame buffer version, the size or the format changes, and
 * render_frame_to() copies that result while it is current instead of running the filter again.
 */
#include "video/filters.h"

#include <cctype>
#include <cstring>
#include <strings.h>

#include "config/config.h"
#include "config/load.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/z80.h"
#include "host/host.h"
#include "video/chunky.h"
#include "video/extmodes.h"
#include "video/painter.h"
#include "video/palette.h"
#include "video/recolor/rc_filter.h"
#include "video/render_plain.h"
#include "video/resampler.h"
#include "video/scalers.h"
#include "video/text64.h"

// Rows must stay in FilterIndex order, because current_filter and the F_ constants index this
// table directly. The flags are the bits from output.h: 0x108 is FILTER_X2 | FILTER_DRIVER. The
// chunky rows share one render function and differ in their flags.
VideoFilter video_filters[N_FILTERS] = {
    {"Normal", "normal", 0x8, render_normal},
    {"Double size", "double", 0x108, render_double},
    {"Triple size", "triple", 0x9, render_triple},
    {"Quad size", "quad", 0x208, render_quad},
    {"Anti-Text64", "text", 0x40108, render_text64},
    {"Frame resampler", "resampler", 0x1008, render_resampler},
    {"Recolor Renderer", "rcdouble", 0x8108, recolor_render},
    {"TV Emulation", "tv", 0x2080, render_tv},
    {"Bilinear filter (MMX,fullscr)", "bilinear", 0x80100, render_bilinear},
    {"Vector scaling (fullscr)", "scale", 0x100, render_vector_scale},
    {"AdvMAME scale (fullscr)", "advmame", 0x8, render_advmame},
    {"Chunky overlay (fast!)", "ch_ov", 0x20082, render_chunky},
    {"Chunky 32bit hardware (flt,fullscr)", "ch_hw", 0x18042, render_chunky},
    {"Chunky 16bit, low-res, (flt,fullscr)", "ch_bl", 0x14002, render_chunky},
    {"Chunky 16bit, hi-res, (flt,fullscr)", "ch_b", 0x14102, render_chunky},
    {"Ch4x4 true color (fullscr)", "ch4true", 0x18102, render_chunky},
};
uint8_t filter_hidden[N_FILTERS];

const RenderDriver render_drivers[N_DRIVERS] = {
    {"video memory (8bpp)", "ddraw", 0},
    {"video memory (16bpp)", "ddrawh", DRIVER_16BPP},
    {"video memory (32bpp)", "ddrawt", DRIVER_32BPP},
    {"gdi device context", "gdi", DRIVER_GDI},
    {"overlay", "ovr", DRIVER_OVERLAY},
    {"hardware blitter", "blt", DRIVER_BLITTER},
    {"hardware 3d", "d3d", DRIVER_D3D},
};

unsigned current_filter;

namespace {

template <typename Row, unsigned N>
unsigned find_by_key(const Row (&rows)[N], const char* value) {
  // Starting at 0 makes the first row the fallback for an unknown name.
  unsigned found = 0;
  // The scan goes on after a match because one key can be the start of another: "ddrawt" matches
  // "ddraw" at 0 and then "ddrawt" at 2, and the later row wins.
  for (unsigned i = 0; i < N; i++)
    if (strncasecmp(value, rows[i].key, strlen(rows[i].key)) == 0) found = i;
  return found;
}

bool uses_hw_palette() { return current_model().hw_palette && conf.use_palette; }

}  // namespace

unsigned find_filter(const char* value) { return find_by_key(video_filters, value); }
unsigned find_driver(const char* value) { return find_by_key(render_drivers, value); }

void apply_hide_list(const char* value) {
  memset(filter_hidden, 0, sizeof filter_hidden);
  size_t len = strcspn(value, ";");
  for (size_t pos = 0; pos < len;) {
    size_t matched = 0;
    for (unsigned f = 0; f < N_FILTERS && !matched; f++) {
      size_t k = strlen(video_filters[f].key);
      // The character after the key must not be alphanumeric, so "ch_b" is not found in "ch_bl".
      // At the end of the list that character is the ';' or the terminating zero, so the read
      // stays inside the string.
      if (pos + k <= len && strncasecmp(value + pos, video_filters[f].key, k) == 0 &&
          !isalnum(static_cast<unsigned char>(value[pos + k]))) {
        filter_hidden[f] = 1;
        matched = k;
      }
    }
    // Without a match the scan moves one character, which also steps over separators.
    pos += matched ? matched : 1;
  }
}

uint32_t filter_flags_for(unsigned filter, unsigned driver) {
  uint32_t flags = video_filters[filter].flags;
  // Only filters with a selectable driver take the driver's bits: "normal" with "ddrawt" gives 0x8
  // | 0x8000 = 0x8008.
  if (flags & FILTER_DRIVER) flags |= render_drivers[driver].flags;
  // This filter's table row has no size flag; a conf.scale other than 2, 3 or 4 leaves the picture
  // at frame-buffer size.
  if (filter == F_ADVMAME) {
    if (conf.scale == 2) flags |= FILTER_X2;
    if (conf.scale == 3) flags |= FILTER_X3;
    if (conf.scale == 4) flags |= FILTER_X4;
  }
  if (uses_hw_palette()) flags |= FILTER_HW_PALETTE | FILTER_PALETTE_2BIT;
  return flags;
}

// The host surface kinds: video memory at 8, 16 (5-6-5) or 32 bits, the overlay as
// YUY2, the 3D texture at 32 bits, the others at 8 bits.
unsigned format_for_flags(uint32_t flags) {
  // Depth bits are tested before the driver kind, so a depth fixed by the filter wins: "rcdouble"
  // (0x8108) on the overlay still gets PIX_32.
  if (flags & DRIVER_32BPP) return PIX_32;
  if (flags & DRIVER_16BPP) return PIX_565;
  if (flags & DRIVER_OVERLAY) return PIX_YUY2;
  if (flags & DRIVER_D3D) return PIX_32;
  return PIX_8;
}

void apply_video_settings() {
  // A selected timing preset overrides the ULA settings each time.
  if (conf.preset.selected >= 0) read_timing_preset(conf.preset.selected);
  current_filter = find_filter(conf.video);
  // The modulo keeps a configured index inside the table; filters without a selectable driver
  // record driver 0.
  unsigned driver = video_filters[current_filter].flags & FILTER_DRIVER ? conf.driver % N_DRIVERS : 0;
  uint32_t flags = filter_flags_for(current_filter, driver);
  unsigned format = format_for_flags(flags);
  if (current_filter == F_RESAMPLER) {
    conf.vsync = 1;
    // The comma keeps both assignments under the condition: grey palette and no flash colour in 8
    // bits only.
    if (format == PIX_8) flags |= FILTER_PALETTE_GREY, conf.flash_color = 0;
  }
  if ((flags & FILTER_HW_PALETTE) && format == PIX_8 && current_filter != F_TEXT &&
      current_filter != F_RESAMPLER && (flags & FILTER_DRIVER))
    conf.no_flic = 0;
  apply_hide_list(conf.hide);
  if (conf.sgen_loaded) {
    memcpy(atm_font, conf.atm_font, sizeof atm_font);  // "SGEN.ROM"
  } else if (rom_basic48) {
    // Without an external character generator the text modes use the BASIC 48 ROM's characters.
    for (unsigned c = 32; c < 128; c++)
      for (unsigned r = 0; r < 8; r++) atm_font[r][c] = rom_basic48[0x3D00 + (c - 32) * 8 + r];
  }
  video_flags = flags;
  // The timing comes first: the picture size follows the border size.
  setup_video_timing();
  if (video_flags & FILTER_TEXT) text64_prepare_font();
  frame_tstates = conf.frame_tstates;  // as clamped by the timing set-up
  cpu.tpi = frame_tstates;
  // This size flag goes into video_flags but not into the local flags, so the picture size and
  // palette below must be computed from video_flags.
  if (current_filter >= F_CH_OV && current_filter <= F_CH4TRUE) video_flags |= chunky_initial_size_flag();
  video_output.driver = uint8_t(driver);
  video_output.format = uint8_t(format);
  picture_size(video_flags, video_output.width, video_output.height);
  video_output.stretch_y = display_doubles_lines(video_flags) ? 2 : 1;
  build_palette(video_flags, format);
  if (current_filter == F_RESAMPLER) {
    setup_resampler();
  } else {
    frame_schedule = FrameSchedule{};  // one emulated frame per presented frame
  }
  // Other filters clear the hook, so frames are no longer kept after leaving the resampler.
  frame_finished_hook = video_flags & FILTER_RESAMPLER ? resampler_keep_frame : nullptr;
  // Comes last because the host reads the finished video_output and palette here.
  if (display_mode_hook) display_mode_hook();
}

static int surface_bpp(unsigned format) { return host_format_bpp(uint8_t(format)); }

namespace {
// The picture of one frame as frame_picture() rendered it.
struct FramePicture {
  std::vector<uint8_t> pixels;
  unsigned pitch = 0, width = 0, height = 0, format = 0;
  unsigned version = 0;  // frame_buffer_version it was rendered at; none yet: width 0
};
FramePicture kept_picture;

bool picture_is_current(const FramePicture& p) {
  return p.version == frame_buffer_version && p.width == video_output.width && p.height == video_output.height &&
         p.format == video_output.format;
}
}  // namespace

const uint8_t* frame_picture(unsigned& pitch) {
  FramePicture& p = kept_picture;
  if (!picture_is_current(p)) {
    p.width = video_output.width, p.height = video_output.height, p.format = video_output.format;
    p.pitch = p.width * pixel_bytes(p.format);
    // Resizing may move the buffer, so a pointer returned earlier must not be used after a new
    // rendering.
    p.pixels.resize(size_t(p.pitch) * p.height);
    render_frame(p.pixels.data(), p.pitch);
    p.version = frame_buffer_version;
  }
  pitch = p.pitch;
  return p.pixels.data();
}

int render_frame_to(const FrameSurface& surface) {
  if (!surface.pixels || surface.width != int(video_output.width) || surface.height != int(video_output.height) ||
      surface.bpp != surface_bpp(video_output.format) || surface.pitch < int(video_output.width * pixel_bytes(video_output.format)))
    return 0;
  const FramePicture& p = kept_picture;
  if (!picture_is_current(p)) {
    render_frame(surface.pixels, unsigned(surface.pitch));
    return 1;
  }
  // Rows are copied singly because the surface's pitch may exceed the packed row length; its
  // padding bytes stay untouched.
  for (unsigned y = 0; y < p.height; y++)
    memcpy(surface.pixels + size_t(y) * unsigned(surface.pitch), p.pixels.data() + size_t(y) * p.pitch, p.pitch);
  return 1;
}

void render_frame(uint8_t* dst, unsigned pitch) { video_filters[current_filter].render(dst, pitch); }
