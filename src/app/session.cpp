/*
 * Carries the recent files, dialog folders and window place from one run to the next through the
 * INI file, and keeps the window title up to date. session_start reads the saved values,
 * session_frame watches the load counter and the machine settings, and session_save writes
 * everything back as a list of keys. The recent list has the newest file first and holds no path
 * twice.
 */
#include "app/session.h"

#include <algorithm>
#include <filesystem>

#include "app/file_dialogs.h"
#include "config/config.h"
#include "config/load.h"
#include "config/save.h"
#include "core/machine.h"
#include "host/console.h"
#include "host/host.h"
#include "media/fileload.h"

std::vector<std::string> recent_files;

namespace {

// The models as their users call them, in MemoryModel order.
const char* const model_titles[N_MEMORY_MODELS] = {
    "Pentagon",    "Scorpion",    "Scorpion PROF ROM", "Profi", "ATM-Turbo 4.50",
    "ATM-Turbo 2+", "ATM-Turbo 3", "KAY",               "ZX Spectrum +3", "Quorum",
};

unsigned loads_seen;
std::string title_shown;
// These start values match no real model or RAM size, so the first session_frame builds the title.
uint32_t title_model = ~0u, title_ram = ~0u;
unsigned title_loads = ~0u;

std::string recent_key(unsigned n) { return "Recent" + std::to_string(n + 1); }

// Removing the path first means a file loaded again moves to the front instead of appearing twice.
// `path` must not refer to an element of `recent_files`, because the erase would change it.
void remember(const std::string& path) {
  recent_files.erase(std::remove(recent_files.begin(), recent_files.end(), path), recent_files.end());
  recent_files.insert(recent_files.begin(), path);
  if (recent_files.size() > RECENT_FILES) recent_files.resize(RECENT_FILES);
}

}  // namespace

std::string window_title() {
  std::string title = "VelmorTrisko \u2014 ";
  // The modulo keeps the index inside the table for any model number.
  title += model_titles[conf.memory_model % N_MEMORY_MODELS];
  title += " " + std::to_string(conf.ram_size);
  if (!last_loaded_file.empty())
    title += " \u2014 " + std::filesystem::path(last_loaded_file).filename().string();
  return title;
}

void session_start() {
  recent_files.clear();
  for (unsigned n = 0; n < RECENT_FILES; n++) {
    std::string path = ini_string(config_ini, "SESSION", recent_key(n));
    // Empty and repeated entries are skipped, so gaps close up: with only Recent1 and Recent3 set,
    // they become entries 0 and 1.
    if (!path.empty() && std::find(recent_files.begin(), recent_files.end(), path) == recent_files.end())
      recent_files.push_back(path);
  }
  // A folder that is gone leaves the dialog where "DIR" puts it.
  auto folder = [](const char* key) {
    std::string dir = ini_string(config_ini, "SESSION", key);
    std::error_code ec;
    // With `ec` given, a path that can't be examined counts as gone instead of throwing.
    return std::filesystem::is_directory(dir, ec) ? dir : std::string();
  };
  set_dialog_folders(folder("OpenDir"), folder("SaveDir"));
  // The lines themselves are looked up because 0 is a valid coordinate and can't also mean "not
  // set"; the window moves only when both have a value.
  const IniLine* x = ini_find(config_ini, "SESSION", "WindowX");
  const IniLine* y = ini_find(config_ini, "SESSION", "WindowY");
  if (x && y && !x->value.empty() && !y->value.empty())
    host.display->move_window(ini_int(config_ini, "SESSION", "WindowX", 0),
                              ini_int(config_ini, "SESSION", "WindowY", 0));
  // The counter is taken over here and the file already loaded is added below, so the first
  // session_frame does not handle it again.
  loads_seen = files_loaded;
  if (!last_loaded_file.empty()) remember(last_loaded_file);
}

void session_frame() {
  // The counter is compared, not the path, so loading the same file again also moves it to the
  // front.
  if (files_loaded != loads_seen) {
    loads_seen = files_loaded;
    remember(last_loaded_file);
  }
  if (conf.memory_model == title_model && conf.ram_size == title_ram && files_loaded == title_loads) return;
  title_model = conf.memory_model;
  title_ram = conf.ram_size;
  title_loads = files_loaded;
  std::string title = window_title();
  // A repeated load changes the counter but not the text, and the window is then left alone.
  if (title == title_shown) return;
  title_shown = title;
  host.display->set_title(title.c_str());
}

void session_save() {
  if (config_path.empty()) return;
  std::vector<KeyText> keys;
  for (const KeyText& k : config_key_texts(conf))
    if (k.section == "VIDEO" && (k.key == "winscale" || k.key == "FullScr")) keys.push_back(k);
  // Every slot is written, the unused ones as empty text, so that entries of an earlier, longer
  // list do not come back at the next start.
  for (unsigned n = 0; n < RECENT_FILES; n++)
    keys.push_back({"SESSION", recent_key(n), n < recent_files.size() ? recent_files[n] : "", 0, VALUE_TEXT});
  std::string open, save;
  dialog_folders(open, save);
  keys.push_back({"SESSION", "OpenDir", open, 0, VALUE_TEXT});
  keys.push_back({"SESSION", "SaveDir", save, 0, VALUE_TEXT});
  int x, y;
  if (host.display->window_position(x, y)) {
    keys.push_back({"SESSION", "WindowX", std::to_string(x), 0, VALUE_NUMBER});
    keys.push_back({"SESSION", "WindowY", std::to_string(y), 0, VALUE_NUMBER});
  }
  std::string error;
  if (!save_config_changes(config_path, keys, error))
    con_warning("warning: can't keep the session in %s: %s\n", config_path.c_str(), error.c_str());
}
