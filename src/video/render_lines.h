// Frame-buffer lines into host pixels: the building blocks the renderers share.
#pragma once
#include <cstdint>

// Frame-buffer line y of `fb` at 1x in the table format (video.width pixels).
void render_fb_line(const uint8_t* fb, unsigned y, unsigned dimmed, uint8_t* out);
// A 1x line scaled by `factor` horizontally into `out`.
void scale_line(const uint8_t* in, unsigned pixels, unsigned factor, uint8_t* out, unsigned format);
// Line y of the frame, blended with the previous frame when "NoFlic" is on.
void render_display_line(unsigned y, unsigned dimmed, uint8_t* out);
// Copies the frame buffer to the previous-frame buffer when blending is on.
void keep_previous_frame();
