// The display side of applying the video settings, and the window-size and mouse-lock
// actions.
#pragma once

// Part of applying the video settings (the render filters' display_mode_hook): the picture
// of the active filter at "winscale", in full screen with "FullScr", with "VSync"; the
// 8-bit palette from the colour table. A failure ends the emulator through the exit path.
void set_display_mode();
// The window-size actions: n = 1-4 times the picture, 0 maximised; shows "scale: %dx"
// (with the filter's own factor) or "impossible in fullscreen mode".
void set_window_scale(int n);
// "&Lock mouse", the hotkey: captures the mouse (hidden, relative motion) or releases it.
void toggle_mouse_lock();
// "HighPriority": the process runs at nice HIGH_PRIORITY_NICE, except at maximum speed when
// "ShareCPU" is on too; otherwise at nice 0. Raising the priority needs the privilege to
// (CAP_SYS_NICE or a limit in RLIMIT_NICE); without it a warning says so once.
constexpr int HIGH_PRIORITY_NICE = -5;
void apply_process_priority();
