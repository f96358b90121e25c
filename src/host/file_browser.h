// The directory listing behind the open and save dialogs: entries of one directory,
// directories first, files filtered by a pattern list such as "*.sna;*.z80". Kept apart
// from the drawing so that it runs without a window.
#pragma once
#include <string>
#include <vector>

struct BrowserEntry {
  std::string name;  // ".." for the parent directory
  bool is_dir = false;
};

struct FileBrowser {
  std::string dir;                    // absolute, without a trailing '/' (except "/")
  std::vector<BrowserEntry> entries;  // from browser_refresh()
};

// Case-insensitive wildcard match ('?' one character, '*' any run).
bool wildcard_match(const char* pattern, const char* name);
// Whether `name` matches one of the ';'-separated wildcard patterns (case-insensitive).
bool pattern_list_match(const std::string& patterns, const std::string& name);
// `dir` made absolute and normal; a directory that cannot be read falls back to the
// process's current directory.
std::string browser_start_directory(const std::string& dir);
// Lists the browser's directory: ".." (unless at the root), the subdirectories, then the
// files matching `patterns`, each group in case-insensitive name order. Unreadable
// entries are left out. 0 when the directory cannot be read (the list is then just "..").
int browser_refresh(FileBrowser& browser, const std::string& patterns);
// Moves into the subdirectory `name` or, for "..", up one level. 0 when `name` is not
// a readable directory (the browser stays where it was).
int browser_enter(FileBrowser& browser, const std::string& name);
// The absolute path a typed or chosen name stands for: an absolute name as it is, a
// relative one (which may hold "..", "." or subdirectories) taken from the browser's
// directory; made normal. Empty for an empty name.
std::string browser_resolve(const FileBrowser& browser, const std::string& name);
// The directory part of an absolute path.
std::string browser_parent(const std::string& path);
