// The host services the emulator uses: display, input events, audio output, clipboard,
// message boxes and the clock. Each is a small interface with an SDL2 implementation
// (src/host/sdl*.cpp, linked into the `velmor` executable only) and a headless one
// (src/host/headless*.cpp, part of velmor_lib, used by tests and --headless runs).
// All operations run on the emulation thread.
#pragma once
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "host/forms.h"

// ---- display ---------------------------------------------------------------------

// Pixel formats of the picture (the values of the render filters' PixelFormat).
enum HostPixelFormat : uint8_t {
  HOST_PIX_8 = 0,     // palette index into the colours given by set_palette()
  HOST_PIX_565 = 1,
  HOST_PIX_555 = 2,
  HOST_PIX_YUY2 = 3,  // Y U Y V per two pixels
  HOST_PIX_32 = 4,    // 0x00RRGGBB
};
// Bits per pixel of a format.
inline int host_format_bpp(uint8_t format) {
  return format == HOST_PIX_8 ? 8 : format == HOST_PIX_32 ? 32 : 16;
}

// What the window shows: the picture that the render filter draws, in host pixels.
struct DisplayMode {
  int width = 256, height = 192;  // picture size W x H
  uint8_t format = HOST_PIX_32;   // a HostPixelFormat
  bool full_screen = false;       // desktop-sized, picture centred
  int scale = 1;                  // window client area = scale x picture (1-4)
  int stretch_y = 1;              // each picture row is shown this many times (line doubling)
  bool vsync = false;             // present in step with the display's refresh
};

// The surface a render filter draws one frame into.
struct FrameSurface {
  uint8_t* pixels = nullptr;  // first pixel of the top row; null: nothing is shown this frame
  int pitch = 0;              // bytes from one row to the next
  int width = 0, height = 0, bpp = 0;  // bpp: bits per pixel
};

class HostDisplay {
 public:
  virtual ~HostDisplay() = default;
  // At start-up (the first call creates the window) and whenever the video settings are
  // applied or a filter changes its picture size. Returns 1, or 0 after printing the
  // failed call and the host's error text.
  virtual int set_mode(const DisplayMode& mode) = 0;
  // Once per shown frame, before the filter draws. The surface has the current mode's
  // size and depth; its pixels are null while the window is minimised.
  virtual FrameSurface lock_frame() = 0;
  // After the filter has drawn into the surface from lock_frame(): shows it.
  virtual void present_frame() = 0;
  // The display's refresh rate in Hz while presenting waits for it ("VSync" on and granted),
  // else 0: at a rate equal to the frame rate the presentation paces the frames.
  virtual int vsync_rate() const { return 0; }
  // 8-bit modes: the 256 colours (0x00RRGGBB) that the palette indices stand for.
  virtual void set_palette(const uint32_t colors[256]) = 0;
  // The window-size actions: n = 1-4 sets the client area to n x picture, 0 maximises.
  // Returns 0 (and does nothing) in full screen.
  virtual int set_window_scale(int n) = 0;
  // Confines and hides the cursor (on) or releases it (off); ignored without a window.
  virtual void lock_mouse(bool on) = 0;
  virtual bool mouse_locked() const = 0;
  // Whether the window has the keyboard focus (input is read only then).
  virtual bool active() const = 0;
  // Whether the window is minimised (presentation stops).
  virtual bool minimised() const = 0;
  // The current mode as set by set_mode().
  virtual const DisplayMode& mode() const = 0;
  // The window's title (the machine and the file last loaded); set before the window
  // exists, the window is made with it.
  virtual void set_title(const char* title) { (void)title; }
  // Where the window is on the desktop; false without a window or in full screen.
  virtual bool window_position(int& x, int& y) const {
    (void)x, (void)y;
    return false;
  }
  // Moves the window (not in full screen); at start-up, to where it was last time.
  virtual void move_window(int x, int y) { (void)x, (void)y; }
};


// ---- input -----------------------------------------------------------------------

// Host key codes of the key-name table (1-255 keyboard, 257-297 mouse and joystick,
// 298-300 either Alt/Control/Shift).
enum : unsigned {
  HOST_KEYS = 301,
  KEY_LMB = 257, KEY_RMB = 258, KEY_MMB = 259, KEY_MWU = 260, KEY_MWD = 261,
  KEY_JLEFT = 262, KEY_JRIGHT = 263, KEY_JUP = 264, KEY_JDOWN = 265, KEY_JB0 = 266,
  KEY_ALT = 298, KEY_CONTROL = 299, KEY_SHIFT = 300,
};

// The host keys: bit 7 set = pressed, indexed by host key code (the input poll fills it).
extern uint8_t key_state[HOST_KEYS];
// The host key code for a USB HID keyboard usage (the value of an SDL scancode); 0 when
// the key has no code. Extended keys have codes above 128.
unsigned key_code_from_usb(unsigned usage);

struct KeyName {
  const char* name;
  uint16_t code;
};
// The 146 names of the host keys used in the configuration.
extern const KeyName key_names[];
extern const unsigned key_name_count;

// The code of a key name (compared without case, in full); 0 when unknown.
unsigned key_code_by_name(const char* name, size_t length);
// The first name with this code, or null.
const char* key_name_by_code(unsigned code);
// The character a key types on a US layout (with Shift held or not); 0 for none.
char key_character(unsigned code, bool shift);
// The pointer over a window of w x h pixels: the "JoyMouse" direction grid.
uint8_t joymouse_bits(int x, int y, int w, int h, bool fire);

// The mouse since the previous read.
struct HostMouse {
  int dx = 0, dy = 0;         // relative motion in host pixels (y grows downwards)
  bool left = false, right = false, middle = false;
  int wheel = 0;              // forward steps minus backward steps
  int x = -1, y = -1;         // pointer in the window's client area, -1 when outside
  int window_w = 0, window_h = 0;  // size of the client area
};

// The selected joystick or game controller.
struct HostJoystick {
  bool present = false;
  int x = 0, y = 0;           // -1000..1000 after the dead zone (0 inside it)
  uint32_t buttons = 0;       // bit n = button n pressed
};

// Handlers that the emulator installs; any may be null.
struct HostInputHandlers {
  // From pump_events(), for each key press and release: the keyboard's scan code (1-127)
  // with bit 8 set for extended keys (the ATM keyboard controller listens here).
  void (*key_event)(unsigned scan, bool pressed) = nullptr;
  // From pump_events() when the user closes the window.
  void (*close_requested)() = nullptr;
};

class HostInput {
 public:
  virtual ~HostInput() = default;
  // Processes every pending window event without waiting. Returns the host key code of
  // the last key press, mouse button press or wheel step among them, 0 when none.
  virtual unsigned pump_events() = 0;
  // After pump_events(): bit 7 of keys[code] = key `code` (1-255) is held, or was pressed
  // since the last read (a press shorter than a frame still counts once); other bits 0.
  virtual void read_keyboard(uint8_t keys[256]) = 0;
  // After pump_events(): the mouse motion, buttons and wheel since the last call.
  virtual void read_mouse(HostMouse& mouse) = 0;
  // After pump_events(): the joystick selected by "Joy".
  virtual void read_joystick(HostJoystick& joystick) = 0;
  // The first file dropped on the window since the last call (up to 512 characters);
  // false when none.
  virtual bool take_dropped_file(std::string& path) = 0;
  // Discards key and mouse presses still queued (after a modal dialog or a pause).
  virtual void flush() = 0;
};

extern HostInputHandlers host_input_handlers;

// The input settings the host side follows; the application sets them from the configuration.
struct HostInputOptions {
  bool joy_mouse = false;  // the mouse steers the joystick: its direction shown, no mouse lock
  unsigned joystick = 0;   // the host joystick read_joystick() reads ("Joy")
};
extern HostInputOptions host_input_options;

// ---- audio output ----------------------------------------------------------------

// What an audio output measured since it was opened.
struct AudioStats {
  uint64_t underruns = 0;  // periods the device took while the queue was short (partly silent)
  uint64_t blocks = 0;     // blocks whose latency was measured
  double latency_sum_ms = 0, latency_max_ms = 0;  // from queueing a block to its last sample playing
};

class HostAudio {
 public:
  virtual ~HostAudio() = default;
  // At start-up and after the sound settings change: opens the output for 16-bit signed
  // stereo at `rate` samples per second, asking the device for periods of `period`
  // samples (it may choose others: period_bytes() tells). Returns 0 (no sound output)
  // when the device cannot be opened; the failure is printed.
  virtual int open(unsigned rate, unsigned period) = 0;
  // Once per frame: appends `bytes` bytes of 16-bit stereo samples (left first) to the queue.
  virtual void queue(const void* samples, unsigned bytes) = 0;
  // Bytes waiting to be played after the device's period (what the SOUND sync mode paces
  // on): the queue, less what the device has played of the period it took last.
  virtual unsigned queued_bytes() = 0;
  // Waits until at most `limit` bytes are queued or the output is not playing, at most
  // `timeout_ms`; returns queued_bytes() then. This one asks every millisecond.
  virtual unsigned wait_queued(unsigned limit, unsigned timeout_ms);
  // Bytes the device plays from its own buffer after the queue (its period); 0 if none.
  virtual unsigned period_bytes() const { return 0; }
  // The output's measurements since it was opened (none where it takes none).
  virtual AudioStats stats() const { return {}; }
  // Before a modal dialog or a pause: silences the output and drops what is queued.
  virtual void stop() = 0;
  // After the dialog: playback resumes with the next queued frame.
  virtual void restart() = 0;
  // At exit.
  virtual void close() = 0;
  // Whether an output is open.
  virtual bool is_open() const = 0;
  // A square-wave tone of `hz` for `ms` milliseconds, played at once (dialog feedback);
  // nothing without an output.
  virtual void tone(unsigned hz, unsigned ms) { (void)hz, (void)ms; }
};

// ---- clipboard -------------------------------------------------------------------

class HostClipboard {
 public:
  virtual ~HostClipboard() = default;
  // The clipboard's text as UTF-8; false when it holds no text.
  virtual bool get_text(std::string& text) = 0;
};

// ---- message boxes ---------------------------------------------------------------

enum MsgButtons { MSG_OK_ONLY, MSG_YES_NO, MSG_YES_NO_CANCEL };
enum MsgIcon { MSG_ICON_INFORMATION, MSG_ICON_WARNING, MSG_ICON_ERROR, MSG_ICON_QUESTION };
enum MsgAnswer { MSG_OK = 1, MSG_YES = 2, MSG_NO = 3, MSG_CANCEL = 4 };

// One entry of a file dialog's type list: "ZX files (sna,z80)" with "*.sna;*.z80".
struct FileFilter {
  std::string description;
  std::string patterns;  // ';'-separated wildcards, compared ignoring case
};

// A panel beside a file dialog's listing: two check boxes and a table of rows about the
// selected file (the TR-DOS catalogue of a disk image).
struct FilePreview {
  const char* options[2];  // check box labels
  const char* columns[3];  // column titles
  float widths[3];         // column widths in pixels
  // The rows for the file at `path` with the check boxes as they stand; called when the
  // selection or a check box changes.
  std::vector<std::vector<std::string>> (*rows)(const std::string& path, const bool options[2]);
};

// What a file dialog shows and what it answers.
struct FileDialogRequest {
  const char* title = "";
  std::string directory;            // where the listing starts (absolute)
  std::vector<FileFilter> filters;  // never empty
  int filter_index = 0;             // preselected; on return the one in use
  std::string name;                 // proposed file name (save)
  const FilePreview* preview = nullptr;  // null: no preview panel
};

class HostDialogs {
 public:
  virtual ~HostDialogs() = default;
  // Modal: shows the question and waits for the answer. `default_answer` is the focused
  // button (and the headless answer). The caller stops sound before and flushes input after.
  virtual MsgAnswer message_box(const char* title, const char* text, MsgButtons buttons,
                                MsgIcon icon, MsgAnswer default_answer) = 0;
  // Modal: a one-field text prompt under `title` with the explanation `hint`; `text` is
  // shown first with the caret at `caret`. True with the edited text on OK, false on
  // Cancel or close. Without a desktop (headless) nothing is asked: false.
  virtual bool text_input(const char* title, const char* hint, std::string& text, size_t caret) {
    (void)title, (void)hint, (void)text, (void)caret;
    return false;
  }
  // Modal: lets the user pick an existing file. Returns its absolute path, or empty on
  // Cancel or close; request.filter_index becomes the filter chosen. Without a desktop
  // nothing is chosen.
  virtual std::string open_file(FileDialogRequest& request) {
    (void)request;
    return std::string();
  }
  // Modal: lets the user name a file to write in an existing directory (the file need
  // not exist). Same answers as open_file().
  virtual std::string save_file(FileDialogRequest& request) {
    (void)request;
    return std::string();
  }
  // Modal: shows the sheet until one of its buttons ends it and returns that button's index
  // (closing the window presses sheet.escape_button), or until its `done` says so: -1. The
  // caller stops sound before and flushes input after. Without a desktop nothing is shown:
  // -1, and the sheet's callbacks are not called.
  virtual int form_sheet(FormSheet& sheet) {
    (void)sheet;
    return -1;
  }
  // Modal: the menu bar over the paused emulation until it is left; the index of the item
  // chosen, or -1. Without a desktop: -1.
  virtual int menu_bar(const std::vector<UiMenuItem>& items, UiMenuOpen how) {
    (void)items, (void)how;
    return -1;
  }
};

// ---- the active services ---------------------------------------------------------

struct HostServices {
  HostDisplay* display;
  HostInput* input;
  HostAudio* audio;
  HostClipboard* clipboard;
  HostDialogs* dialogs;
  // At exit, after the audio output is closed: releases the window and the devices.
  void (*shutdown)();
};

// The services in use: the headless ones until main() selects SDL.
extern HostServices host;

// Selects the headless services (the start state).
void host_use_headless();
// Selects the SDL2 services; defined in src/host/sdl_host.cpp, so only the `velmor`
// executable may call it (main() does, unless --headless). Returns 0 when SDL cannot
// start (video and audio subsystems); the failure is printed and headless stays.
int host_use_sdl();
// The linked SDL and Dear ImGui versions, one "name version" line each; defined beside
// host_use_sdl().
std::string host_sdl_versions();
// At exit: closes the audio output, then runs the services' shutdown.
void host_shutdown();

// ---- signals ---------------------------------------------------------------------

// Set by the SIGINT/SIGTERM handler: the frame loop ends, and an open dialog ends as if
// cancelled.
extern volatile sig_atomic_t break_signalled;

// ---- clock -----------------------------------------------------------------------

// Monotonic time in microseconds / nanoseconds since an arbitrary start (the same clock).
uint64_t host_time_us();
uint64_t host_time_ns();
// The local time of day now.
std::tm host_local_time();
// Sleeps at least `ms` milliseconds.
void host_sleep_ms(unsigned ms);
// Sleeps until host_time_ns() has reached `deadline` (returns at once when it has).
void host_sleep_until_ns(uint64_t deadline);

// ---- headless extras ---------------------------------------------------------------

// The picture the headless display last presented (empty before the first frame);
// --screenshot and tests read it.
const FrameSurface& headless_last_picture();
// Samples (stereo frames) the headless audio sink has received since it was opened (0
// while it is closed).
uint64_t headless_samples_received();
// The text the headless clipboard hands out (tests and scripted pastes set it).
void headless_set_clipboard(const std::string& text);
