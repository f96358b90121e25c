// SDL events to the host key codes, the mouse, the joystick and dropped files.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/console.h"
#include "host/host.h"
#include "host/sdl_window.h"

namespace {

// The key codes follow the USB usages that SDL's scancodes are numbered by.
static_assert(SDL_SCANCODE_A == 4 && SDL_SCANCODE_RETURN == 40 && SDL_SCANCODE_LCTRL == 224 &&
              SDL_SCANCODE_AUDIONEXT == 258);

// At most one of these is set by sdl_joystick_open(): controller for a device SDL has a controller
// mapping for, joystick for any other. With both null read_joystick() reports no joystick.
SDL_Joystick* joystick;
SDL_GameController* controller;

// Codes from 128 up lose 128 and gain bit 8: code 200 becomes 72 | 0x100 = 328.
unsigned scan_of(SDL_Scancode sc) {
  unsigned code = key_code_from_usb(unsigned(sc));
  // Extended keys carry bit 8 for the ATM keyboard controller, as the keyboard sends them.
  return code >= 128 ? (code - 128) | 0x100 : code;
}

// Scales an SDL axis value to -1000..1000 and zeroes the middle. 6553 scales to 199 and gives 0,
// while 6554 gives 200, so the result jumps from 0 straight to 200.
int dead_zone(int v) {
  int scaled = v * 1000 / 32767;
  if (scaled > 1000) scaled = 1000;
  if (scaled < -1000) scaled = -1000;
  return scaled > -200 && scaled < 200 ? 0 : scaled;
}

// Events and reads are kept apart: handle() gathers motion, wheel steps, taps and a dropped path
// in the fields, and the read methods hand them over and clear them, so each is reported once.
// Held keys, buttons and joystick positions are instead asked from SDL at the moment of the read.
class SdlInput final : public HostInput {
 public:
  unsigned pump_events() override {
    // The window system is asked at most once a millisecond: once a frame at real speed
    // (the hotkey step's poll follows the frame's own at once), not thousands of times a
    // second at maximum speed. What SDL holds already is taken at every call.
    uint64_t now = host_time_us();
    if (now - pumped_us_ >= 1000) {
      SDL_PumpEvents();
      pumped_us_ = now;
    }
    unsigned last = 0;
    SDL_Event e;
    // SDL_PeepEvents() takes queued events without pumping, which SDL_PollEvent() would do, so the
    // limit above holds.
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
      unsigned code = handle(e, true);
      // Events that give 0, such as a key release, do not erase an earlier press from the same
      // call.
      if (code) last = code;
    }
    return last;
  }

  void read_keyboard(uint8_t keys[256]) override {
    // Taps are copied and cleared before the focus test, so a press made before the focus was lost
    // is still delivered and does not linger.
    for (unsigned i = 0; i < 256; i++) keys[i] = tapped_[i], tapped_[i] = 0;
    if (!sdl.active) return;
    int count;
    // The array belongs to SDL, is indexed by scancode and holds the state as of the last pump.
    const Uint8* state = SDL_GetKeyboardState(&count);
    for (int sc = 0; sc < count; sc++)
      if (state[sc]) {
        unsigned code = key_code_from_usb(unsigned(sc));
        if (code) keys[code] = 0x80;
      }
  }

  void read_mouse(HostMouse& mouse) override {
    int x, y;
    Uint32 buttons = SDL_GetMouseState(&x, &y);
    mouse.dx = dx_;
    mouse.dy = dy_;
    mouse.wheel = wheel_;
    // The sums start again from zero, so motion between two reads is neither lost nor counted
    // twice.
    dx_ = dy_ = wheel_ = 0;
    mouse.left = buttons & SDL_BUTTON_LMASK;
    mouse.right = buttons & SDL_BUTTON_RMASK;
    mouse.middle = buttons & SDL_BUTTON_MMASK;
    // Without the second test a missing window would equal a null focus and count as inside.
    bool inside = SDL_GetMouseFocus() == sdl.window && sdl.window;
    mouse.x = inside ? x : -1;
    mouse.y = inside ? y : -1;
    if (sdl.window) SDL_GetWindowSize(sdl.window, &mouse.window_w, &mouse.window_h);
    // Needs the window size read just above to place the pointer.
    if (inside && host_input_options.joy_mouse) show_direction(joymouse_bits(x, y, mouse.window_w, mouse.window_h, false));
  }

  void read_joystick(HostJoystick& j) override {
    j = HostJoystick{};
    if (controller) {
      j.present = true;
      j.x = dead_zone(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX));
      j.y = dead_zone(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY));
      // The D-pad overrides the stick with full deflection. If both opposite buttons are down, the
      // later test wins: right over left, down over up.
      if (SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_DPAD_LEFT)) j.x = -1000;
      if (SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) j.x = 1000;
      if (SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_DPAD_UP)) j.y = -1000;
      if (SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_DPAD_DOWN)) j.y = 1000;
      // A button's place here is its bit in j.buttons: A is bit 0, START bit 7, GUIDE bit 10.
      static const SDL_GameControllerButton order[] = {
        SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_X,
        SDL_CONTROLLER_BUTTON_Y, SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
        SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_BACK,
        SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_LEFTSTICK,
        SDL_CONTROLLER_BUTTON_RIGHTSTICK, SDL_CONTROLLER_BUTTON_GUIDE};
      for (unsigned n = 0; n < sizeof order / sizeof order[0]; n++)
        if (SDL_GameControllerGetButton(controller, order[n])) j.buttons |= 1u << n;
    } else if (joystick) {
      j.present = true;
      if (SDL_JoystickNumAxes(joystick) >= 2) {
        j.x = dead_zone(SDL_JoystickGetAxis(joystick, 0));
        j.y = dead_zone(SDL_JoystickGetAxis(joystick, 1));
      }
      // The first hat overrides the axes as the D-pad does; a diagonal sets both x and y.
      if (SDL_JoystickNumHats(joystick) > 0) {
        Uint8 hat = SDL_JoystickGetHat(joystick, 0);
        if (hat & SDL_HAT_LEFT) j.x = -1000;
        if (hat & SDL_HAT_RIGHT) j.x = 1000;
        if (hat & SDL_HAT_UP) j.y = -1000;
        if (hat & SDL_HAT_DOWN) j.y = 1000;
      }
      int buttons = SDL_JoystickNumButtons(joystick);
      // Stops at 32 buttons because a shift of 1u by 32 or more is undefined.
      for (int n = 0; n < buttons && n < 32; n++)
        if (SDL_JoystickGetButton(joystick, n)) j.buttons |= 1u << n;
    }
  }

  bool take_dropped_file(std::string& path) override {
    if (dropped_.empty()) return false;
    // The swap hands the path over, and the clear discards the caller's old text. An empty
    // dropped_ is also what lets handle() accept the next drop.
    path.swap(dropped_);
    dropped_.clear();
    return true;
  }

  // Discards pending input. It repeats until a whole pass brings no press, button or wheel step;
  // motion and releases do not prolong it. Close requests and window events are still acted on.
  void flush() override {
    // Makes the next pump_events() ask the window system at once.
    pumped_us_ = 0;
    host_sleep_ms(20);
    for (;;) {
      bool input_seen = false;
      SDL_Event e;
      while (SDL_PollEvent(&e))
        if (handle(e, false)) input_seen = true;
      if (!input_seen) break;
      host_sleep_ms(10);
    }
    // Clears what earlier pump_events() calls had gathered. A dropped file is kept.
    dx_ = dy_ = wheel_ = 0;
    memset(tapped_, 0, sizeof tapped_);
  }

 private:
  uint64_t pumped_us_ = 0;  // host_time_us() of the last SDL_PumpEvents()
  // Handles one event; returns the host key code of a press, button or wheel step.
  // With `record` false (flushing) presses change nothing but are still reported.
  unsigned handle(const SDL_Event& e, bool record) {
    switch (e.type) {
      case SDL_QUIT:
        if (host_input_handlers.close_requested) host_input_handlers.close_requested();
        return 0;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
          if (host_input_handlers.close_requested) host_input_handlers.close_requested();
          return 0;
        }
        sdl_window_event(e.window);
        return 0;
      case SDL_DROPFILE:
        // The first file of a drop is loaded; the rest are ignored.
        if (record && dropped_.empty() && e.drop.file) dropped_.assign(e.drop.file, 0,
                                                                       std::min<size_t>(strlen(e.drop.file), 512));
        // SDL hands over ownership of the path, so it is freed even when the drop is not taken.
        SDL_free(e.drop.file);
        return 0;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        unsigned code = key_code_from_usb(unsigned(e.key.keysym.scancode));
        // The handler gets presses, repeats and releases in the scan_of() form, while tapped_
        // below is indexed by the plain key code.
        if (record && host_input_handlers.key_event && code)
          host_input_handlers.key_event(scan_of(e.key.keysym.scancode), e.type == SDL_KEYDOWN);
        // A press released again before the next read still counts once.
        if (record && code && code < 256 && e.type == SDL_KEYDOWN && !e.key.repeat) tapped_[code] = 0x80;
        // A pressed key without a host code gives 0xFF, so a caller waiting for any key still sees
        // it.
        return e.type == SDL_KEYDOWN ? (code ? code : 0xFF) : 0;
      }
      case SDL_MOUSEMOTION:
        sdl.pointer_moved = host_time_us();
        sdl_show_pointer();
        if (record) {
          dx_ += e.motion.xrel;
          dy_ += e.motion.yrel;
        }
        return 0;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT) {
          // A left click captures the mouse, except in mouse-joystick mode, where read_mouse()
          // works from the pointer's position in the window.
          if (record && !sdl.mouse_locked && !host_input_options.joy_mouse) sdl_display.lock_mouse(true);
          return KEY_LMB;
        }
        if (e.button.button == SDL_BUTTON_RIGHT) return KEY_RMB;
        if (e.button.button == SDL_BUTTON_MIDDLE) return KEY_MMB;
        return 0;
      case SDL_MOUSEWHEEL: {
        if (SDL_GetMouseFocus() != sdl.window || e.wheel.y == 0) return 0;
        // Flipped scrolling reports the opposite sign; negating it gives one meaning to steps. An
        // event of 3 steps adds 3 to wheel_ but returns a single KEY_MWU.
        int steps = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        if (record) wheel_ += steps;
        return steps > 0 ? KEY_MWU : KEY_MWD;
      }
    }
    return 0;
  }

  // The mouse-joystick mode shows the direction under the pointer as the cursor.
  void show_direction(uint8_t bits) {
    SDL_SystemCursor shape;
    // Bits 0 and 1 are the horizontal pair, bits 2 and 3 the vertical one. 0x0A has one of each
    // and gives a diagonal; 0 or an opposed pair such as 0x03 gives the crosshair.
    switch (bits & 0x0F) {
      case 0x0A: case 0x05: shape = SDL_SYSTEM_CURSOR_SIZENWSE; break;
      case 0x09: case 0x06: shape = SDL_SYSTEM_CURSOR_SIZENESW; break;
      case 0x08: case 0x04: shape = SDL_SYSTEM_CURSOR_SIZENS; break;
      case 0x02: case 0x01: shape = SDL_SYSTEM_CURSOR_SIZEWE; break;
      default: shape = SDL_SYSTEM_CURSOR_CROSSHAIR; break;
    }
    if (shape == shape_) return;
    // Each cursor is created on first use and kept for later calls.
    if (!cursors_[shape]) cursors_[shape] = SDL_CreateSystemCursor(shape);
    if (cursors_[shape]) SDL_SetCursor(cursors_[shape]);
    // Recorded even if creation failed, so the attempt is not repeated until the direction
    // changes.
    shape_ = shape;
  }

  int dx_ = 0, dy_ = 0, wheel_ = 0;
  uint8_t tapped_[256] = {};  // keys pressed since the last read_keyboard()
  std::string dropped_;
  SDL_Cursor* cursors_[SDL_NUM_SYSTEM_CURSORS] = {};
  // The initial value is no real shape, so the first show_direction() call sets a cursor.
  SDL_SystemCursor shape_ = SDL_NUM_SYSTEM_CURSORS;
};

SdlInput input_impl;

}  // namespace

HostInput& sdl_input = input_impl;

void sdl_joystick_open() {
  int count = SDL_NumJoysticks();
  for (int n = 0; n < count; n++) {
    SDL_Joystick* j = SDL_JoystickOpen(n);
    if (!j) {
      sdl_failed("SDL_JoystickOpen()");
      continue;
    }
    const char* product = SDL_JoystickName(j);
    // A number beyond the devices present selects none; the list is still printed.
    bool selected = unsigned(n) == host_input_options.joystick;
    con_print(CON_WHITE, "%cjoy(%u): %s%s (%d axes, %d buttons, %d POVs)\n", selected ? '*' : ' ',
              unsigned(n), product ? product : "unknown", SDL_IsGameController(n) ? " [controller]" : "",
              SDL_JoystickNumAxes(j), SDL_JoystickNumButtons(j), SDL_JoystickNumHats(j));
    if (!selected) {
      SDL_JoystickClose(j);
      continue;
    }
    if (SDL_IsGameController(n)) {
      // The plain handle served for the listing; the controller interface opens its own.
      SDL_JoystickClose(j);
      controller = SDL_GameControllerOpen(n);
      if (!controller) sdl_failed("SDL_GameControllerOpen()");
    } else {
      joystick = j;
    }
  }
}

// Nulling both pointers makes a second call do nothing and read_joystick() report no device.
void sdl_joystick_close() {
  if (controller) SDL_GameControllerClose(controller);
  if (joystick) SDL_JoystickClose(joystick);
  controller = nullptr;
  joystick = nullptr;
}
