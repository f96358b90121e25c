// Where the configuration file is and how the paths in it are resolved.
#pragma once
#include <string>
#include <vector>

// The program's directory: relative configuration paths and the companion files ("CMOS",
// "NVRAM", "sos.l") are taken against it. The executable's directory, or the user's
// configuration directory when the file was found there. No trailing separator.
extern std::string config_base_dir;

// The paths rule: empty stays empty; "?..." is the program's directory; "c:..." is kept as
// written; "/...", "\..." and "x\..." (e.g. ".\cfg") are used as they stand, with '\' read
// as '/'; anything else is taken relative to the program's directory.
std::string resolve_path(const std::string& value);

// The running executable's full path ("" when the host cannot tell).
std::string executable_path();
// "$XDG_CONFIG_HOME/velmor" or "$HOME/.config/velmor" ("" when neither is set).
std::string user_config_dir();

struct ConfigLocation {
  std::string path;      // the file to read
  std::string base_dir;  // becomes config_base_dir
};

// Finds the configuration file for an executable and its arguments ("-i NAME" / "/i NAME",
// the last pair wins) and prints "ini: " and the path. 0 with "config file not found" when no
// file exists; a bare NAME (or the default "velmor.ini") is looked for next to the executable
// and then in `user_dir` (skipped when empty).
int locate_config(const std::string& exe_path, const std::vector<std::string>& args,
                  const std::string& user_dir, ConfigLocation& out, std::string& error);
