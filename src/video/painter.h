// The ray painter: the frame buffer follows the processor's t-state counter.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/memory.h"
#include "video/output.h"

// Pixel-row offset within the screen page of paper line y (0..191).
extern uint16_t screen_line_offset[192];

// The ULA settings page's no-paper switch: the picture is border only.
extern uint8_t video_no_paper;

// Builds the look-up tables that never change; called once at start-up.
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
// Called by video_frame_end with the finished frame in frame_buffer, for what keeps every
// emulated frame (the resampler's ring); set by apply_video_settings.
extern void (*frame_finished_hook)();
// The port FF floating-bus byte at cpu.t.
uint8_t floating_bus_byte();
// Debugger repaint: 0 the whole frame from memory, 1 the same from the other screen,
// 2 up to the ray and the rest of the frame as a solid block.
void paint_for_monitor(unsigned kind);
// Repaints the whole frame from the visible screen in one pass.
void paint_whole_frame();
