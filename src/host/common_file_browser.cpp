/*
 * Lists and navigates directories for a file chooser. browser_enter changes only the current
 * directory, so browser_refresh must follow to rebuild the entries. Paths pass through normal(),
 * which lets the root be recognised by comparing with "/".
 */
#include "host/file_browser.h"

#include <strings.h>

#include <cctype>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Purely textual: "/a/../b/" becomes "/b" without touching the disk or following links. An empty
// path becomes the root.
std::string normal(const fs::path& p) {
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s.empty() ? std::string("/") : s;
}

bool name_less(const BrowserEntry& a, const BrowserEntry& b) {
  int c = strcasecmp(a.name.c_str(), b.name.c_str());
  // Names equal but for case are ordered by their exact bytes, so the sorted order is fixed.
  return c != 0 ? c < 0 : a.name < b.name;
}

}  // namespace

bool wildcard_match(const char* p, const char* s) {
  // Iterative matcher with one backtrack point for the last '*'.
  const char* star = nullptr;
  const char* retry = nullptr;
  while (*s) {
    if (*p == '*') {
      star = ++p;
      retry = s;
    } else if (*p == '?' || (*p && tolower(uint8_t(*p)) == tolower(uint8_t(*s)))) {
      p++, s++;
    } else if (star) {
      // Lets the last star take one more character and tries again. For "*ab" on "aab", the b
      // fails at the second a, so matching restarts there and succeeds.
      p = star;
      s = ++retry;
    } else {
      return false;
    }
  }
  while (*p == '*') p++;
  return !*p;
}

// An empty item between semicolons matches nothing, so an empty list matches no name.
bool pattern_list_match(const std::string& patterns, const std::string& name) {
  size_t start = 0;
  while (start <= patterns.size()) {
    size_t end = patterns.find(';', start);
    if (end == std::string::npos) end = patterns.size();
    std::string one = patterns.substr(start, end - start);
    if (!one.empty() && wildcard_match(one.c_str(), name.c_str())) return true;
    start = end + 1;
  }
  return false;
}

std::string browser_start_directory(const std::string& dir) {
  std::error_code ec;
  if (!dir.empty()) {
    fs::path p = fs::absolute(dir, ec);
    if (!ec && fs::is_directory(p, ec)) return normal(p);
  }
  fs::path cwd = fs::current_path(ec);
  return ec ? std::string("/") : normal(cwd);
}

int browser_refresh(FileBrowser& browser, const std::string& patterns) {
  browser.entries.clear();
  // The parent entry is added before the folder is read, so there is a way out even when reading
  // fails.
  if (browser.dir != "/") browser.entries.push_back({"..", true});
  std::vector<BrowserEntry> dirs, files;
  std::error_code ec;
  fs::directory_iterator it(browser.dir, fs::directory_options::skip_permission_denied, ec);
  if (ec) return 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    std::error_code type_ec;
    // Directories ignore the patterns, as otherwise a filter like "*.txt" would leave no folder to
    // enter.
    if (it->is_directory(type_ec)) dirs.push_back({name, true});
    else if (!type_ec && pattern_list_match(patterns, name)) files.push_back({name, false});
  }
  std::sort(dirs.begin(), dirs.end(), name_less);
  std::sort(files.begin(), files.end(), name_less);
  browser.entries.insert(browser.entries.end(), dirs.begin(), dirs.end());
  browser.entries.insert(browser.entries.end(), files.begin(), files.end());
  // An error partway through still leaves the entries read so far, sorted, but returns 0.
  return ec ? 0 : 1;
}

std::string browser_parent(const std::string& path) {
  return normal(fs::path(path).parent_path());
}

int browser_enter(FileBrowser& browser, const std::string& name) {
  std::string target = name == ".." ? browser_parent(browser.dir) : browser_resolve(browser, name);
  std::error_code ec;
  if (target.empty() || !fs::is_directory(target, ec)) return 0;
  // Opens the target as a test, so that a folder that cannot be read leaves browser.dir unchanged.
  fs::directory_iterator probe(target, ec);
  if (ec) return 0;
  browser.dir = target;
  return 1;
}

std::string browser_resolve(const FileBrowser& browser, const std::string& name) {
  if (name.empty()) return std::string();
  fs::path p(name);
  return normal(p.is_absolute() ? p : fs::path(browser.dir) / p);
}
