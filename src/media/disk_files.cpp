/*
 * Moves disk images between files and the four drives, asking the user wherever a disk or a file
 * could be lost. Loading picks a drive, offers to save what is in it, decodes the image already
 * held in the load buffer and then names the drive. Saving encodes the disk in memory and replaces
 * the file in one step. The two meet in the drive's `changed` flag: a successful save clears it,
 * and ask_to_save reads it to decide whether the disk may go. A directory preview works on the
 * file alone and touches no drive.
 */
#include "media/disk_files.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "config/config.h"
#include "host/atomic_file.h"
#include "host/console.h"
#include "host/host.h"
#include "media/disk_image.h"
#include "media/disk_trdos.h"

// Both hooks may be null and are tested before each call. Without a save dialog, answering Yes in
// ask_to_save leaves the disk changed and so stops the action.
void (*disk_save_dialog)(int drive);
void (*disk_title)(const char* file_name);

namespace {
char letter(int drive) { return char('A' + drive); }

// The automatic choice: the drive after the highest-lettered one that holds a disk (A when
// none does), but a Hobeta file goes onto that disk.
int automatic_drive(FileType type) {
  int last = -1;
  for (int k = 0; k < 4; k++)
    if (has_disk(drives[k])) last = k;
  if (last < 0) return 0;
  // With disks in A and C the choice is D; with one in D it wraps around to A.
  return type == FT_HOBETA ? last : (last + 1) % 4;
}

// Another drive holding the same file, or -1.
int drive_holding(const char* path, int except) {
  for (int k = 0; k < 4; k++) {
    std::error_code ec;
    // Compares the files themselves, so a link or another spelling of the path is found too. The
    // error code turns a file that can't be examined into "not the same" instead of an exception.
    if (k != except && has_disk(drives[k]) && drives[k].file_name[0] &&
        std::filesystem::equivalent(drives[k].file_name, path, ec))
      return k;
  }
  return -1;
}

void name_drive(FloppyDrive& d, const std::string& path) {
  if (path.size() < sizeof d.file_name) std::strcpy(d.file_name, path.c_str());
  else d.file_name[0] = 0;  // never a cut name that would be saved over another file
  if (disk_title) disk_title(path.c_str());
}

const char* extension_of(FileType type) {
  switch (type) {
    case FT_TRD: return "trd";
    case FT_SCL: return "scl";
    case FT_FDI: return "fdi";
    case FT_TD0: return "td0";
    case FT_UDI: return "udi";
    case FT_ISD: return "isd";
    case FT_PRO: return "pro";
    default: return "";
  }
}
}  // namespace

// Returns 1 when the caller may discard the disk, 0 when it must stop. While closing there is no
// Cancel button, and the default answer is No.
int ask_to_save(int drive, bool closing) {
  if (!drives[drive].changed) return 1;
  char text[32];
  snprintf(text, sizeof text, "Disk %c: changed. Save ?", letter(drive));
  MsgAnswer answer = host.dialogs->message_box("Save disk", text, closing ? MSG_YES_NO : MSG_YES_NO_CANCEL,
                                               MSG_ICON_QUESTION, closing ? MSG_NO : MSG_CANCEL);
  if (answer == MSG_NO) return 1;
  if (answer != MSG_YES) return 0;
  if (disk_save_dialog) disk_save_dialog(drive);
  // The dialog returns nothing, so the flag tells the outcome: a save that failed or was called
  // off leaves it set.
  return !drives[drive].changed;
}

int ask_to_save_all(bool closing) {
  for (int k = 0; k < 4; k++)
    if (!ask_to_save(k, closing)) return 0;
  return 1;
}

// Expects the file's contents in load_buffer and load_size; `path` serves for names and messages.
// A current_drive outside 0-3 asks for the automatic choice, which is then stored there.
int load_disk_file(FileType type, const char* path) {
  int drive = current_drive >= 0 && current_drive < 4 ? current_drive : automatic_drive(type);
  current_drive = drive;
  int other = drive_holding(path, drive);
  if (other >= 0) {
    char text[128];
    snprintf(text, sizeof text, "This disk image is already loaded to drive %c:\nDo you still want to load it to drive %c:?",
             letter(other), letter(drive));
    // Declining returns 1, the same as a finished load, so the result does not prove that the
    // drive holds this file.
    if (host.dialogs->message_box("Warning", text, MSG_YES_NO, MSG_ICON_WARNING, MSG_NO) != MSG_YES) return 1;
  }
  // Has to come before the image is read, since making the new disk ejects the old one.
  if (!ask_to_save(drive, false)) return 0;
  FloppyDrive& d = drives[drive];
  std::string message;
  if (!read_disk_image(d, type, load_buffer, load_size, message)) {
    con_error("%s: %s", path, message.c_str());
    return 0;
  }
  if (!message.empty()) con_warning("%s: %s\n", path, message.c_str());
  // A boot file that can't be added gives at most a warning; the disk stays loaded.
  if (conf.boot[0] && !add_boot_file(d, conf.boot, message) && !message.empty())
    con_warning("%s\n", message.c_str());
  // Comes after the read, because eject_disk, which create_disk calls, empties file_name.
  name_drive(d, path);
  if (access(path, W_OK) != 0) conf.trdos_wp[drive] = 1;
  return 1;
}

int eject_drive(int drive) {
  if (!ask_to_save(drive, false)) return 0;
  eject_disk(drives[drive]);
  return 1;
}

// Returns 1 once the file is written. `declined` separates a refused overwrite from a real error,
// as both return 0.
int save_disk_file(int drive, FileType type, const char* chosen, bool& declined) {
  declined = false;
  std::string path = chosen;
  const char* ext = extension_of(type);
  std::filesystem::path p(path);
  // The type's extension is added, not swapped in: "game.scl" saved as TRD becomes "game.scl.trd",
  // while "game.TRD" is kept. This precedes the existence check, which must see the final name.
  if (strcasecmp(p.extension().c_str(), (std::string(".") + ext).c_str()) != 0) path += std::string(".") + ext;
  FloppyDrive& d = drives[drive];
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    if (host.dialogs->message_box("Save", "File exists. Overwrite ?", MSG_YES_NO, MSG_ICON_QUESTION, MSG_NO) != MSG_YES) {
      declined = true;
      return 0;
    }
    if (access(path.c_str(), W_OK) != 0) {  // a read-only file is not replaced
      con_error("<%s> is read-only", path.c_str());
      host.dialogs->message_box("Save", "Can't open file for writing", MSG_OK_ONLY, MSG_ICON_ERROR, MSG_OK);
      return 0;
    }
  }
  std::vector<uint8_t> bytes;
  std::string error;
  // Encoded before the file is opened, so a disk that the format can't hold leaves an existing
  // file as it was.
  if (!write_disk_image(d, type, bytes, error)) {
    con_error("disk %c: %s", letter(drive), error.c_str());
    host.dialogs->message_box("Save", "write error", MSG_OK_ONLY, MSG_ICON_ERROR, MSG_OK);
    return 0;
  }
  AtomicFile out;
  if (!atomic_open(out, path)) {
    con_error("can't write <%s>: %s", path.c_str(), out.error.c_str());
    host.dialogs->message_box("Save", "Can't open file for writing", MSG_OK_ONLY, MSG_ICON_ERROR, MSG_OK);
    return 0;
  }
  if (!atomic_write(out, bytes.data(), bytes.size()) || !atomic_commit(out)) {
    con_error("can't write <%s>: %s", path.c_str(), out.error.c_str());
    host.dialogs->message_box("Save", "write error", MSG_OK_ONLY, MSG_ICON_ERROR, MSG_OK);
    return 0;
  }
  // Reached only after the commit, so a failed write keeps the disk marked as changed.
  d.changed = 0;
  d.format = uint8_t(type == FT_SCL ? FT_TRD : type);  // an SCL holds the files alone: TRD stays offered first
  name_drive(d, path);
  return 1;
}

std::string disk_save_name(int drive) {
  std::filesystem::path p(drives[drive].file_name);
  std::error_code ec;
  // A bare file name has an empty parent path, which is no directory, and so offers no name
  // either.
  if (p.empty() || !std::filesystem::is_directory(p.parent_path(), ec)) return "";
  // The extension is dropped because save_disk_file adds the one of the type chosen.
  return p.replace_extension().string();
}

std::vector<PreviewEntry> disk_preview(const std::string& path, bool basic_only, bool show_erased) {
  std::vector<PreviewEntry> lines;
  std::string ext = std::filesystem::path(path).extension().string();
  bool trd = !strcasecmp(ext.c_str(), ".trd"), scl = !strcasecmp(ext.c_str(), ".scl");
  if (!trd && !scl) return lines;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return lines;
  // Room for the directory alone: for SCL, 9 bytes and then 14 per file. It is then cut to what
  // was really read, so a short file is not parsed beyond its end.
  std::vector<uint8_t> head(trd ? TRDOS_DIRECTORY_BYTES : 9 + 14 * TRDOS_MAX_FILES);
  head.resize(fread(head.data(), 1, head.size(), f));
  fclose(f);
  std::vector<TrdosEntry> files = trd ? directory_entries(head.data(), head.size()) : scl_entries(head.data(), head.size());
  for (const TrdosEntry& e : files) {
    // A first name byte of 1 marks an erased file, and byte 8 is the type letter, 'B' for BASIC.
    if ((e.bytes[0] == 1 && !show_erased) || (basic_only && e.bytes[8] != 'B')) continue;
    std::string name;
    for (int k = 0; k < 8; k++) name += e.bytes[k] >= 0x20 && e.bytes[k] < 0x7F ? char(e.bytes[k]) : '?';
    char type = e.bytes[8] >= 0x20 && e.bytes[8] < 0x7F ? char(e.bytes[8]) : '?';
    lines.push_back({name, type, e.sectors()});
  }
  return lines;
}
