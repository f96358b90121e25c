#include "media/fileload.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "config/config.h"
#include "config/paths.h"
#include "core/memory.h"
#include "host/atomic_file.h"
#include "host/console.h"
#include "host/host.h"
#include "media/archive.h"
#include "media/disk_files.h"
#include "media/disk_image.h"
#include "media/snapshot.h"
#include "media/tape.h"

int current_drive = -1;

namespace {
int load_by_type(FileType type, const char* path) {
  const uint8_t* d = load_buffer;
  size_t n = load_size;
  int ok;
  switch (type) {
    case FT_SP: ok = load_sp(d, n); break;
    case FT_Z80: ok = load_z80(d, n); break;
    case FT_SNA48: ok = load_sna48(d, n); break;
    case FT_SNA128: ok = load_sna128(d, n); break;
    case FT_SZX: {
      std::string error;
      ok = load_szx(d, n, error);
      if (!ok) con_error("%s", error.c_str());
      break;
    }
    case FT_TAP: return load_tap(d, n);
    case FT_TZX: return load_tzx(d, n);
    case FT_CSW: return load_csw(d, n);
    case FT_HOBETA: case FT_SCL: case FT_TRD: case FT_FDI: case FT_TD0: case FT_UDI: case FT_ISD:
    case FT_PRO:
      return load_disk_file(type, path);
    default:
      if (!conf.beta128 && disk_format_of_name(path) != FT_UNKNOWN)
        con_error("<%s>: disk images need the Beta 128 interface, which is off (no TR-DOS ROM)", path);
      return 0;
  }
  if (ok) set_banks();
  return ok;
}
}  // namespace

int load_file_nested(const char* path, int depth) {
  if (load_from_archive(path, depth)) return 1;
  return load_by_type(detect_type(path), path);
}

std::string last_loaded_file;
unsigned files_loaded;

int load_file(const char* path) {
  if (!load_file_nested(path, 0)) return 0;
  last_loaded_file = path;
  files_loaded++;
  return 1;
}

int load_command_line_files(const std::vector<std::string>& files) {
  bool failed = false;
  for (const std::string& name : files) {
    std::error_code ec;
    std::string path = std::filesystem::absolute(name, ec).string();
    if (ec) path = name;
    current_drive = conf.default_drive;
    if (!load_file(path.c_str())) {
      con_error("error loading <%s>", path.c_str());
      failed = true;
    }
  }
  if (!failed) return 1;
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
  load_file(path);
}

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

int save_snapshot_file(const char* chosen) {
  std::string path = chosen;
  const char* dot = strrchr(chosen, '.');
  const char* slash = strrchr(chosen, '/');
  if (!dot || (slash && dot < slash) || strcasecmp(dot, ".sna")) path += ".sna";
  if (std::filesystem::exists(path) &&
      host.dialogs->message_box("Save", "File exists. Overwrite ?", MSG_YES_NO, MSG_ICON_QUESTION, MSG_NO) != MSG_YES)
    return 0;
  std::string error;
  bool opened;
  if (save_sna_file(path, error, &opened)) return 1;
  report_save_failure(path, error);
  host.dialogs->message_box("Save", opened ? "write error" : "Can't open file for writing", MSG_OK_ONLY,
                            MSG_ICON_ERROR, MSG_OK);
  return 0;
}
