// The sheet's life: the working copy, the checks, OK / Apply / Cancel and running it.
#include "app/settings.h"

#include <cstdio>

#include "app/actions.h"
#include "app/apply_config.h"
#include "app/input.h"
#include "app/settings_ui.h"
#include "app/sound_output.h"
#include "config/limits.h"
#include "config/load.h"
#include "config/paths.h"
#include "config/save.h"
#include "config/status.h"
#include "core/memory.h"
#include "host/host.h"
#include "media/tape.h"
#include "video/filters.h"

// Indexed by SettingsPage, so the order must follow the enum. A page added there without a name
// here would compile and leave a null pointer.
const char* const settings_page_names[PAGE_COUNT] = {
    "MEMORY", "VIDEO", "ULA", "HDD", "EFF7", "AY", "SOUND", "INPUT", "TAPE", "Beta128", "LEDS"};

int settings_last_page = PAGE_MEMORY;

// Picks the builder for a page; a number outside the enum gives an empty list.
std::vector<UiControl> settings_controls(SettingsSheet& s, int page) {
  using namespace settings_ui;
  switch (page) {
    case PAGE_MEMORY: return memory_page(s);
    case PAGE_VIDEO: return video_page(s);
    case PAGE_ULA: return ula_page(s);
    case PAGE_HDD: return hdd_page(s);
    case PAGE_EFF7: return eff7_page(s);
    case PAGE_AY: return ay_page(s);
    case PAGE_SOUND: return sound_page(s);
    case PAGE_INPUT: return input_page(s);
    case PAGE_TAPE: return tape_page(s);
    case PAGE_BETA128: return beta128_page(s);
    case PAGE_LEDS: return leds_page(s);
  }
  return {};
}

// Assigning a fresh sheet first clears the message, the flags and the page state left from an
// earlier use.
void settings_open(SettingsSheet& s) {
  s = SettingsSheet{};
  s.copy = conf;
  s.tape_block = tape.blocks.empty() ? -1 : int(tape.current_block);
}

std::string settings_check(const EmulatorConfig& c) {
  char text[160];
  struct Range {
    const char* what;
    int64_t value, low, high;
  } ranges[] = {
      {"t-states per int", c.frame_tstates, 2000, FRAME_TSTATES_MAX},
      {"start of paper", c.paper, 0, FRAME_TSTATES_MAX},
      {"t-states per line", c.line, 128, LINE_TSTATES_MAX},
      {"int fq", c.int_rate, INT_RATE_MIN, INT_RATE_MAX},
      {"int len", c.int_length, 0, INT_LENGTH_MAX},
      {"Chip Clock Speed", c.ay_fq, 100000, 10000000},
      {"Cursor Speed", c.mouse_scale, -MOUSE_SCALE_MAX, MOUSE_SCALE_MAX},
  };
  // The cast to int32_t turns a negative entry held in an unsigned field back into its sign:
  // 4294967291 is tested as -5, fails the lower bound and is refused.
  for (const Range& r : ranges)
    if (int32_t(r.value) < r.low || int32_t(r.value) > r.high) {
      snprintf(text, sizeof text, "%s must be %lld to %lld", r.what, (long long)r.low,
               (long long)r.high);
      return text;
    }
  // The table limits each value alone; this compares two. A paper start of 71680 in a frame of
  // 71680 t-states passes the ranges but is refused here.
  if (c.paper >= c.frame_tstates) return "start of paper must lie inside the frame";
  std::string message;
  for (int n = 0; n < 2; n++)
    if (!hdd_geometry_valid(c.ide[n], n, message)) return message;
  return "";
}

bool settings_commit(SettingsSheet& s) {
  s.message = settings_check(s.copy);
  if (!s.message.empty()) return false;
  // Another filter may bring its own scale: the window starts again at 1x.
  if (find_filter(s.copy.video) != find_filter(conf.video)) s.copy.winscale = 1;
  // The difference has to be taken before `conf` is overwritten, and after the scale was set back,
  // so that the new scale counts as a change too.
  std::vector<KeyText> changes = config_changes(conf, s.copy);
  unsigned parts = apply_parts(changes);
  const EmulatorConfig previous = conf;
  // apply_config_parts is handed no configuration, so the new values must be in `conf` before the
  // call. If it fails, the old values go back and the same parts are set up once more; the first
  // error is the one shown, and `s.copy` keeps the edits for another try.
  conf = s.copy;
  std::string error;
  if (!apply_config_parts(parts & APPLY_ALL, error)) {
    s.message = error;
    conf = previous;
    std::string again;
    apply_config_parts(parts & APPLY_ALL, again);
    return false;
  }
  s.applied = true;
  s.reapplied = parts;
  s.model_changed = parts & APPLY_RESET;
  // The reset waits until the parts have been set up, so the machine starts with the new
  // configuration.
  if (s.model_changed) reset_to(ResetTarget(conf.reset_target));
  std::string saved;
  if (changes.empty()) {
    saved = "settings unchanged";
  } else if (save_config_changes(config_path, changes, error)) {
    saved = "settings saved to " + display_path(config_path);
  } else {
    saved = "settings applied, not saved: " + display_path(config_path) + ": " + error;
  }
  if (!s.model_changed) set_status(saved.c_str());
  // The set-up may have corrected values (a RAM size the model lacks): the pages show them.
  s.copy = conf;
  return true;
}

void run_settings_sheet(int page) {
  SettingsSheet s;
  settings_open(s);
  FormSheet form;
  form.title = "Emulation Settings";
  form.pages.assign(settings_page_names, settings_page_names + PAGE_COUNT);
  form.page = page >= 0 ? page : settings_last_page;
  form.buttons = {"OK", "Cancel", "Apply"};
  form.escape_button = 1;
  form.enter_button = 0;
  // Each frame: the shown page's controls from the working copy.
  form.controls = [&s](int p) { return settings_controls(s, p); };
  // Another tab was chosen.
  form.page_changed = [&s](int from, int) {
    settings_leave_page(s, from);
    s.message.clear();
  };
  // OK, Cancel or Apply; the sheet ends on Cancel and on an accepted OK.
  form.pressed = [&s, &form](int button) {
    // Buttons are numbered by their place in `form.buttons`: 0 OK, 1 Cancel, 2 Apply. Cancel
    // returns before settings_leave_page, so a tape block chosen on the page still open is dropped
    // as well.
    if (button == 1) return true;
    settings_leave_page(s, form.page);
    // The commit stands first in the condition so that it runs for Apply too. Apply then gives
    // false and the sheet stays open, as it does after a refused OK.
    return settings_commit(s) && button == 0;
  };
  form.message = [&s] { return s.message; };
  sound_output_stop();
  host.dialogs->form_sheet(form);
  // Read back from the form, since the user may have moved to another tab than the one it opened
  // at.
  settings_last_page = form.page;
  flush_input();
  sound_output_restart();
}
