// Opens the emulation window with a test picture and reports ZX matrix changes, so that a
// script under a real X server can check the window, the picture and the keyboard path.
//   sdl-window-check [--scale N] [--frames N] [--ask] [--prompts DIR]
// Prints "window W H" once the window is up and "key ROW MASK" whenever a half-row of the
// ZX keyboard matrix changes (letters and digits are mapped to their ZX keys); the first
// key turns the picture's top eighth green. With --ask
// it first shows a Yes/No/Cancel message box over the picture and prints "answer N". With
// --prompts it first asks twice for a text ("ab" with the caret after "a") and twice for a
// file to open in DIR, alternately, printing "text OK [TEXT]" and "file [PATH]" each time.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/input.h"
#include "config/config.h"
#include "core/keyboard.h"
#include "host/host.h"

static volatile bool closing;

// Left half red, right half blue, with a white bar across the middle; once a key has been
// pressed the top eighth is green (a change of a few rows only).
static void draw_test_picture(const FrameSurface& s, bool pressed = false) {
  for (int y = 0; y < s.height; y++) {
    uint32_t* row = reinterpret_cast<uint32_t*>(s.pixels + size_t(y) * s.pitch);
    for (int x = 0; x < s.width; x++) {
      bool bar = y >= s.height * 7 / 16 && y < s.height * 9 / 16;
      row[x] = bar ? 0xFFFFFF : pressed && y < s.height / 8 ? 0x00CC00 : x < s.width / 2 ? 0xCC0000 : 0x0000CC;
    }
  }
}

// A preview panel for the open dialog: one row with the selected file's name.
static std::vector<std::vector<std::string>> name_rows(const std::string& path, const bool[2]) {
  return {{path.substr(path.rfind('/') + 1), "-", "1"}};
}
static const FilePreview name_preview = {{"first", "second"}, {"Filename", "Ext", "Size"}, {80, 40, 50}, name_rows};

int main(int argc, char** argv) {
  int scale = 1;
  long frames = 500;
  bool ask = false;
  const char* prompts = nullptr;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--ask")) ask = true;
    else if (!strcmp(argv[i], "--prompts") && i + 1 < argc) prompts = argv[++i];
    else if (!strcmp(argv[i], "--scale") && i + 1 < argc) scale = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--frames") && i + 1 < argc) frames = atol(argv[++i]);
  }
  if (!host_use_sdl()) return 1;
  host_input_handlers.close_requested = [] { closing = true; };
  load_zx_keys([](const char* key, std::string& value) {
    if (strlen(key) != 1 || !isalnum((unsigned char)key[0])) return false;
    value.assign(1, key[0]);
    return true;
  });
  DisplayMode mode;
  mode.width = 320;
  mode.height = 240;
  mode.format = HOST_PIX_32;
  mode.scale = scale;
  mode.full_screen = false;
  if (!host.display->set_mode(mode)) {
    host_shutdown();
    return 1;
  }
  printf("window %d %d\n", mode.width * scale, mode.height * scale);
  fflush(stdout);
  if (ask) {
    FrameSurface s = host.display->lock_frame();
    if (s.pixels) draw_test_picture(s);
    host.display->present_frame();
    MsgAnswer a = host.dialogs->message_box("Save disk", "Disk A: changed. Save ?",
                                            MSG_YES_NO_CANCEL, MSG_ICON_WARNING, MSG_NO);
    printf("answer %d\n", int(a));
    fflush(stdout);
  }
  if (prompts) {
    FrameSurface s = host.display->lock_frame();
    if (s.pixels) draw_test_picture(s);
    host.display->present_frame();
    for (int round = 0; round < 2; round++) {
      std::string text = "ab";
      bool ok = host.dialogs->text_input("POKE", "Address,value", text, 1);
      printf("text %d [%s]\n", int(ok), text.c_str());
      fflush(stdout);
      FileDialogRequest request;
      request.title = "Open tape";
      request.directory = prompts;
      request.filters = {{"Tapes (tap)", "*.tap"}};
      request.preview = &name_preview;  // the panel is drawn beside the listing
      std::string path = host.dialogs->open_file(request);
      printf("file [%s]\n", path.c_str());
      fflush(stdout);
    }
  }
  uint8_t shown[8];
  memcpy(shown, zx_keys, sizeof shown);
  bool pressed = false;
  for (long f = 0; f < frames && !closing; f++) {
    poll_devices();
    update_matrix();
    for (unsigned row = 0; row < 8; row++)
      if (zx_keys[row] != shown[row]) {
        printf("key %u %02X\n", row, zx_keys[row]);
        shown[row] = zx_keys[row];
        pressed = true;
      }
    fflush(stdout);
    FrameSurface s = host.display->lock_frame();
    if (s.pixels) draw_test_picture(s, pressed);
    host.display->present_frame();
    host_sleep_ms(20);
  }
  host_shutdown();
  return 0;
}
