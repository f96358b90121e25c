/*
 * Resolves the paths written in the configuration, finds the configuration file and names the
 * places for files the program writes. path_search_from_env() gathers the candidate folders from
 * the environment and the executable's path, and locate_config() walks them to a ConfigLocation.
 * The resolving functions work from three globals that are only initialised here, so the caller
 * has to store the located folders in them before it resolves a path.
 */
#include "config/paths.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

#include "config/status.h"
#include "host/atomic_file.h"
#include "host/console.h"

namespace fs = std::filesystem;

std::string config_base_dir = ".";
std::string write_dir = ".";
std::vector<std::string> data_dirs;

static std::string slashes(std::string s) {
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

// The exceptions match those of resolve_path(): "?x", "/x", "c:x" and ".\cfg" are not relative,
// while "cfg\a.rom" is. An empty value is not relative either, so it is never joined to a folder.
static bool is_relative(const std::string& value) {
  return !value.empty() && value[0] != '?' && value[0] != '/' && value[0] != '\\' &&
         !(value.size() > 1 && (value[1] == ':' || value[1] == '\\'));
}

static bool is_file(const std::string& path) {
  // The error_code overload makes a path that cannot be examined count as no file instead of
  // throwing.
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool file_exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::string resolve_path(const std::string& value) {
  if (value.empty()) return value;
  if (value[0] == '?') return config_base_dir;
  // Tested before is_relative(), which is also false for a drive path and would send it through
  // slashes().
  if (value.size() > 1 && value[1] == ':') return value;  // a drive letter: kept as written
  if (!is_relative(value)) return slashes(value);
  return config_base_dir + "/" + slashes(value);
}

std::string split_page_offset(const std::string& value, unsigned& offset) {
  offset = 0;
  size_t colon = value.rfind(':');
  // "roms/gs.rom:8" gives "roms/gs.rom" and 8. In "c:12" the colon is at index 1, so it belongs to
  // a drive and the value stays whole.
  if (colon == std::string::npos || colon < 3 || colon + 1 == value.size()) return value;
  unsigned n = 0;
  for (size_t i = colon + 1; i < value.size(); i++) {
    if (value[i] < '0' || value[i] > '9') return value;
    n = n * 10 + unsigned(value[i] - '0');
    // Tested after each digit, so n stays at or below 40969 and a long run of digits cannot
    // overflow it.
    if (n > 4096) return value;  // far beyond any ROM: not an offset
  }
  offset = n;
  return value.substr(0, colon);
}

std::string find_data_file(const std::string& value) {
  std::string path = resolve_path(value);
  unsigned offset;
  std::string file = split_page_offset(value, offset);
  // The existence tests use the name without its ":N", but the returned path keeps the suffix for
  // the ROM reader to split again. With "rom/a.rom:2" found only in /usr/share/velmor, the result
  // is "/usr/share/velmor/rom/a.rom:2".
  if (!is_relative(value) || file_exists(resolve_path(file))) return path;
  for (const std::string& dir : data_dirs)
    if (file_exists(dir + "/" + slashes(file))) return dir + "/" + slashes(value);
  // Found nowhere: the path in the program's directory is returned, so a later message names that
  // place.
  return path;
}

std::string write_path(const std::string& name) {
  if (write_dir.empty()) return "";
  std::error_code ec;
  // A failure to create the folder is not reported here; the path is returned all the same.
  fs::create_directories(write_dir, ec);
  return write_dir + "/" + name;
}

std::string display_path(const std::string& path) {
  const char* home = getenv("HOME");
  if (!home || *home != '/') return path;
  std::string prefix = home;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  // The character after the prefix must be a slash, or a home of "/home/u" would also shorten
  // "/home/u2/a". The home directory itself, with nothing after it, is shown in full.
  if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0 ||
      path[prefix.size()] != '/')
    return path;
  std::string shown = "~";
  shown.append(path, prefix.size());
  return shown;
}

std::string executable_path() {
  char buf[PATH_MAX];
  // readlink() adds no terminating zero, so one byte of the buffer is held back for it.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  buf[n] = 0;
  return buf;
}

// The folder part of a path: "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives ".".
static std::string dir_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// "$VARIABLE/velmor", else "$HOME/`fallback`/velmor"; "" when neither is an absolute path.
static std::string xdg_home(const char* variable, const char* fallback) {
  const char* xdg = getenv(variable);
  if (xdg && *xdg == '/') return std::string(xdg) + "/velmor";
  const char* home = getenv("HOME");
  if (home && *home == '/') return std::string(home) + "/" + fallback + "/velmor";
  return "";
}

PathSearch path_search_from_env(const std::string& exe_path) {
  PathSearch search;
  search.exe_path = exe_path;
  search.user_config = xdg_home("XDG_CONFIG_HOME", ".config");
  search.user_data = xdg_home("XDG_DATA_HOME", ".local/share");
  std::error_code ec;
  // "/opt/x/bin/velmor" gives "/opt/x/share/velmor". The weak form also accepts a path whose last
  // parts do not exist, which leaves the decision to the directory test below.
  fs::path own = fs::weakly_canonical(fs::path(dir_of(exe_path)) / ".." / "share" / "velmor", ec);
  search.installed = !ec && fs::is_directory(own, ec);
  if (search.installed) search.data_dirs.push_back(own.string());
  const char* dirs = getenv("XDG_DATA_DIRS");
  std::stringstream list(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
  std::string dir;
  while (std::getline(list, dir, ':')) {
    if (dir.empty() || dir[0] != '/') continue;  // relative entries are invalid and ignored
    std::string velmor = fs::path(dir + "/velmor").lexically_normal().string();
    // An installed copy in /usr/bin has already added /usr/share/velmor, which the default list
    // names again. Comparing the text catches repeats of a missing folder, and equivalent()
    // catches one folder reached by two paths.
    bool seen = false;
    for (const std::string& d : search.data_dirs)
      seen |= d == velmor || fs::equivalent(d, velmor, ec);
    if (!seen) search.data_dirs.push_back(velmor);
  }
  return search;
}

// The executable's file name with its extension replaced by "ini" (or "ini" appended).
static std::string default_name(const std::string& exe_path) {
  // Without a slash rfind() returns npos, and npos + 1 is 0, so the whole string is the name.
  std::string name = exe_path.substr(exe_path.rfind('/') + 1);
  size_t dot = name.rfind('.');
  // A dot at the very start is part of the name, not an extension: "velmor.bin" becomes
  // "velmor.ini", but ".velmor" becomes ".velmor.ini".
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name.empty() ? "velmor.ini" : name + ".ini";
}

// Copies `from` to `to`, whose folder is made when missing; the message on failure.
static bool copy_default(const std::string& from, const std::string& to, std::string& message) {
  std::ifstream in(from, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that cannot be opened sets the fail bit without the end bit and stops here, before an
  // empty copy is written.
  if (!in.good() && !in.eof()) {
    message = "cannot read it";
    return false;
  }
  std::error_code ec;
  // The error code is not looked at: when the folder is missing, the write that follows fails and
  // supplies the message.
  fs::create_directories(dir_of(to), ec);
  return write_file_atomic(to, data.data(), data.size(), message);
}

// A bare name in the search order; false when it is nowhere.
static bool search_name(const PathSearch& search, const std::string& name, bool is_default,
                        ConfigLocation& out) {
  std::string exe_dir = dir_of(search.exe_path);
  if (is_file(exe_dir + "/" + name)) {
    out.path = exe_dir + "/" + name;
    out.base_dir = exe_dir;
    return true;
  }
  const std::string& user = search.user_config;
  if (!user.empty() && is_file(user + "/" + name)) {
    out.path = user + "/" + name;
    out.base_dir = user;
    return true;
  }
  for (const std::string& dir : search.data_dirs) {
    std::string found = dir + "/" + name;
    if (!is_file(found)) continue;
    out.path = found;
    out.base_dir = dir;
    // Only the default name is copied. Any other name, or any file when there is no user folder,
    // is read in place, and its relative paths are taken against that data folder.
    if (!is_default || user.empty()) return true;
    std::string message;
    if (copy_default(found, user + "/" + name, message)) {
      out.path = user + "/" + name;
      out.base_dir = user;
      out.copied = true;
    } else {
      // Not fatal: `out` still points at the file in the data folder, so it is read from there.
      con_warning("warning: can't copy %s to %s: %s\n", found.c_str(), user.c_str(), message.c_str());
    }
    return true;
  }
  return false;
}

int locate_config(const PathSearch& search, const std::vector<std::string>& args,
                  ConfigLocation& out, std::string& error) {
  std::string exe_dir = dir_of(search.exe_path);
  std::string name = default_name(search.exe_path);
  bool full_path = false;
  // An option in the last position has no name after it and is ignored.
  for (size_t i = 0; i + 1 < args.size(); i++) {
    const std::string& a = args[i];
    if (a.size() == 2 && (a[0] == '-' || a[0] == '/') && (a[1] == 'i' || a[1] == 'I')) {
      name = slashes(args[i + 1]);
      // Set anew for each pair, so a later bare name also cancels the effect of an earlier full
      // path.
      full_path = name.find('/') != std::string::npos;
      i++;
    }
  }
  out = ConfigLocation{};
  bool found = full_path ? is_file(name) : search_name(search, name, name == default_name(search.exe_path), out);
  // search_name() fills `out` only on success. A name with a slash, found or not, gets its path
  // here, and its base is the program's directory rather than the folder the file is in. A bare
  // name found nowhere gets the place beside the executable, so the printed line has a path to
  // show.
  if (full_path || !found) {
    out.path = full_path ? name : exe_dir + "/" + name;
    // An installed copy's own files are the user's, not the executable's folder's.
    out.base_dir = search.installed && !search.user_config.empty() ? search.user_config : exe_dir;
  }
  out.write_dir = search.installed ? search.user_data : out.base_dir;
  con_print(CON_WHITE, "ini: ");
  con_print(CON_GREEN, "%s\n", out.path.c_str());
  if (out.copied) con_print(CON_CYAN, "first run: the default configuration was copied there\n");
  if (!found) {
    error = "config file not found";
    return 0;
  }
  return 1;
}

void report_save_failure(const std::string& path, const std::string& error) {
  std::string text = "can't save " + display_path(path) + ": " + error;
  // Passed as an argument and not as the format, because a path may contain a percent sign.
  con_error("%s", text.c_str());
  set_status(text.c_str(), 50);
}
