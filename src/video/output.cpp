/*
 * Holds the state shared by painter, filters and host, and derives the picture size from the
 * filter flags.
 */
#include "video/output.h"

#include "config/config.h"

VideoGeometry video = {320, 240, 80, 24, 32, 32, 24};
alignas(64) uint8_t frame_buffer[FB_SIZE];
uint8_t prev_frame_buffer[FB_SIZE];
uint32_t video_flags = 0x8;
VideoOutput video_output = {320, 240, PIX_8, 0};
void (*display_mode_hook)();
unsigned frame_buffer_version;

bool display_doubles_lines(uint32_t flags) {
  return (flags & FILTER_X2) && conf.fastlines && (flags & FILTER_DRIVER) &&
         (flags & (DRIVER_BLITTER | DRIVER_OVERLAY));
}

void picture_size(uint32_t flags, unsigned& width, unsigned& height) {
  width = video.width, height = video.height;
  if (flags & FILTER_X2) {
    width *= 2;
    // A 320 x 240 buffer becomes 640 x 480, or 640 x 240 when the display repeats each line.
    if (!display_doubles_lines(flags)) height *= 2;
  }
  // Each later match replaces the earlier result, so a fixed size wins over a scale.
  if (flags & FILTER_X3) width = video.width * 3, height = video.height * 3;
  if (flags & FILTER_X4) width = video.width * 4, height = video.height * 4;
  if (flags & FILTER_64X48) width = 64, height = 48;
  if (flags & FILTER_128X96) width = 128, height = 96;
  if (flags & FILTER_MONITOR) width = 640, height = 480;
}

void frame_buffer_changed() { frame_buffer_version++; }
