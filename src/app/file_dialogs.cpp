#include "app/file_dialogs.h"

#include <filesystem>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/paths.h"
#include "config/status.h"
#include "host/file_browser.h"
#include "host/host.h"
#include "media/disk.h"
#include "media/disk_files.h"
#include "media/disk_image.h"
#include "media/fileload.h"

namespace {
// Each file dialog starts where it was last used; both start in DIR.
struct DialogDirs {
  bool set = false;
  std::string open, save;
};
DialogDirs dialog_dirs;

void start_dialog_dirs() {
  if (dialog_dirs.set) return;
  dialog_dirs.open = dialog_dirs.save = browser_start_directory(conf.dir);
  dialog_dirs.set = true;
}
}  // namespace

void set_dialog_folders(const std::string& open, const std::string& save) {
  start_dialog_dirs();
  if (!open.empty()) dialog_dirs.open = browser_start_directory(open);
  if (!save.empty()) dialog_dirs.save = browser_start_directory(save);
}

void dialog_folders(std::string& open, std::string& save) {
  start_dialog_dirs();
  open = dialog_dirs.open;
  save = dialog_dirs.save;
}

namespace {

// The load filters; every pattern list also takes the [ARC] archive extensions.
std::vector<FileFilter> open_filters() {
  std::vector<FileFilter> filters;
  if (conf.beta128) {
    filters.push_back({"all (sna,z80,sp,szx,tap,tzx,csw,trd,scl,fdi,td0,udi,isd,pro,hobeta)",
                       "*.sna;*.z80;*.sp;*.szx;*.tap;*.tzx;*.csw;*.trd;*.scl;*.td0;*.udi;*.fdi;*.isd;*.pro;*.$?;*.!?"});
    for (char drive : {'B', 'C', 'D'})
      filters.push_back({std::string("Disk ") + drive + " (trd,scl,fdi,td0,udi,isd,pro,hobeta)",
                         "*.trd;*.scl;*.fdi;*.udi;*.td0;*.isd;*.pro;*.$?"});
  } else {
    filters.push_back({"ZX files (sna,z80,sp,szx,tap,tzx,csw)", "*.sna;*.z80;*.sp;*.szx;*.tap;*.tzx;*.csw"});
  }
  // After the drive filters, whose place picks the drive.
  filters.push_back({"Snapshots (sna,z80,sp,szx)", "*.sna;*.z80;*.sp;*.szx"});
  filters.push_back({"Tapes (tap,tzx,csw)", "*.tap;*.tzx;*.csw"});
  filters.push_back({"All files", "*"});
  for (const std::string& entry : conf.arc_unpackers) {
    size_t eq = entry.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    for (FileFilter& f : filters) f.patterns += ";*." + entry.substr(0, eq);
  }
  return filters;
}

// The TR-DOS catalogue of the selected image: name, type and sectors of each file.
std::vector<std::vector<std::string>> catalogue_rows(const std::string& path, const bool options[2]) {
  std::vector<std::vector<std::string>> rows;
  for (const PreviewEntry& e : disk_preview(path, options[0], options[1]))
    rows.push_back({e.name, std::string(1, e.type), std::to_string(e.sectors)});
  return rows;
}
const FilePreview catalogue_preview = {
    {"BASIC only", "Show Erased"}, {"Filename", "Ext", "Size"}, {80, 40, 50}, catalogue_rows};

// What a save filter writes: a snapshot (drive -1) or a drive's disk in a format.
struct SaveTarget {
  int drive;
  FileType type;
};
// The formats a disk is offered in, TRD first (an SCL holds the files alone).
constexpr FileType disk_formats[] = {FT_TRD, FT_FDI, FT_TD0, FT_UDI, FT_ISD, FT_PRO, FT_SCL};
}  // namespace

void open_dialog(int filter_index) {
  start_dialog_dirs();
  FileDialogRequest request;
  request.title = "Load Snapshot / Disk / Tape";
  request.directory = dialog_dirs.open;
  request.filters = open_filters();
  request.filter_index = filter_index;
  if (conf.beta128) request.preview = &catalogue_preview;
  std::string path = host.dialogs->open_file(request);
  if (path.empty()) return;
  dialog_dirs.open = browser_parent(path);
  current_drive = conf.beta128 && request.filter_index < 4 ? request.filter_index : conf.default_drive;
  if (!load_file(path.c_str())) {
    std::string text = path + ": " + load_error;
    set_status(("can't load " + display_path(path) + ": " + load_error).c_str());
    host.dialogs->message_box("loading error", text.c_str(), MSG_OK_ONLY, MSG_ICON_ERROR, MSG_OK);
  }
}

void save_dialog(int drive) {
  start_dialog_dirs();
  FileDialogRequest request;
  request.title = "Save Snapshot / Disk / Tape as";
  request.directory = dialog_dirs.save;
  std::vector<SaveTarget> targets;
  if (drive < 0) {
    request.filters.push_back({"ZX-Spectrum 128K snapshot (SNA)", "*.sna"});
    targets.push_back({-1, FT_SNA128});
    request.filters.push_back({"Z80 snapshot (Z80)", "*.z80"});
    targets.push_back({-1, FT_Z80});
    request.filters.push_back({"SZX snapshot (SZX)", "*.szx"});
    targets.push_back({-1, FT_SZX});
  }
  for (int k = drive < 0 ? 0 : drive; k <= (drive < 0 ? 3 : drive); k++) {
    if (!conf.beta128 || !has_disk(drives[k])) continue;
    for (FileType type : disk_formats) {
      std::string name = disk_format_name(type), ext = name;
      for (char& c : ext) c = char(c | 0x20);
      if (k == drive && type == drives[k].format) request.filter_index = int(targets.size());
      request.filters.push_back({std::string("Disk ") + char('A' + k) + " (" + name + ")", "*." + ext});
      targets.push_back({k, type});
    }
  }
  if (targets.empty()) return;
  // The file loaded last proposes the name of a snapshot.
  if (drive >= 0) request.name = disk_save_name(drive);
  else if (!last_loaded_file.empty()) request.name = std::filesystem::path(last_loaded_file).stem().string() + ".sna";
  for (;;) {
    std::string path = host.dialogs->save_file(request);
    if (path.empty()) return;
    dialog_dirs.save = browser_parent(path);
    const SaveTarget& target = targets[size_t(request.filter_index)];
    if (target.drive < 0) {
      save_snapshot_file(path.c_str(), target.type == FT_Z80 ? ".z80" : target.type == FT_SZX ? ".szx" : ".sna");
      return;
    }
    bool declined;
    if (save_disk_file(target.drive, target.type, path.c_str(), declined) || !declined) return;
    request.name = path;  // "File exists. Overwrite ?" answered No: the dialog again
  }
}

static bool disks_asked;  // by the exit action, so the exit path does not ask again

int ask_disks_before_exit() {
  if (!ask_to_save_all(false)) return 0;
  disks_asked = true;
  return 1;
}

void ask_disks_at_exit() {
  if (!disks_asked) ask_to_save_all(true);
  disks_asked = true;
}

void plug_file_dialogs() {
  disk_save_dialog = save_dialog;
  // A disk saved under another name: the title and the recent files follow it.
  disk_title = [](const char* path) {
    last_loaded_file = path;
    files_loaded++;
  };
}
