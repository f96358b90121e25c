#include "app/display.h"

#include <cstdio>

#include "app/emul.h"
#include "config/config.h"
#include "core/status.h"
#include "host/host.h"
#include "video/filters.h"
#include "video/palette.h"

void set_display_mode() {
  DisplayMode mode;
  mode.width = int(video_output.width);
  mode.height = int(video_output.height);
  mode.format = video_output.format;
  mode.full_screen = conf.full_scr != 0;
  mode.scale = conf.winscale >= 1 && conf.winscale <= 4 ? int(conf.winscale) : 1;
  mode.vsync = conf.vsync != 0;
  if (mode.format == HOST_PIX_8) host.display->set_palette(colour_table);
  if (!host.display->set_mode(mode)) emulator_exit(EXIT_FATAL);
}

void set_window_scale(int n) {
  if (!host.display->set_window_scale(n)) {
    set_status("impossible in fullscreen mode", 50);
    return;
  }
  if (n < 1) return;
  conf.winscale = uint32_t(n);
  int own = video_flags & FILTER_X4 ? 4 : video_flags & FILTER_X3 ? 3 : video_flags & FILTER_X2 ? 2 : 1;
  char text[32];
  snprintf(text, sizeof text, "scale: %dx", n * own);
  set_status(text, 50);
}

void toggle_mouse_lock() { host.display->lock_mouse(!host.display->mouse_locked()); }

// Whichever host services are in use, applying the video settings sets their display mode.
static const bool display_hooked = (display_mode_hook = set_display_mode, true);
