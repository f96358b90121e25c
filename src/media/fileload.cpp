/*
 * Turns a path into a loaded snapshot, tape or disk, and writes the running machine back out as a
 * snapshot. Loading tries the path as an archive first, then detects the type, which fills the
 * shared load buffer, and dispatches on that type. The reason for a failure travels in load_error
 * beside the 0 result, and the target drive in current_drive, which the entry points set before
 * they call load_file. Saving picks the writer by extension.
 */
#include "media/fileload.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "config/config.h"
#include "config/paths.h"
#include "config/status.h"
#include "core/memory.h"
#include "host/atomic_file.h"
#include "host/console.h"
#include "host/host.h"
#include "host/read_file.h"
#include "media/archive.h"
#include "media/disk_files.h"
#include "media/disk_image.h"
#include "media/snapshot.h"
#include "media/tape.h"

int current_drive = -1;

namespace {
// A loader's answer; a failure names what the file did not turn out to be.
int loaded(int ok, const char* what) {
  if (!ok) load_error = std::string("not ") + what;
  return ok;
}

// A tape loader's answer: a damaged tape keeps the blocks before the damage, and says so.
int loaded_tape(int ok, const char* kind) {
  // With no blocks kept, the plain "not a ... tape" answer is given. With some kept the result is
  // still 0, so the caller reports a failure although the tape can be used.
  if (ok || tape.blocks.empty()) return loaded(ok, (std::string("a ") + kind + " tape").c_str());
  const size_t kept = tape.blocks.size();
  load_error = std::string("a damaged ") + kind + " tape, kept up to the damage (" + std::to_string(kept) +
               (kept == 1 ? " block)" : " blocks)");
  return 0;
}

// Relies on detect_type having just filled load_buffer and load_size. The snapshot cases leave the
// switch through break and reach set_banks; tapes, disks and errors return directly.
int load_by_type(FileType type, const char* path) {
  const uint8_t* d = load_buffer;
  size_t n = load_size;
  int ok;
  switch (type) {
    case FT_SP: ok = loaded(load_sp(d, n), "an SP snapshot"); break;
    case FT_Z80: ok = loaded(load_z80(d, n), "a Z80 snapshot"); break;
    case FT_SNA48: ok = loaded(load_sna48(d, n), "a 48K SNA snapshot"); break;
    case FT_SNA128: ok = loaded(load_sna128(d, n), "a 128K SNA snapshot"); break;
    case FT_SZX: {
      std::string error;
      ok = load_szx(d, n, error);
      if (!ok) {
        con_error("%s", error.c_str());
        load_error = "not an SZX snapshot: " + error;
      }
      break;
    }
    case FT_TAP: return loaded_tape(load_tap(d, n), "TAP");
    case FT_TZX: return loaded_tape(load_tzx(d, n), "TZX");
    case FT_CSW: return loaded(load_csw(d, n), "a CSW tape");
    case FT_HOBETA: case FT_SCL: case FT_TRD: case FT_FDI: case FT_TD0: case FT_UDI: case FT_ISD:
    case FT_PRO:
      return loaded(load_disk_file(type, path), "loaded into a drive");
    case FT_CANNOT_OPEN:
      load_error = detect_error == ENOENT ? "not found" : read_error_text(detect_error);
      return 0;
    case FT_TOO_LARGE:
      load_error = "larger than any file Velmor reads (2 MiB)";
      return 0;
    default:
      // With the interface off, file_type_of skips its disk rules, so a disk image usually arrives
      // here untyped. Its name is then the only clue for a more helpful message.
      if (!conf.beta128 && disk_format_of_name(path) != FT_UNKNOWN) {
        con_error("<%s>: disk images need the Beta 128 interface, which is off", path);
        load_error = "a disk image, and the Beta 128 interface is off";
      } else {
        load_error = "not a snapshot, tape or disk image";
      }
      return 0;
  }
  if (ok) set_banks();
  return ok;
}
}  // namespace

// The archive attempt comes first; when it returns 0, the path itself is read and typed. `depth`
// is passed on to the archive code, and load_file starts it at 0.
int load_file_nested(const char* path, int depth) {
  if (load_from_archive(path, depth)) return 1;
  return load_by_type(detect_type(path), path);
}

std::string last_loaded_file;
unsigned files_loaded;
std::string load_error;

int load_file(const char* path) {
  load_error.clear();
  if (!load_file_nested(path, 0)) {
    // Callers print load_error after a failure, so it is never left empty then.
    if (load_error.empty()) load_error = "not loaded";
    return 0;
  }
  last_loaded_file = path;
  files_loaded++;
  return 1;
}

int load_command_line_files(const std::vector<std::string>& files, bool failed, bool unattended) {
  bool file_failed = false;
  for (const std::string& name : files) {
    std::error_code ec;
    std::string path = std::filesystem::absolute(name, ec).string();
    if (ec) path = name;
    // Set again for every file, so a value left by the previous load does not steer the next one.
    current_drive = conf.default_drive;
    if (!load_file(path.c_str())) {
      con_error("error loading <%s>: %s", path.c_str(), load_error.c_str());
      file_failed = true;
    }
  }
  // Tested before the question, because the message box would wait for an answer nobody gives.
  if (file_failed && unattended) return 0;
  if (!failed && !file_failed) return 1;
  MsgAnswer answer = host.dialogs->message_box(
      "File loading error", "Some files, specified in\r\ncommand line, failed to load\r\n\r\nContinue emulation?",
      MSG_YES_NO, MSG_ICON_QUESTION, MSG_YES);
  return answer != MSG_NO;
}

int load_file_into_drive(int drive, const char* path) {
  current_drive = drive;
  return load_file(path);
}

void load_dropped_file(const char* path) {
  current_drive = conf.default_drive;
  if (!load_file(path)) set_status(("can't load " + display_path(path) + ": " + load_error).c_str());
}

// Z80 and SZX are first built whole in memory, so a failure to encode them happens before any file
// is written. The dot is looked for in the whole path: "/a.b/game" yields ".b/game", which matches
// no format and is refused.
int save_snapshot(const std::string& path, std::string& error) {
  const char* dot = strrchr(path.c_str(), '.');
  std::vector<uint8_t> bytes;
  std::string host_error;
  if (dot && !strcasecmp(dot, ".sna")) {
    if (save_sna_file(path, host_error)) return 1;
    error = "can't write <" + path + ">: " + host_error;
    return 0;
  }
  if (dot && !strcasecmp(dot, ".z80")) {
    if (!save_z80(bytes, error)) return 0;
  } else if (dot && !strcasecmp(dot, ".szx")) {
    if (!save_szx(bytes, error)) return 0;
  } else {
    error = "<" + path + ">: a snapshot is .sna, .z80 or .szx";
    return 0;
  }
  if (write_file_atomic(path, bytes.data(), bytes.size(), host_error)) return 1;
  error = "can't write <" + path + ">: " + host_error;
  return 0;
}

int save_snapshot_file(const char* chosen, const char* ext) {
  std::string path = chosen;
  const char* dot = strrchr(chosen, '.');
  const char* slash = strrchr(chosen, '/');
  // The extension is appended unless the name already ends in it, in either case: "game.SNA"
  // stays, "game.tap" becomes "game.tap.sna". A dot before the last slash belongs to a directory
  // and does not count.
  if (!dot || (slash && dot < slash) || strcasecmp(dot, ext)) path += ext;
  // No is the default button, and any answer but Yes cancels with 0 and no further message.
  if (std::filesystem::exists(path) &&
      host.dialogs->message_box("Save", "File exists. Overwrite ?", MSG_YES_NO, MSG_ICON_QUESTION, MSG_NO) != MSG_YES)
    return 0;
  std::string error;
  // Only the SNA writer is given this flag, so a failed Z80 or SZX save is shown as "write error"
  // in the dialog, with the details on the status line.
  bool opened = true;
  if (strcasecmp(ext, ".sna")) {
    // The Z80 and SZX writers name the file in their message.
    if (save_snapshot(path, error)) {
      set_status(("saved " + display_path(path)).c_str());
      return 1;
    }
    set_status(error.c_str());
  } else if (save_sna_file(path, error, &opened)) {
    set_status(("saved " + display_path(path)).c_str());
    return 1;
  } else {
    report_save_failure(path, error);
  }
  host.dialogs->message_box("Save", opened ? "write error" : "Can't open file for writing", MSG_OK_ONLY,
                            MSG_ICON_ERROR, MSG_OK);
  return 0;
}
