/*
 * Guards changed disks against being lost and saves them through the host's file dialog. Removing
 * a disk asks first, and the answer may lead into the save dialog; the disk is ejected only when
 * that chain returns 1.
 */
#include "app/disk_dialogs.h"

#include <cstdio>
#include <string>
#include <vector>

#include "config/paths.h"
#include "core/status.h"
#include "host/atomic_file.h"
#include "host/file_browser.h"
#include "host/host.h"
#include "media/disk.h"
#include "media/disk_image.h"

int ask_save_changed_disk(int drive) {
  FloppyDrive& d = drives[drive];
  // An empty drive or an unchanged disk needs no question, so the caller may go on.
  if (!has_disk(d) || !d.changed) return 1;
  char text[64];
  snprintf(text, sizeof text, "Disk %c: changed. Save ?", 'A' + drive);
  switch (host.dialogs->message_box("Save disk", text, MSG_YES_NO_CANCEL, MSG_ICON_QUESTION, MSG_YES)) {
    // A cancelled or failed save returns 0, so the disk then stays in the drive.
    case MSG_YES: return save_disk_dialog(drive);
    case MSG_NO: return 1;
    default: return 0;
  }
}

int save_disk_dialog(int drive) {
  FloppyDrive& d = drives[drive];
  if (!has_disk(d)) return 0;
  static const FileType formats[] = {FT_TRD, FT_SCL, FT_FDI, FT_TD0, FT_UDI, FT_ISD, FT_PRO};
  FileDialogRequest request;
  char title[48];
  snprintf(title, sizeof title, "Save disk %c as", 'A' + drive);
  request.title = title;
  std::string own = d.file_name;
  request.directory = own.empty() ? write_dir : browser_parent(own);
  // A disk without a file name gets one from its drive: drive 1 suggests "diskb.trd".
  request.name = own.empty() ? std::string("disk") + char('a' + drive) + ".trd"
                             : own.substr(own.find_last_of('/') + 1);
  for (FileType f : formats) {
    std::string name = disk_format_name(f);
    std::string ext = name;
    for (char& ch : ext) ch = char(tolower((unsigned char)ch));
    request.filters.push_back({name + " disk image (*." + ext + ")", "*." + ext});
    // Filters are added in the order of formats, so filter_index also indexes that array below.
    if (disk_format_of_name(request.name) == f) request.filter_index = int(request.filters.size()) - 1;
  }
  std::string path = host.dialogs->save_file(request);
  if (path.empty()) return 0;
  FileType type = disk_format_of_name(path);
  if (!disk_format_writable(type)) {
    type = formats[request.filter_index];
    std::string name = disk_format_name(type);
    for (char& ch : name) ch = char(tolower((unsigned char)ch));
    path += "." + name;
  }
  std::vector<uint8_t> bytes;
  std::string message;
  std::string status;
  // The image is built in memory first, so a failed conversion never touches the file.
  if (!write_disk_image(d, type, bytes, message)) {
    status = "disk not saved: " + message;
  } else if (!write_file_atomic(path, bytes.data(), bytes.size(), message)) {
    status = "disk not saved: " + display_path(path) + ": " + message;
  } else {
    // Cleared only after the file is written; a failed save leaves the disk marked as changed.
    d.changed = 0;
    snprintf(d.file_name, sizeof d.file_name, "%s", path.c_str());
    set_status(("saved " + display_path(path)).c_str());
    return 1;
  }
  set_status(status.c_str());
  return 0;
}

void remove_disk(int drive) {
  if (ask_save_changed_disk(drive)) eject_disk(drives[drive]);
}
