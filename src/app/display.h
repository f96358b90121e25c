// The display side of applying the video settings, presenting a frame, and the window-size
// actions.
#pragma once
#include <cstdint>

// Called when the host cannot set the display mode (a fatal error: start-up sets the exit).
extern void (*display_failed)();
// Part of applying the video settings (the render filters' display_mode_hook): the picture
// of the active filter at "winscale", in full screen with "FullScr", with "VSync"; the
// 8-bit palette from the colour table. A failure calls display_failed.
void set_display_mode();
// Draws the finished frame with the active filter into the host's picture and shows it.
void show_frame();
extern uint64_t first_frame_ns;  // host_time_ns() when the first frame was shown, or 0
// The window-size actions: n = 1-4 times the picture, 0 maximised; shows "scale: %dx"
// (with the filter's own factor) or "impossible in fullscreen mode".
void scale_window(int n);
// "HighPriority": the process runs at nice HIGH_PRIORITY_NICE, except at maximum speed when
// "ShareCPU" is on too; otherwise at nice 0. Raising the priority needs the privilege to
// (CAP_SYS_NICE or a limit in RLIMIT_NICE); without it a warning says so once.
constexpr int HIGH_PRIORITY_NICE = -5;
void apply_process_priority();
