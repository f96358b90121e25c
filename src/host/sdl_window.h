// What the SDL host files share: the window, its renderer and the picture texture.
// Included only by src/host/sdl*.cpp.
#pragma once
#include <SDL2/SDL.h>

#include "host/host.h"

struct SdlWindow {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;  // the picture, in the mode's size and depth
  bool active = true;              // has the keyboard focus
  bool minimised = false;
  bool mouse_locked = false;
};
extern SdlWindow sdl;

extern HostDisplay& sdl_display;
extern HostInput& sdl_input;
extern HostAudio& sdl_audio;
extern HostClipboard& sdl_clipboard;
extern HostDialogs& sdl_dialogs;

// Prints "<call>: <SDL's error text>" in bright red; returns 0 for the caller to pass on.
int sdl_failed(const char* call);
// A window event from the input pump: focus, minimise, size.
void sdl_window_event(const SDL_WindowEvent& event);
// Draws the current picture into the renderer's target (cleared to black around it).
void sdl_draw_picture();
// Releases the picture texture, the renderer and the window.
void sdl_display_close();
// Opens the joystick selected by "Joy" after listing them all; closes it at shutdown.
void sdl_joystick_open();
void sdl_joystick_close();
// Releases the dialogs' drawing state (before the renderer goes).
void sdl_dialogs_close();
