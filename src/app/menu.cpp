/*
 * Builds the menu bar as a flat list of items, shows it and runs what the user picks. MenuBuilder
 * tags each item with the menu and group set at that moment; menu_commands() rebuilds the list at
 * each opening, so check marks and disabled items reflect the state at that time. run_menu_bar()
 * hands the bare items to the host dialog and uses the returned index to find the closure in the
 * same list. Choices of model, filter and card go through change_settings(). check_menu_edge()
 * shares menu_armed with run_menu_bar(), so that one visit to the top edge opens the bar once.
 */
#include "app/menu.h"

#include <cstring>
#include <functional>

#include "app/display.h"
#include "app/file_dialogs.h"
#include "app/session.h"
#include "app/settings.h"
#include "app/sound_output.h"
#include "config/config.h"
#include "config/ini.h"
#include "config/paths.h"
#include "config/status.h"
#include "core/memory.h"
#include "host/file_browser.h"
#include "host/host.h"
#include "media/fileload.h"
#include "media/tape.h"
#include "sound/recorder.h"
#include "video/capture.h"
#include "video/filters.h"

namespace {

// Key names as the menu shows them; others as the configuration writes them.
const struct {
  const char* name;
  const char* shown;
} key_words[] = {
    {"ALT", "Alt"},       {"CONTROL", "Ctrl"}, {"SHIFT", "Shift"}, {"ENTER", "Enter"},
    {"ESC", "Esc"},       {"SCLOCK", "Scroll Lock"}, {"PAUSE", "Pause"}, {"INS", "Ins"},
    {"GRMUL", "Keypad *"}, {"GRADD", "Keypad +"}, {"GRSUB", "Keypad -"}, {"BACK", "Backspace"},
};

// Another machine, filter or SD card through the settings' own path: checked, set up,
// written back.
void change_settings(const std::function<void(EmulatorConfig&)>& edit) {
  // The edit touches the sheet's copy; a refused commit reports its reason in the status line.
  SettingsSheet s;
  settings_open(s);
  edit(s.copy);
  if (!settings_commit(s)) set_status(("not changed: " + s.message).c_str());
}

void set_model(EmulatorConfig& c, unsigned model) {
  const MemoryModelInfo& m = memory_models[model];
  c.memory_model = model;
  // ram_sizes is a bit set of the sizes the model allows, so the current size is kept where it
  // fits: 128 tested against 128 | 512 stays, while against 512 alone it gives 0 and the default
  // is taken.
  if (!(c.ram_size & m.ram_sizes)) c.ram_size = m.default_ram;
}

void set_filter(EmulatorConfig& c, unsigned filter) { copy_field(c.video, video_filters[filter].key); }

// The Z-Controller's card: the image chosen goes in at once, with the interface switched on.
void choose_sd_image() {
  FileDialogRequest request;
  request.title = "SD card image";
  request.directory = conf.zc_sdcard[0] ? browser_parent(conf.zc_sdcard) : config_base_dir;
  request.filters = {{"SD card images (IMG, BIN)", "*.img;*.bin"}, {"All files", "*"}};
  std::string path = host.dialogs->open_file(request);
  if (path.empty()) return;
  change_settings([&](EmulatorConfig& c) {
    c.zc = 1;
    copy_field(c.zc_sdcard, path);
  });
}

void about() {
  std::string text = std::string("VelmorTrisko ") + VELMOR_VERSION +
                     "\nAn emulator of the ZX Spectrum and the machines built on it.";
  host.dialogs->message_box("About", text.c_str(), MSG_OK_ONLY, MSG_ICON_INFORMATION, MSG_OK);
}

// Builds the bar: each add() one item; `group` puts items into a submenu.
struct MenuBuilder {
  const ActionEntry* actions;
  std::vector<MenuCommand> items;
  // Both stay in force for the items that follow, so `group` must be cleared before an item that
  // belongs in the menu itself.
  std::string menu, group;

  void add(const std::string& label, std::function<void()> run, bool checked = false, bool enabled = true,
           const std::string& shortcut = "") {
    items.push_back({{menu, label, shortcut, group, checked, enabled}, std::move(run)});
  }
  // An action of the emulator, with its binding shown.
  void act(const std::string& label, const char* name, bool checked = false, bool enabled = true) {
    const ActionEntry* e = find_action(actions, name);
    // An action missing from the table is left out of the menu without a message.
    if (!e) return;
    add(label, e->handler, checked, enabled, hotkey_text(*e));
  }
  void separator() { items.push_back({{menu, "", "", group, false, true}, nullptr}); }
};

bool menu_armed = true;  // the pointer left the top edge since the bar last opened

}  // namespace

std::string hotkey_text(const ActionEntry& e) {
  std::string text;
  for (uint16_t code : e.keys) {
    if (!code) continue;
    const char* name = key_name_by_code(code);
    if (!name) return "";  // unbound: codes no key has
    for (const auto& w : key_words)
      if (!strcmp(w.name, name)) name = w.shown;
    text += (text.empty() ? "" : "+") + std::string(name);
  }
  return text;
}

std::vector<MenuCommand> menu_commands(const ActionEntry* actions) {
  MenuBuilder m{actions};
  m.menu = "File";
  m.act("Open...", "main.load");
  m.act("Save...", "main.save");
  m.group = "Recent files";
  // The closure below holds its own copy of the path, so it does not depend on recent_files
  // staying unchanged until it runs.
  for (const std::string& path : recent_files)
    m.add(path, [path] {
      current_drive = conf.default_drive;
      if (load_file(path.c_str())) set_status(("loaded " + display_path(path)).c_str());
      else set_status(("can't load " + display_path(path) + ": " + load_error).c_str());
    });
  // A disabled placeholder keeps the submenu from being empty.
  if (recent_files.empty()) m.add("(none yet)", nullptr, false, false);
  m.group = "Quick save";
  for (const char* n : {"1", "2", "3"}) m.act(std::string("slot ") + n, (std::string("main.qsave") + n).c_str());
  m.group = "Quick load";
  for (const char* n : {"1", "2", "3"}) m.act(std::string("slot ") + n, (std::string("main.qload") + n).c_str());
  // Without this the separator would land inside "Quick load".
  m.group.clear();
  m.separator();
  m.act("Screenshot", "main.screenshot");
  m.act("Video capture", "main.savevideo", video_capture_running());
  m.act("Sound recording...", "main.savesound", sound_recording_mode() != REC_OFF);
  m.separator();
  m.act("Paste text", "main.pastetext");
  m.act("Exit", "main.exit");

  m.menu = "Machine";
  m.act("Reset", "main.reset");
  m.group = "Reset to";
  m.act("BASIC 128", "main.reset128");
  m.act("BASIC 48", "main.resetbasic");
  m.act("BASIC 48, 128K locked", "main.reset48");
  m.act("TR-DOS", "main.resetdos", false, conf.beta128);
  m.act("service ROM", "main.resetsys", false, service_rom_loaded);
  m.act("cache", "main.resetcache", false, conf.cache_size != 0);
  m.group.clear();
  m.act("NMI", "main.nmi");
  m.act("NMI to TR-DOS", "main.nmidos");
  m.act("NMI to cache", "main.nmicache");
  m.act("Rewind", "main.rewind");
  m.separator();
  m.act("Pause", "main.pause");
  m.act("Maximum speed", "main.maxspeed", !conf.sound_enabled);
  m.group = "Model";
  // The index is captured by value, as the closure runs after the loop has ended.
  for (unsigned k = 0; k < N_MEMORY_MODELS; k++)
    m.add(memory_models[k].name, [k] { change_settings([k](EmulatorConfig& c) { set_model(c, k); }); },
          conf.memory_model == k);
  m.group.clear();

  m.menu = "Drives and tape";
  m.act("Start or stop the tape", "main.starttape", tape.playing, !tape.blocks.empty());
  m.act("Tape browser...", "main.tapebrowser");
  m.separator();
  for (int d = 0; d < 4; d++)
    m.add(std::string("Load into drive ") + char('A' + d) + "...", [d] { open_dialog(d); }, false, conf.beta128);
  m.add("Disk drives...", [] { run_settings_sheet(PAGE_BETA128); });
  m.separator();
  m.add("SD card image...", choose_sd_image);
  // Only the path is emptied; the interface stays switched on.
  m.add("Remove SD card", [] { change_settings([](EmulatorConfig& c) { c.zc_sdcard[0] = 0; }); }, false,
        conf.zc && conf.zc_sdcard[0]);

  m.menu = "View";
  m.group = "Window scale";
  // Sizes 3 and 4 show no hotkey. The actions for 1 and 2 must exist in the table, since the
  // lookup's result is used directly.
  for (int n = 1; n <= 4; n++)
    m.add(std::to_string(n) + "x", [n] { scale_window(n); }, !conf.full_scr && conf.winscale == unsigned(n),
          !conf.full_scr, n == 1 ? hotkey_text(*find_action(actions, "main.size1"))
                 : n == 2 ? hotkey_text(*find_action(actions, "main.size2")) : "");
  m.act("maximised", "main.sizem", false, !conf.full_scr);
  m.group.clear();
  m.act("Full screen", "main.fullscreen", conf.full_scr);
  m.group = "Filter";
  unsigned current = find_filter(conf.video);
  // A hidden filter is still listed while it is the current one, so the check mark has an item to
  // stand on.
  for (unsigned f = 0; f < N_FILTERS; f++)
    if (!filter_hidden[f] || f == current)
      m.add(video_filters[f].name, [f] { change_settings([f](EmulatorConfig& c) { set_filter(c, f); }); },
            f == current);
  m.group.clear();
  m.act("Render driver...", "main.selectdriver");
  m.act("Indicators", "main.leds", conf.leds);
  m.act("Lock mouse", "main.lockmouse", host.display->mouse_locked());

  m.menu = "Tools";
  m.act("Monitor", "main.monitor");
  m.act("Memory search...", "main.memsearch");
  m.act("POKEs...", "main.pokedialog");
  m.separator();
  m.act("Autofire", "main.autofire", input.autofire);
  m.act("Sticky keys", "main.keystick", input.mode == INPUT_STICKY);
  m.act("ATM keyboard", "main.xtkbd", conf.atm_keyboard);
  m.act("Save all", "main.saveall");
  m.separator();
  m.act("Settings...", "main.settings");

  m.menu = "Help";
  m.act("Keys and help", "main.help");
  m.add("About", about);
  return m.items;
}

// `items` follows the order of `commands`, which lets the returned index serve both. Sound is
// stopped while the bar holds the loop, and input is flushed so that the keys used in the menu do
// not carry over into the emulation.
void run_menu_bar(const ActionEntry* actions, UiMenuOpen how) {
  std::vector<MenuCommand> commands = menu_commands(actions);
  std::vector<UiMenuItem> items;
  for (const MenuCommand& c : commands) items.push_back(c.item);
  sound_output_stop();
  int chosen = host.dialogs->menu_bar(items, how);
  flush_input();
  sound_output_restart();
  // Disarmed before the item runs, so that a pointer still at the edge does not open the bar
  // again.
  menu_armed = false;
  // An index outside the list, or an item without a closure, does nothing.
  if (chosen >= 0 && size_t(chosen) < commands.size() && commands[size_t(chosen)].run)
    commands[size_t(chosen)].run();
}

// The gap between the two limits prevents repeated opening: the bar opens at 0 or 1 and is armed
// again past 8. After a visit at 0, moving to 6 and back does nothing, while moving to 9 and back
// opens it.
void check_menu_edge(const ActionEntry* actions) {
  int y = input.pointer_y;
  if (y > 8) menu_armed = true;
  if (y < 0 || y > 8) return;
  // A captured pointer belongs to the emulated mouse.
  if (y <= 1 && menu_armed && !host.display->mouse_locked() && host.display->active())
    run_menu_bar(actions, MENU_BY_POINTER);
}
