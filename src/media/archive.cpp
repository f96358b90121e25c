/*
 * Loads a file from inside an archive by running an external unpacker chosen by the archive's
 * extension. Each try unpacks into its own temporary directory, lists the files there, loads the
 * single one or the one the user picks, and removes the directory again. The nesting depth is
 * passed along so that archives within archives come to an end.
 */
#include "media/archive.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "config/config.h"
#include "host/console.h"
#include "host/dialogs.h"
#include "host/file_browser.h"
#include "host/host.h"
#include "host/process.h"
#include "media/fileload.h"

namespace fs = std::filesystem;

// Splits a command at spaces outside double quotes, replacing %s by the archive path and %% by a
// percent sign. With /t/c d.zip, the command x -o"a b" %s gives three arguments: x, -oa b and /t/c
// d.zip. Inserted text is not scanned again, so its spaces do not split it.
std::vector<std::string> unpacker_arguments(const std::string& command, const std::string& archive) {
  std::vector<std::string> args;
  std::string arg;
  bool in_arg = false, quoted = false;
  for (size_t i = 0; i < command.size(); i++) {
    char c = command[i];
    if (c == '"') {
      quoted = !quoted;
      // Lets an empty pair of quotes yield an empty argument.
      in_arg = true;
    } else if (!quoted && isspace(uint8_t(c))) {
      if (in_arg) args.push_back(arg), arg.clear();
      in_arg = false;
    } else if (c == '%' && i + 1 < command.size() && command[i + 1] == 's') {
      arg += archive;
      in_arg = true;
      i++;
    } else if (c == '%' && i + 1 < command.size() && command[i + 1] == '%') {
      arg += '%';
      in_arg = true;
      i++;
    } else {
      arg += c;
      in_arg = true;
    }
  }
  if (in_arg) args.push_back(arg);
  return args;
}

int unpacker_time_limit_ms = 30000;

std::vector<std::string> unpacked_files(const std::string& dir, const std::vector<std::string>& skip) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // Links are not followed: an archive cannot point the loader outside its directory.
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    // Skip patterns are matched against the bare file name, without its directories.
    std::string name = it->path().filename().string();
    bool skipped = false;
    for (const std::string& pattern : skip)
      if (!pattern.empty() && wildcard_match(pattern.c_str(), name.c_str())) skipped = true;
    if (!skipped) names.push_back(fs::relative(it->path(), dir, ec).string());
  }
  // Directory iteration has no defined order; sorting gives the user a stable list.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {
// Unpacks with one [ARC] command into a fresh directory and loads what it holds.
bool unpack_and_load(const std::string& command, const char* archive, int depth) {
  const char* tmp = getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vtXXXXXX";
  // mkdtemp() replaces the X characters in place, so dir then holds the real name.
  if (!mkdtemp(dir.data())) {
    // Saved first, because printing may change errno.
    int error = errno;
    con_error("cannot create a temporary directory for <%s>", archive);
    con_host_error(error);
    return false;
  }
  bool loaded = false;
  std::vector<std::string> args = unpacker_arguments(command, archive);
  ProgramRun run = run_program(args, dir, unpacker_time_limit_ms);
  if (run.start_error || run.timed_out) {
    std::string name = args.empty() ? command : args[0];
    if (run.start_error == ENOENT) con_error("unpacker <%s> not found", name.c_str());
    else if (run.start_error) con_error("unpacker <%s> cannot be started: %s", name.c_str(), strerror(run.start_error));
    else con_error("unpacker <%s> did not finish in %g s and was stopped", name.c_str(), unpacker_time_limit_ms / 1000.0);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return false;
  }
  // A nonzero exit code does not end the attempt by itself: the user may still load what was
  // unpacked.
  bool go_on = run.exit_code == 0 || host.dialogs->message_box("Broken archive", "Broken archive\r\n\r\nLoad what it unpacked?",
                                                      MSG_YES_NO, MSG_ICON_WARNING, MSG_NO) == MSG_YES;
  if (go_on) {
    std::vector<std::string> names = unpacked_files(dir, conf.skip_files);
    int chosen = -1;
    if (names.size() == 1) chosen = 0;
    else if (names.empty()) host.dialogs->message_box("Empty archive!", "Empty archive!", MSG_OK_ONLY, MSG_ICON_WARNING, MSG_OK);
    else chosen = host_choose_from_list("Select file", names);
    // Rejects the -1 of an empty archive as well as an out-of-range choice.
    if (chosen >= 0 && size_t(chosen) < names.size()) {
      std::string path = dir + "/" + names[chosen];
      loaded = load_file_nested(path.c_str(), depth + 1);
      if (!loaded) host.dialogs->message_box(path.c_str(), "loading error", MSG_OK_ONLY, MSG_ICON_ERROR, MSG_OK);
    }
  }
  std::error_code ec;
  // Runs after the load, which needs the unpacked file on disk.
  fs::remove_all(dir, ec);
  return loaded;
}
}  // namespace

bool load_from_archive(const char* path, int depth) {
  if (depth >= ARCHIVE_MAX_DEPTH) return false;
  const char* dot = strrchr(path, '.');
  const char* slash = strrchr(path, '/');
  // A dot before the last slash belongs to a directory: /a.b/file has no extension.
  if (!dot || (slash && dot < slash)) return false;
  for (const std::string& entry : conf.arc_unpackers) {
    size_t eq = entry.find('=');
    // An entry reads extension=command, compared without regard to case: zip=unzip %s serves both
    // .zip and .ZIP. Entries without = are passed over.
    if (eq == std::string::npos || strcasecmp(entry.substr(0, eq).c_str(), dot + 1)) continue;
    // When several entries name the same extension, they are tried in order until one loads.
    if (unpack_and_load(entry.substr(eq + 1), path, depth)) return true;
  }
  return false;
}
