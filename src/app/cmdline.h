// The command line: the options beyond the machine's own, their parser and their help text.
#pragma once
#include <string>
#include <vector>

// Options of the command line beyond the machine's own ("-i" and files).
struct RunOptions {
  std::string ini_name;             // "-i NAME"
  std::vector<std::string> files;   // files to load
  std::vector<std::string> ignored; // single-dash arguments that are not ours, reported
  bool headless = false;            // --headless
  long frames = -1;                 // --frames N: exit after N frames (-1 = run until asked)
  std::string screenshot;           // --screenshot FILE, written at exit
  std::string save;                 // --save FILE: a snapshot written at exit
  std::string type_text;            // --type TEXT, typed once the machine is ready
  bool max_speed = false;           // --max-speed
  bool stats = false;               // --stats: the run's figures at exit
  std::string wav;                  // --wav FILE: record the sound
  std::string recolor_dir;          // --recolor DIR
  std::vector<std::string> breaks;  // --break EXPR: conditional breakpoints of the main processor
  std::string trace;                // --trace FILE: one listing line per executed instruction
};

// Parses the command line; returns 0 and a message on a malformed option, or 0 with the
// message "help" or "version" for those options.
int parse_command_line(int argc, char** argv, RunOptions& options, std::string& error);
const char* command_line_help();

extern RunOptions run_options;
