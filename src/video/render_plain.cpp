/*
 * Draws a frame at 1x to 4x by walking the frame-buffer lines, rendering them into a static 1x
 * line and copying the widened form to the output rows. At 1x and 2x a machine mode is tried first
 * and, when it draws, ends the call. Blending reads the previous frame, so keep_previous_frame
 * runs only after the last line.
 */
#include "video/render_plain.h"

#include <cstring>

#include "config/config.h"
#include "core/machine.h"
#include "video/extmodes.h"
#include "video/output.h"
#include "video/palette.h"
#include "video/render_lines.h"

namespace {

constexpr unsigned LINE_BYTES = FB_MAX_WIDTH * 4;
alignas(16) uint8_t line_now[LINE_BYTES], line_scaled[LINE_BYTES * 4];

// Draws `rows` picture rows from y0 on from one 1x line scaled by `factor`.
void draw_rows(uint8_t* dst, unsigned pitch, unsigned y0, const uint8_t* line, unsigned factor, unsigned rows) {
  unsigned bytes = video.width * factor * pixel_bytes(table_format);
  const uint8_t* src = line;
  if (factor > 1) {
    scale_line(line, video.width, factor, line_scaled, table_format);
    src = line_scaled;
  }
  for (unsigned r = 0; r < rows; r++) memcpy(dst + size_t(y0 + r) * pitch, src, bytes);
}

void render_scaled(uint8_t* dst, unsigned pitch, unsigned factor) {
  for (unsigned y = 0; y < video.height; y++) {
    render_display_line(y, 0, line_now);
    draw_rows(dst, pitch, y * factor, line_now, factor, factor);
  }
  keep_previous_frame();
}

}  // namespace

void render_normal(uint8_t* dst, unsigned pitch) {
  if (render_machine_mode(dst, pitch, 1)) return;
  if (!conf.no_flic) {
    // Without blending, lines go straight into dst and skip the copy through line_now.
    for (unsigned y = 0; y < video.height; y++) render_fb_line(frame_buffer, y, 0, dst + size_t(y) * pitch);
    return;
  }
  render_scaled(dst, pitch, 1);
}

void render_double(uint8_t* dst, unsigned pitch) {
  if (render_machine_mode(dst, pitch, 2)) return;
  unsigned w, h;
  picture_size(video_flags, w, h);
  bool tall = h >= video.height * 2;
  bool alternate = conf.no_flic && conf.alt_no_flic && tall;
  bool swap = machine.frame_counter & 1;
  for (unsigned y = 0; y < video.height; y++) {
    if (alternate) {
      // Even rows show one frame and odd rows the other; they trade places with the parity of
      // frame_counter.
      render_fb_line(swap ? prev_frame_buffer : frame_buffer, y, 0, line_now);
    } else {
      render_display_line(y, 0, line_now);
    }
    if (!tall) {
      draw_rows(dst, pitch, y, line_now, 2, 1);
      continue;
    }
    draw_rows(dst, pitch, 2 * y, line_now, 2, 1);
    // Odd rows stay unwritten here, so they keep what dst already held.
    if (conf.fastlines) continue;
    if (alternate) {
      render_fb_line(swap ? frame_buffer : prev_frame_buffer, y, 1, line_now);
    } else {
      render_display_line(y, 1, line_now);
    }
    draw_rows(dst, pitch, 2 * y + 1, line_now, 2, 1);
  }
  keep_previous_frame();
}

void render_triple(uint8_t* dst, unsigned pitch) { render_scaled(dst, pitch, 3); }
void render_quad(uint8_t* dst, unsigned pitch) { render_scaled(dst, pitch, 4); }
