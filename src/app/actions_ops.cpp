// The operations behind the actions: the reset, timing and sound adjustment, POKEs, quick
// save and load, and the help page.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/actions.h"
#include "config/config.h"
#include "config/ini.h"
#include "config/load.h"
#include "config/paths.h"
#include "config/status.h"
#include "core/z80.h"
#include "host/atomic_file.h"
#include "host/console.h"
#include "host/host.h"
#include "media/fileload.h"
#include "media/snapshot.h"
#include "sound/sound.h"
#include "video/painter.h"
#include "video/palette.h"

uint8_t adjust_mode = 0xFF;
uint8_t timing_item, sound_item;
int32_t step_small = 100, step_large = 1000;

namespace {

void show(const char* format, long value) {
  char text[128];
  snprintf(text, sizeof text, format, value);
  set_status(text, 50);
}

void show_name(const char* format, const char* name) {
  char text[128];
  snprintf(text, sizeof text, format, name);
  set_status(text, 50);
}

// Moves a list selection by s with wrap-around; an empty list stays without a selection.
const char* step_list(NamedList& list, int s) {
  // The size is added before the modulo so that a step back from the first entry stays positive:
  // index 0, s = -1 and 3 names give 2. With nothing selected the step starts from entry 0, and s
  // = 0 then selects that entry.
  int count = int(list.names.size());
  if (!count) return "<none>";
  int index = list.selected < 0 ? 0 : list.selected;
  list.selected = (index + count + s) % count;
  return list.names[list.selected].c_str();
}

// Works in 64 bits so that a step below zero stops at 0 instead of wrapping: 50 with a delta of
// -100 gives 0, not a huge length.
uint32_t add_clamped(uint32_t value, int delta) {
  int64_t v = int64_t(value) + delta;
  return v < 0 ? 0 : v > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(v);
}

// A delta of 0 shows the current item without changing it, though the set-up below still runs. The
// numeric items move by the full delta; the two switches flip on either sign.
void adjust_timing(int delta) {
  switch (timing_item) {
    case 0:
      frame_tstates = add_clamped(frame_tstates, delta);
      show("%ld t-states / int", long(frame_tstates));
      break;
    case 1:
      conf.line = add_clamped(conf.line, delta);
      show("%ld t-states / line", long(conf.line));
      break;
    case 2:
      conf.paper = add_clamped(conf.paper, delta);
      show("paper starts at %ld", long(conf.paper));
      break;
    case 3:
      if (delta) video_no_paper ^= 1;
      show("border only: %ld", long(video_no_paper));
      break;
    case 4:
      if (delta) machine.pEFF7 ^= 0x20;
      show("hardware mc: %ld", long(machine.pEFF7 >> 5 & 1));
      break;
  }
  // The frame length lives in the frame loop (a reset restores "Frame"); the set-up
  // clamps the copy it reads.
  uint32_t configured = conf.frame_tstates;
  // The live length is lent to the configuration for the set-up, read back after clamping, and
  // then the configured value is put back. Without that last step the adjusted length would
  // replace the configured one.
  conf.frame_tstates = frame_tstates;
  setup_video_timing();
  frame_tstates = conf.frame_tstates;
  conf.frame_tstates = configured;
  cpu.tpi = frame_tstates;
  apply_sound_settings();
  // A changed timing no longer matches the chosen preset, so the selection is dropped; merely
  // showing a value keeps it.
  if (delta) conf.preset.selected = -1;
}

// Only the sign of delta counts here, so a step of 1000 still moves a list by one entry, and 0
// shows the current choice.
void adjust_sound(int delta) {
  int s = delta > 0 ? 1 : delta < 0 ? -1 : 0;
  set_status("", 50);
  switch (sound_item) {
    case 0:
      show_name("Stereo preset: %s", step_list(conf.stereo, s));
      apply_sound_settings();
      break;
    case 1:
      if (s) conf.use_samples ^= 1;
      show_name("Digital Soundchip: %s", conf.use_samples ? "yes" : "no");
      apply_sound_settings();
      break;
    case 2:
      show_name("Chip Table: %s", step_list(conf.voltab, s));
      apply_sound_settings();
      break;
    case 3:
      select_palette(s);  // shows "Palette: %s" and rebuilds the colours
      break;
  }
}

bool is_separator(char c) { return c == ' ' || c == ',' || c == ':' || c == ';'; }

// A decimal number at text[pos], saturated so that long digit runs cannot overflow.
uint32_t read_number(const char* text, size_t& pos) {
  uint32_t value = 0;
  while (isdigit(uint8_t(text[pos]))) {
    // Once the value passes 100000000, the next digit pins it at 1000000000, where it stays. The
    // largest product before that, 1000000009, fits in 32 bits, and the pinned value fails both
    // range checks in apply_pokes.
    value = value > 100000000 ? 1000000000 : value * 10 + uint32_t(text[pos] - '0');
    pos++;
  }
  return value;
}

std::string qsave_name(unsigned n) {
  char name[16];
  snprintf(name, sizeof name, "qsave%u.sna", n);
  return name;
}

}  // namespace

void reset_to(ResetTarget target) {
  char text[64];
  snprintf(text, sizeof text, "Reset to %s", reset_target_name(target));
  set_status(text, 50);
  nmi_delay = 0;
  cpu.nmi_in_progress = 0;
  reset(target);
}

void adjust(int delta) {
  if (adjust_mode == 0) adjust_timing(delta);
  else if (adjust_mode == 1) adjust_sound(delta);
}

// Pairs are written as they are read, so with write true those ahead of a bad one are already in
// memory; a checking pass first prevents that. A missing value counts as 0. Blanks also separate
// an address from its value, so "30000 40000" fails with 40000 as a value, not as a second
// address.
int apply_pokes(const char* text, bool write) {
  size_t pos = 0;
  // Without this test an empty text would fail the digit check below and return 0. A text of
  // separators alone does fail there.
  if (!text[0]) return -1;
  for (;;) {
    while (is_separator(text[pos])) pos++;
    if (!isdigit(uint8_t(text[pos]))) return int(pos);
    uint32_t address = read_number(text, pos);
    // The number has been consumed by now, so the offset returned is the one just behind its
    // digits: "100" gives 3.
    if (address < 16384 || address > 65535) return int(pos);
    while (is_separator(text[pos])) pos++;
    uint32_t value = 0;
    if (isdigit(uint8_t(text[pos]))) {
      value = read_number(text, pos);
      if (value > 255) return int(pos);
    }
    while (is_separator(text[pos])) pos++;
    if (write) *cpu.direct_mem(address) = uint8_t(value);
    if (!text[pos]) return -1;
  }
}

int quick_save(unsigned n) {
  std::string path = write_path(qsave_name(n)), error;
  if (!save_sna_file(path, error)) {
    report_save_failure(path, error);
    return 0;
  }
  set_status(("Quick save to " + display_path(path)).c_str(), 30);
  return 1;
}

int quick_load(unsigned n) {
  std::string path = write_path(qsave_name(n));
  if (!load_file(path.c_str())) return 0;
  set_status(("Quick load from " + display_path(path)).c_str(), 30);
  return 1;
}

// ---- help ----------------------------------------------------------------------------

static std::string binding_text(const std::string& action) {
  std::string value;
  if (!config_section_reader("SYSTEM.KEYS", true)(action.c_str(), value)) return "not defined";
  // Cuts a trailing ';' comment, then trims before blanks become dashes, since a blank left at the
  // end would turn into a dash too: "CTRL F1 ; note" becomes "CTRL-F1".
  value = value.substr(0, value.find(';'));
  while (!value.empty() && isspace(uint8_t(value.back()))) value.pop_back();
  for (char& c : value)
    if (c == ' ' || c == '\t') c = '-';
  return value;
}

std::string substitute_help_tokens(const std::string& page, int width, int height) {
  constexpr size_t MAX_TOKEN = 255;
  std::string out;
  out.reserve(page.size());
  for (size_t i = 0; i < page.size(); i++) {
    if (page[i] != '{') {
      out += page[i];
      continue;
    }
    size_t close = page.find('}', i + 1);
    // Only the brace is copied and the scan goes on behind it, so a token further inside a long
    // block is still found. A shorter pair of braces is taken as a token whatever it holds, which
    // matters for style rules in the page.
    if (close == std::string::npos || close - i - 1 > MAX_TOKEN) {
      // Too long (or unclosed): the brace and what follows are text.
      out += page[i];
      continue;
    }
    std::string token = page.substr(i + 1, close - i - 1);
    if (token == "?x") out += std::to_string(width);
    else if (token == "?y") out += std::to_string(height);
    else out += binding_text(token);
    i = close;
  }
  return out;
}

// The prepared page now on disk; empty strings mean there is none. show_help fills them and
// remove_help_page clears them.
static std::string help_dir, help_file;

void remove_help_page() {
  // The file goes first because rmdir removes only an empty directory.
  if (!help_file.empty()) unlink(help_file.c_str());
  if (!help_dir.empty()) rmdir(help_dir.c_str());
  help_file.clear();
  help_dir.clear();
}

// Runs "xdg-open address" without a shell; 0 when it could not be started.
static int open_in_viewer(const std::string& address) {
  pid_t pid = fork();
  if (pid < 0) return 0;
  if (pid == 0) {
    // The viewer's input and output are detached from the emulator's terminal.
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(address.c_str()), nullptr};
    execvp(argv[0], argv);
    // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
    // otherwise run or be flushed twice. Status 127 tells the parent that execvp failed.
    _exit(127);
  }
  int status = 0;
  // A signal can interrupt the wait, so it is retried; collecting the child also keeps it from
  // staying behind as a zombie.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
}

void show_help(const char* anchor) {
  std::string source = resolve_path(conf.help[0] ? conf.help : "help_eng.html");
  FILE* in = fopen(source.c_str(), "rb");
  if (!in) return;
  std::string page;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, in)) > 0) page.append(buffer, got);
  fclose(in);

  // The viewer reads the page after xdg-open has returned, so the page stays until the
  // next help request or the exit.
  remove_help_page();
  // mkdtemp replaces the X characters in place, so the name must be a writable array.
  char dir[] = "/tmp/velmor-help-XXXXXX";
  if (!mkdtemp(dir)) return;
  // Recorded before the page is written, so that remove_help_page can delete the directory if
  // writing fails.
  help_dir = dir;
  help_file = help_dir + "/vt_help.htm";
  const DisplayMode& mode = host.display->mode();
  // The page is given the scaled picture size less 20 pixels: a width of 320 at scale 2 yields
  // 620.
  std::string text = substitute_help_tokens(page, mode.width * mode.scale - 20,
                                            mode.height * mode.scale - 20);
  std::string error;
  if (!write_file_atomic(help_file, text.data(), text.size(), error)) {
    report_save_failure(help_file, error);
    remove_help_page();
    return;
  }
  std::string address = "file://" + help_file;
  if (anchor) address += std::string("#") + anchor;
  if (!open_in_viewer(address))
    host.dialogs->message_box("", "Install xdg-utils (xdg-open) to view help", MSG_OK_ONLY,
                              MSG_ICON_ERROR, MSG_OK);
}
