// Where the configuration file is, how the paths in it are resolved, and where the files
// Velmor writes on its own go.
#pragma once
#include <string>
#include <vector>

// The program's directory: relative configuration paths are taken against it. The
// executable's directory, or the user's configuration directory when the file was found
// there (always, for an installed copy). No trailing separator.
extern std::string config_base_dir;
// The write folder: quick saves, screenshots, video capture, the CMOS and NVRAM images.
// The program's directory, or the user's data directory for an installed copy.
extern std::string write_dir;
// The installed data folders (".../share/velmor"), searched after the program's directory
// for the files the configuration names.
extern std::vector<std::string> data_dirs;

// The paths rule: empty stays empty; "?..." is the program's directory; "c:..." is kept as
// written; "/...", "\..." and "x\..." (e.g. ".\cfg") are used as they stand, with '\' read
// as '/'; anything else is taken relative to the program's directory.
std::string resolve_path(const std::string& value);
// Splits "file:N" (N decimal, the colon after the third character) into the file and N; a
// value without such a suffix has N = 0.
std::string split_page_offset(const std::string& value, unsigned& offset);
// resolve_path() for a file to read: a relative name that is not in the program's directory
// is taken from the first data folder that has it (a ROM's ":N" suffix kept).
std::string find_data_file(const std::string& value);
// The path of `name` in the write folder, which is created when missing ("" when there is
// no write folder: neither XDG_DATA_HOME nor HOME is set).
std::string write_path(const std::string& name);
// A path as the status line shows it: the home directory as "~".
std::string display_path(const std::string& path);
// Whether anything exists at `path`.
bool file_exists(const std::string& path);
// A file that could not be written: "can't save <path>: <error>" on the console and the
// status line.
void report_save_failure(const std::string& path, const std::string& error);

// The running executable's full path ("" when the host cannot tell).
std::string executable_path();

// Where the configuration is looked for.
struct PathSearch {
  std::string exe_path;
  // An installed copy: its data sits at "../share/velmor" beside the executable's folder.
  bool installed = false;
  std::string user_config;  // "$XDG_CONFIG_HOME/velmor" or "$HOME/.config/velmor" ("" when unset)
  std::string user_data;    // "$XDG_DATA_HOME/velmor" or "$HOME/.local/share/velmor"
  // The installed copy's own data folder, then "velmor" below each of $XDG_DATA_DIRS
  // (default "/usr/local/share:/usr/share").
  std::vector<std::string> data_dirs;
};
PathSearch path_search_from_env(const std::string& exe_path);

struct ConfigLocation {
  std::string path;       // the file to read
  std::string base_dir;   // becomes config_base_dir
  std::string write_dir;  // becomes write_dir
  bool copied = false;    // the default file was copied into the user's configuration folder
};

// Finds the configuration file ("-i NAME" / "/i NAME", the last pair wins) and prints "ini: "
// and the path. A NAME with a '/' is used as written; a bare NAME (or the default, the
// executable's name with "ini") is looked for beside the executable, then in the user's
// configuration folder, then in the data folders. The default file found in a data folder
// is copied into the user's configuration folder first and read from there. 0 with
// "config file not found" when no file exists.
int locate_config(const PathSearch& search, const std::vector<std::string>& args,
                  ConfigLocation& out, std::string& error);
