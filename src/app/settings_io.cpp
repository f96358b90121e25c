// The settings pages of the machine's outside: INPUT, TAPE and Beta128.
#include <algorithm>
#include <cstdio>

#include "app/file_dialogs.h"
#include "app/input.h"
#include "app/settings_ui.h"
#include "config/limits.h"
#include "config/load.h"
#include "host/serial.h"
#include "media/disk.h"
#include "media/disk_files.h"
#include "media/tape.h"

namespace settings_ui {

namespace {

struct KeyLayout {
  std::string section_name;  // after "ZX.KEYS."
  std::string title;         // its "Name" key, or the section's name
};

std::vector<KeyLayout> key_layouts() {
  std::vector<KeyLayout> out;
  for (const IniSection& s : config_ini.sections) {
    // The prefix is 8 characters long, so substr(8) in the loop leaves just what follows it:
    // "ZX.KEYS.foo" gives "foo". Other sections of the configuration are passed over.
    if (!istarts_with(s.name, "ZX.KEYS.")) continue;
    std::string name = s.name.substr(8);
    // The fallback title is the full section name, prefix included, so a layout without a "Name"
    // key shows as "ZX.KEYS.foo".
    out.push_back({name, ini_string(config_ini, s.name, "Name", s.name)});
  }
  return out;
}

// The caller must pass n below tape.blocks.size(); the index is not checked here.
std::string tape_line(size_t n) {
  const TapeBlock& b = tape.blocks[n];
  char text[TAPE_DESC_CHARS + 40];
  // The duration is in T-states. Integer division drops the fraction of a second, so 125.9 seconds
  // is shown as 2:05.
  unsigned seconds = unsigned(b.duration / (TAPE_T_PER_MS * 1000));
  bool current = n == tape.current_block;
  // The description is both padded and cut to 60 characters, so the times line up in a column. The
  // current block is marked "> " while the tape plays and "* " while it is stopped; the others get
  // two spaces of the same width.
  snprintf(text, sizeof text, "%s%3u  %-60.60s %u:%02u", current ? (tape.playing ? "> " : "* ") : "  ",
           unsigned(n), b.description, seconds / 60, seconds % 60);
  return text;
}

}  // namespace

// Values are read from the working copy when the page is built, while the handlers keep references
// into it and write there later. The sheet must therefore outlive the controls returned.
std::vector<UiControl> input_page(SettingsSheet& s) {
  EmulatorConfig& c = s.copy;
  std::vector<UiControl> out;
  // For each coded control the option texts and the codes are parallel lists: option i stores code
  // i, so both must be changed together.
  out.push_back(coded("mouse", c.mouse, {"none", "kempston", "AY"}, {MOUSE_NONE, MOUSE_KEMPSTON, MOUSE_AY},
                      "[INPUT] Mouse", true));
  out.push_back(coded("wheel", c.wheel, {"none", "keyboard", "kempston"},
                      {WHEEL_NONE, WHEEL_KEYBOARD, WHEEL_KEMPSTON}, "[INPUT] Wheel", true));
  out.push_back(slider("Cursor Speed", c.mouse_scale, -MOUSE_SCALE_MAX, MOUSE_SCALE_MAX, "[INPUT] MouseScale"));
  out.push_back(check("Swap mouse buttons", c.swap_mouse, "[INPUT] SwapMouse"));
  out.push_back(ui_same_line(check("Kempston on mouse", c.joy_mouse, "[INPUT] JoyMouse")));
  out.push_back(check("Kempston Joystick", c.k_joystick, "[INPUT] KJoystick"));
  out.push_back(ui_same_line(check("Keymatrix effect", c.matrix, "[INPUT] Matrix")));
  out.push_back(check("PC Layout", c.keyb_pc_mode, "[INPUT] KeybPCMode"));
  out.push_back(ui_same_line(check("Alt locks ZX keys", c.alt_lock, "[INPUT] AltLock")));
  out.push_back(check("ATM keyboard controller", c.atm_keyboard, "[INPUT] ATMKBD"));
  out.push_back(ui_separator());
  std::vector<KeyLayout> layouts = key_layouts();
  std::vector<std::string> titles;
  // Stays -1, no option chosen, when the configured layout matches no section.
  int current = -1;
  for (size_t i = 0; i < layouts.size(); i++) {
    titles.push_back(layouts[i].title);
    if (iequals(layouts[i].section_name, c.keyb_layout)) current = int(i);
  }
  // The handler owns a copy of the layouts, so the index it receives still fits the list that was
  // shown, even if the configuration's sections change meanwhile.
  UiControl keys = choice("keys mapping", current, titles, "[INPUT] KeybLayout: a [ZX.KEYS.<name>] section",
                          [&c, layouts](int v) { copy_field(c.keyb_layout, layouts[size_t(v)].section_name); });
  // The text carries the configured name itself, also when no section matched and the value is -1.
  keys.text = c.keyb_layout;
  out.push_back(keys);
  // The remainder keeps the index within the first three layouts: an index of 4 picks layout 1.
  const ZxLayout& layout = zx_layouts[c.zx_key_map_index % 3];
  std::vector<std::string> names;
  int fire = -1;
  for (unsigned k = 0; k < layout.count; k++) {
    names.push_back(layout.keys[k].name);
    if (iequals(layout.keys[k].name, c.fire)) fire = int(k);
  }
  // Unlike its neighbours this box is bound to the running input state, not to the working copy,
  // so a change acts at once.
  UiControl autofire;
  autofire.kind = UI_CHECK;
  autofire.label = "autofire";
  autofire.value = input.autofire;
  autofire.tip = "main.autofire";
  autofire.changed = [](int v, const std::string&) {
    // The toggle takes no target state, so it is called only when the box and the running state
    // differ. Both sides are reduced to true or false first, as either may hold another nonzero
    // value.
    if ((v != 0) != (input.autofire != 0)) toggle_autofire();
  };
  out.push_back(autofire);
  out.push_back(ui_same_line(choice("key", fire, names, "[INPUT] Fire",
                                 [&c, names](int v) { copy_field(c.fire, names[size_t(v)]); })));
  out.push_back(ui_same_line(number("rate", c.fire_rate, "[INPUT] FireRate")));
  out.push_back(ui_label("clipboard pasting delays (frames):"));
  out.push_back(number("Hold", c.hold_delay, "[INPUT] HoldDelay"));
  out.push_back(ui_same_line(number("Release", c.release_delay, "[INPUT] ReleaseDelay")));
  out.push_back(ui_same_line(number("New line", c.newline_delay, "[INPUT] NewlineDelay")));
  // The host's serial ports, and the configured device when it is not among them (a pty).
  std::vector<std::string> ports = serial_ports();
  // Without this a configured device missing from the host's list would match nothing below and be
  // shown as NONE.
  if (c.modem_path[0] && std::find(ports.begin(), ports.end(), c.modem_path) == ports.end())
    ports.push_back(c.modem_path);
  // Inserted after the search above, so that NONE takes index 0 and the devices start at 1; the
  // loop below starts at 1 for the same reason.
  ports.insert(ports.begin(), "NONE");
  int port = 0;
  for (size_t i = 1; i < ports.size(); i++)
    if (ports[i] == c.modem_path) port = int(i);
  out.push_back(choice("modem", port, ports, "[MISC] Modem: COMn is /dev/ttyS(n-1)", [&c, ports](int v) {
    // The port number is cleared for every choice, NONE included, so the path alone carries the
    // setting.
    c.modem_port = 0;
    copy_field(c.modem_path, v ? ports[size_t(v)] : "");
  }));
  return out;
}

std::vector<UiControl> tape_page(SettingsSheet& s) {
  EmulatorConfig& c = s.copy;
  std::vector<UiControl> out;
  if (tape.blocks.empty()) {
    out.push_back(ui_label("No tape is loaded (File, Open: TAP, TZX or CSW)."));
  } else {
    std::vector<std::string> lines;
    for (size_t n = 0; n < tape.blocks.size(); n++) lines.push_back(tape_line(n));
    // The list shows the sheet's own selection, which is separate from tape.current_block. It
    // reaches the tape through settings_leave_page.
    UiControl list = ui_list(tape.playing ? "blocks (> playing)" : "blocks (* the next to play)", lines, s.tape_block, 14);
    list.tip = "the block chosen plays next";
    out.push_back(list);
    out.push_back(ui_button(tape.playing ? "Stop tape" : "Start tape", [] { tape_start_stop(tape_now()); }));
    out.push_back(ui_same_line(ui_button("Play from the block chosen", [&s] {
      // The order matters: a playing tape is stopped first, then the selection is handed to the
      // tape, and only then does playing start, from that block.
      if (tape.playing) tape_stop();
      settings_leave_page(s, PAGE_TAPE);
      tape_start(tape_now());
    }, s.tape_block >= 0)));
    out.push_back(ui_same_line(ui_button("Rewind", [&s] {
      tape_stop();
      tape_rewind();
      // The selection follows the rewind; otherwise leaving the page would select the block chosen
      // earlier and undo it.
      s.tape_block = 0;
    })));
  }
  out.push_back(ui_separator());
  out.push_back(check("Tape autostart", c.tape_auto_start, "[MISC] TapeAutoStart"));
  out.push_back(check("Tape traps (fast loading)", c.tape_traps, "[MISC] TapeTraps"));
  return out;
}

std::vector<UiControl> beta128_page(SettingsSheet& s) {
  EmulatorConfig& c = s.copy;
  std::vector<UiControl> out;
  out.push_back(check("Enable Beta128", c.beta128, "[Beta128] beta128"));
  bool on = c.beta128;
  out.push_back(ui_disabled_unless(on, check("No delays", c.fast, "[Beta128] Fast")));
  out.push_back(ui_disabled_unless(on, ui_same_line(check("Trap tr-dos r/w", c.beta_traps, "[Beta128] Traps"))));
  for (int n = 0; n < 4; n++) {
    // The drives are the live ones: loading, saving and ejecting act at once, while the check
    // boxes on this page edit the working copy.
    const FloppyDrive& d = drives[n];
    out.push_back(ui_separator());
    char text[600];
    snprintf(text, sizeof text, "%c: %s", 'A' + n, has_disk(d) ? (d.file_name[0] ? d.file_name : "(new disk)") : "(empty)");
    out.push_back(ui_label(text));
    if (has_disk(d) && d.changed) out.push_back(ui_same_line(ui_label("unsaved")));
    // A read-only image comes write protected: the copy follows.
    out.push_back(ui_disabled_unless(on, ui_button("Load...", [n, &c] {
      // The dialog opens only if ask_to_save returns true, so the disk in the drive is dealt with
      // before another replaces it.
      if (ask_to_save(n, false)) open_dialog(n);
      c.trdos_wp[n] = conf.trdos_wp[n];
    })));
    out.push_back(ui_disabled_unless(on && has_disk(d), ui_same_line(ui_button("Save...", [n] { save_dialog(n); }))));
    out.push_back(ui_disabled_unless(on && has_disk(d), ui_same_line(ui_button("Remove", [n] { eject_drive(n); }))));
    UiControl wp = ui_same_line(check("Write protected", c.trdos_wp[n], ""));
    // The four boxes share one text, so the drive letter makes each label distinct: "Write
    // protected##B" for the second drive.
    wp.label += std::string("##") + char('A' + n);
    wp.tip = "the controller refuses writes to this drive";
    out.push_back(ui_disabled_unless(on, wp));
  }
  return out;
}

}  // namespace settings_ui

void settings_leave_page(SettingsSheet& s, int page) {
  // A selection of -1 means none, and is tested before the cast to unsigned. The upper bound
  // covers a selection left from a tape with more blocks.
  if (page == PAGE_TAPE && s.tape_block >= 0 && size_t(s.tape_block) < tape.blocks.size())
    tape_select_block(unsigned(s.tape_block));
}
