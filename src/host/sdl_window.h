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
  uint64_t pointer_moved = 0;   // host_time_us() of the pointer's last motion
  bool pointer_hidden = false;  // over the picture after a while without motion
};

// Shows the pointer again (it moved, or a dialog opens).
void sdl_show_pointer();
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

#include <functional>

// What the modal loop asks of a dialog's step.
enum ModalStep {
  MODAL_DRAW,    // draw the dialog's contents (inside its popup when it has one), once a frame
  MODAL_ENTER,   // Return or keypad Enter was pressed
  MODAL_CANCEL,  // Escape was pressed (second argument its scancode), or the window is closing (0)
  MODAL_KEY,     // another key was pressed; the step's second argument is its SDL scancode
  MODAL_AFTER,   // the frame has been shown: work that opens another dialog runs here
};
// Starts Dear ImGui on the window once; false when it cannot draw.
bool sdl_imgui_start();
// Runs the dialog's frames until `step` answers true: the popup `id` centred over the
// picture, `size` its share of the display (0: fits its contents), or with `id` null
// whatever the step draws itself. `typing` turns on SDL's text input. The mouse lock is
// lifted meanwhile, and ImGui's keys are released at the end.
void sdl_modal_loop(const char* id, float size, bool typing,
                    const std::function<bool(ModalStep, int)>& step);
// The sheet and the menu bar (src/host/sdl_forms.cpp).
int sdl_form_sheet(FormSheet& sheet);
int sdl_menu_bar(const std::vector<UiMenuItem>& items, UiMenuOpen how);
