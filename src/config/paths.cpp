#include "config/paths.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "host/console.h"

std::string config_base_dir = ".";

static std::string slashes(std::string s) {
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

std::string resolve_path(const std::string& value) {
  if (value.empty()) return value;
  if (value[0] == '?') return config_base_dir;
  if (value.size() > 1 && value[1] == ':') return value;  // a drive letter: kept as written
  if (value[0] == '/' || value[0] == '\\' || (value.size() > 1 && value[1] == '\\'))
    return slashes(value);
  return config_base_dir + "/" + slashes(value);
}

std::string executable_path() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  buf[n] = 0;
  return buf;
}

std::string user_config_dir() {
  const char* xdg = getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return std::string(xdg) + "/velmor";
  const char* home = getenv("HOME");
  if (home && *home) return std::string(home) + "/.config/velmor";
  return "";
}

static std::string dir_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The executable's file name with its extension replaced by "ini" (or "ini" appended).
static std::string default_name(const std::string& exe_path) {
  std::string name = exe_path.substr(exe_path.rfind('/') + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name.empty() ? "velmor.ini" : name + ".ini";
}

static bool is_file(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

int locate_config(const std::string& exe_path, const std::vector<std::string>& args,
                  const std::string& user_dir, ConfigLocation& out, std::string& error) {
  std::string exe_dir = dir_of(exe_path);
  std::string name = default_name(exe_path);
  bool full_path = false;
  for (size_t i = 0; i + 1 < args.size(); i++) {
    const std::string& a = args[i];
    if (a.size() == 2 && (a[0] == '-' || a[0] == '/') && (a[1] == 'i' || a[1] == 'I')) {
      name = slashes(args[i + 1]);
      full_path = name.find('/') != std::string::npos;
      i++;
    }
  }
  out.base_dir = exe_dir;
  out.path = full_path ? name : exe_dir + "/" + name;
  if (!full_path && !is_file(out.path) && !user_dir.empty() && is_file(user_dir + "/" + name)) {
    out.path = user_dir + "/" + name;
    out.base_dir = user_dir;
  }
  con_print(CON_WHITE, "ini: ");
  con_print(CON_GREEN, "%s\n", out.path.c_str());
  if (!is_file(out.path)) {
    error = "config file not found";
    return 0;
  }
  return 1;
}
