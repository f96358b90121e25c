// The ray painter: the frame buffer follows the processor's t-state counter.
#pragma once
#include <cstdint>

void setup_video_timing();
void video_frame_start();
// Brings the frame buffer up to cpu.t; called before a visible change.
void paint_to_now();
void video_frame_end();
// The port FF floating-bus byte at cpu.t.
uint8_t floating_bus_byte();
