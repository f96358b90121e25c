/*
 * Carries the video settings to the host display: video_output supplies the picture's size and
 * format, conf the window options. A static initializer installs set_display_mode() as the hook
 * before main() runs. Window resizes go straight to the host and are kept in conf.winscale for the
 * next mode set.
 */
#include "app/display.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "config/status.h"
#include "host/console.h"
#include "host/host.h"
#include "video/filters.h"
#include "video/palette.h"

void apply_process_priority() {
  static int current = 0;
  static bool warned = false;
  bool high = conf.high_priority && (conf.sound_enabled || !conf.share_cpu);
  int nice = high ? HIGH_PRIORITY_NICE : 0;
  // `current` changes only on success, so after a refusal each later call tries again, silently
  // once warned.
  if (nice == current) return;
  if (setpriority(PRIO_PROCESS, 0, nice) == 0) {
    current = nice;
  } else if (!warned) {
    int error = errno;
    con_warning("warning: HighPriority: the priority cannot be raised (%s)\n", strerror(error));
    warned = true;
  }
}

void (*display_failed)();
uint64_t first_frame_ns;

void set_display_mode() {
  apply_process_priority();
  DisplayMode mode;
  mode.width = int(video_output.width);
  mode.height = int(video_output.height);
  mode.format = video_output.format;
  mode.stretch_y = video_output.stretch_y;
  mode.full_screen = conf.full_scr != 0;
  // Out-of-range values fall back to 1: a winscale of 0 or 7 gives scale 1.
  mode.scale = conf.winscale >= 1 && conf.winscale <= 4 ? int(conf.winscale) : 1;
  mode.vsync = conf.vsync != 0;
  if (mode.format == HOST_PIX_8) host.display->set_palette(colour_table);
  if (!host.display->set_mode(mode) && display_failed) display_failed();
}

void show_frame() {
  FrameSurface surface = host.display->lock_frame();
  // Nothing drawn means nothing presented, and first_frame_ns stays unset.
  if (!render_frame_to(surface)) return;
  host.display->present_frame();
  if (!first_frame_ns) first_frame_ns = host_time_ns();
}

void scale_window(int n) {
  if (!host.display->set_window_scale(n)) {
    set_status("impossible in fullscreen mode", 50);
    return;
  }
  // Maximising (0) leaves the stored scale alone and shows no message.
  if (n < 1) return;
  conf.winscale = uint32_t(n);
  // The largest factor wins; n = 2 with FILTER_X3 shows "scale: 6x".
  int own = video_flags & FILTER_X4 ? 4 : video_flags & FILTER_X3 ? 3 : video_flags & FILTER_X2 ? 2 : 1;
  char text[32];
  snprintf(text, sizeof text, "scale: %dx", n * own);
  set_status(text, 50);
}

// Whichever host services are in use, applying the video settings sets their display mode.
static const bool display_hooked = (display_mode_hook = set_display_mode, true);
