// Starting and stopping the SDL services.
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/console.h"
#include "host/sdl_window.h"

static void sdl_shutdown() {
  sdl_dialogs_close();
  sdl_joystick_close();
  sdl_display_close();
  SDL_Quit();
}

int host_use_sdl() {
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return sdl_failed("SDL_Init(SDL_INIT_VIDEO)");
  // Without a display SDL falls back to drivers that show nothing; the caller then runs
  // headless instead. Asking for such a driver by SDL_VIDEODRIVER is honoured.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!getenv("SDL_VIDEODRIVER") && driver &&
      (!strcmp(driver, "offscreen") || !strcmp(driver, "dummy"))) {
    con_error("no display to open a window on (SDL video driver \"%s\")", driver);
    SDL_Quit();
    return 0;
  }
  // Sound and joysticks are optional: without them the emulator runs silent or keyboard-only.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) sdl_failed("SDL_InitSubSystem(SDL_INIT_AUDIO)");
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0)
    sdl_failed("SDL_InitSubSystem(SDL_INIT_JOYSTICK)");
  SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
  host = HostServices{&sdl_display, &sdl_input, &sdl_audio, &sdl_clipboard, &sdl_dialogs,
                      sdl_shutdown};
  return 1;
}

std::string host_sdl_versions() {
  SDL_version v;
  SDL_GetVersion(&v);
  char text[96];
  snprintf(text, sizeof text, "SDL %u.%u.%u\nDear ImGui %s\n", v.major, v.minor, v.patch, IMGUI_VERSION);
  return text;
}
