// The headless services: no window, no sound device, no desktop clipboard.
#include <cstdio>
#include <vector>

#include "host/host.h"

namespace {

// Keeps two buffers: filters draw into drawing_ through the surface from lock_frame, and
// present_frame copies it to shown_, which last() exposes. A half-drawn frame is thus not seen
// through last().
class HeadlessDisplay final : public HostDisplay {
 public:
  int set_mode(const DisplayMode& mode) override {
    if (mode.width <= 0 || mode.height <= 0 || mode.format > HOST_PIX_32) return 0;
    mode_ = mode;
    int bpp = host_format_bpp(mode.format);
    int pitch = mode.width * (bpp / 8);
    drawing_.assign(size_t(pitch) * mode.height, 0);
    // The surface points into drawing_, so it must be rebuilt after each assign, and surfaces
    // obtained earlier are no longer valid. A 320x240 mode at 16 bits has a pitch of 640 bytes and
    // 153600 bytes in all.
    drawn_ = FrameSurface{drawing_.data(), pitch, mode.width, mode.height, bpp};
    shown_.clear();
    // Resetting last_ along with shown_ keeps it from describing a picture of the former size; it
    // stays empty until the next present_frame.
    last_ = FrameSurface{};
    return 1;
  }
  FrameSurface lock_frame() override { return drawn_; }
  void present_frame() override {
    shown_ = drawing_;
    last_ = drawn_;
    // The copied surface still points at drawing_; without this line the next drawing would show
    // in the presented picture.
    last_.pixels = shown_.data();
  }
  void set_palette(const uint32_t*) override {}
  int set_window_scale(int n) override {
    if (mode_.full_screen) return 0;
    if (n >= 1 && n <= 4) mode_.scale = n;
    return 1;
  }
  void lock_mouse(bool) override {}
  bool mouse_locked() const override { return false; }
  bool active() const override { return true; }
  bool minimised() const override { return false; }
  const DisplayMode& mode() const override { return mode_; }

  const FrameSurface& last() const { return last_; }

 private:
  DisplayMode mode_;
  std::vector<uint8_t> drawing_, shown_;
  FrameSurface drawn_, last_;
};

// Nothing is ever pressed or moved; the reads overwrite the caller's whole structure, so no old
// state survives there.
class HeadlessInput final : public HostInput {
 public:
  unsigned pump_events() override { return 0; }
  void read_keyboard(uint8_t keys[256]) override {
    for (unsigned i = 0; i < 256; i++) keys[i] = 0;
  }
  void read_mouse(HostMouse& mouse) override { mouse = HostMouse{}; }
  void read_joystick(HostJoystick& joystick) override { joystick = HostJoystick{}; }
  bool take_dropped_file(std::string&) override { return false; }
  void flush() override {}
};

// Counts what it is given (from opening to closing) and plays nothing; the queue is always empty, so the SOUND
// sync mode never waits on it.
class HeadlessAudio final : public HostAudio {
 public:
  int open(unsigned, unsigned) override {
    samples_ = 0;
    open_ = true;
    return 1;
  }
  void queue(const void*, unsigned bytes) override {
    // Four bytes make one stereo sample of two 16-bit values: a block of 3528 bytes adds 882.
    if (open_) samples_ += bytes / 4;
  }
  unsigned queued_bytes() override { return 0; }
  void stop() override {}
  void restart() override {}
  void close() override {
    open_ = false;
    samples_ = 0;
  }
  bool is_open() const override { return open_; }

  uint64_t samples() const { return samples_; }

 private:
  uint64_t samples_ = 0;
  bool open_ = false;
};

class HeadlessClipboard final : public HostClipboard {
 public:
  bool get_text(std::string& text) override {
    // An empty text counts as no text, and the caller's string is then left as it was.
    if (text_.empty()) return false;
    text = text_;
    return true;
  }
  std::string text_;
};

// Prints the question and answers with the default button; file dialogs are cancelled.
class HeadlessDialogs final : public HostDialogs {
 public:
  MsgAnswer message_box(const char* title, const char* text, MsgButtons buttons, MsgIcon,
                        MsgAnswer default_answer) override {
    static const char* const choices[] = {"[OK]", "[Yes/No]", "[Yes/No/Cancel]"};
    static const char* const names[] = {"", "OK", "Yes", "No", "Cancel"};
    // A default that the box does not offer is replaced: MSG_CANCEL with MSG_YES_NO becomes
    // MSG_YES. The names are indexed by the answer, whose values start at 1, hence the empty first
    // entry.
    MsgAnswer answer = valid(buttons, default_answer) ? default_answer : first(buttons);
    printf("%s: %s %s -> %s\n", title, text, choices[buttons], names[answer]);
    fflush(stdout);
    return answer;
  }
  // Nothing to choose from without a desktop: the question is printed and cancelled.
  std::string open_file(FileDialogRequest& request) override { return cancel("open", request); }
  std::string save_file(FileDialogRequest& request) override { return cancel("save", request); }

 private:
  static std::string cancel(const char* kind, const FileDialogRequest& request) {
    printf("%s: [%s file in %s] -> Cancel\n", request.title, kind, request.directory.c_str());
    fflush(stdout);
    return std::string();
  }
  static bool valid(MsgButtons buttons, MsgAnswer answer) {
    switch (buttons) {
      case MSG_OK_ONLY: return answer == MSG_OK;
      case MSG_YES_NO: return answer == MSG_YES || answer == MSG_NO;
      case MSG_YES_NO_CANCEL: return answer == MSG_YES || answer == MSG_NO || answer == MSG_CANCEL;
    }
    return false;
  }
  static MsgAnswer first(MsgButtons buttons) { return buttons == MSG_OK_ONLY ? MSG_OK : MSG_YES; }
};

HeadlessDisplay headless_display;
HeadlessInput headless_input;
HeadlessAudio headless_audio;
HeadlessClipboard headless_clipboard;
HeadlessDialogs headless_dialogs;

}  // namespace

HostServices host = {&headless_display, &headless_input, &headless_audio, &headless_clipboard,
                     &headless_dialogs, nullptr};

void host_use_headless() {
  // Only the pointers change: the headless objects keep their mode, sample count and clipboard
  // text from earlier use.
  host = HostServices{&headless_display, &headless_input, &headless_audio, &headless_clipboard,
                      &headless_dialogs, nullptr};
}

// The reference follows the display: the next present_frame or set_mode changes the surface and
// may free its pixels, so a caller that keeps a picture must copy it.
const FrameSurface& headless_last_picture() { return headless_display.last(); }
uint64_t headless_samples_received() { return headless_audio.samples(); }
void headless_set_clipboard(const std::string& text) { headless_clipboard.text_ = text; }
