/*
 * Turns the argument list into a RunOptions record in one pass from left to right and holds the
 * help text. Parsing stops at the first malformed option, leaving what was read before it in the
 * record. Help and version requests also stop it, with the error string carrying the request
 * instead of a failure. Repeated single-value options keep the last value, while files and break
 * expressions accumulate.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "app/cmdline.h"

RunOptions run_options;

const char* command_line_help() {
  return "Usage: velmor [-i FILE.ini] [options] [files to load...]\n"
         "  -i FILE, /i FILE   configuration file (a bare name is looked for beside the executable)\n"
         "  --headless         no window and no sound device\n"
         "  --frames N         run N frames, then exit\n"
         "  --screenshot FILE  at exit, write the picture (.scr, .bmp or .png by extension)\n"
         "  --save FILE        at exit, write a snapshot (.sna, .z80 or .szx by extension)\n"
         "  --type TEXT        type TEXT once the machine is ready (\\n is Enter)\n"
         "  --max-speed        run unpaced, as fast as the host allows\n"
         "  --wav FILE         record the sound to a WAV file\n"
         "  --stats            at exit, print the start-up time, the frames, the CPU time and the sound latency\n"
         "  --recolor DIR      recolor pack directory (default: game)\n"
         "  --break EXPR       stop the main processor when EXPR holds (the debugger's expressions,\n"
         "                     e.g. 'PC==8000 && A==5'; repeatable); headless: print the registers, exit\n"
         "  --trace FILE       write one listing line per instruction the main processor executes\n"
         "  --version          the version of Velmor and of the libraries it uses\n"
         "  -h, --help         this list\n"
         "  --                 every later argument is a file to load, even one beginning with -\n";
}

// "\n" in --type text stands for Enter.
static std::string unescape(const char* text) {
  std::string out;
  for (const char* p = text; *p; p++) {
    // Only this pair is translated; a backslash before another character stays as it is. Looking
    // at p[1] is within bounds, as at the last character it is the terminator.
    if (p[0] == '\\' && p[1] == 'n') {
      out += '\n';
      p++;
    } else {
      out += *p;
    }
  }
  return out;
}

int parse_command_line(int argc, char** argv, RunOptions& options, std::string& error) {
  bool options_ended = false;
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (options_ended) {
      options.files.push_back(arg);
      continue;
    }
    bool has_value = i + 1 < argc;
    // Advances i past the value, so the value is never parsed as an option itself: "--save
    // --stats" saves to a file named "--stats".
    auto value_of = [&](const char* name) -> const char* {
      if (!has_value) {
        error = std::string("option ") + name + " needs a value";
        return nullptr;
      }
      return argv[++i];
    };
    // The value is part of the condition, so a final "-i" is no error: it falls through to the
    // ignored arguments, and a final "/i" to the files.
    if ((arg[0] == '-' || arg[0] == '/') && !strcasecmp(arg + 1, "i") && has_value) {
      options.ini_name = argv[++i];
    } else if (!strcmp(arg, "--headless")) {
      options.headless = true;
    } else if (!strcmp(arg, "--max-speed")) {
      options.max_speed = true;
    } else if (!strcmp(arg, "--stats")) {
      options.stats = true;
    } else if (!strcmp(arg, "--help") || !strcmp(arg, "--version") || !strcmp(arg, "-h")) {
      error = strcmp(arg, "-h") ? arg + 2 : "help";
      return 0;
    } else if (!strcmp(arg, "--frames")) {
      const char* v = value_of(arg);
      if (!v) return 0;
      char* end;
      errno = 0;
      long n = strtol(v, &end, 10);
      // Rejects an empty value, trailing text as in "10x", negative counts and overflow. strtol
      // reports overflow only through errno, hence the clearing beforehand. Zero is accepted.
      if (!*v || *end || n < 0 || errno == ERANGE) {
        error = std::string("invalid frame count: ") + v;
        return 0;
      }
      options.frames = n;
    } else if (!strcmp(arg, "--screenshot") || !strcmp(arg, "--save") || !strcmp(arg, "--type") ||
               !strcmp(arg, "--wav") || !strcmp(arg, "--recolor") || !strcmp(arg, "--break") ||
               !strcmp(arg, "--trace")) {
      const char* v = value_of(arg);
      if (!v) return 0;
      // The last branch takes whatever the outer condition admits and this chain does not name, so
      // a new option must be added in both places or its value lands in recolor_dir.
      if (!strcmp(arg, "--screenshot")) options.screenshot = v;
      else if (!strcmp(arg, "--save")) options.save = v;
      else if (!strcmp(arg, "--type")) options.type_text = unescape(v);
      else if (!strcmp(arg, "--wav")) options.wav = v;
      else if (!strcmp(arg, "--break")) options.breaks.push_back(v);
      else if (!strcmp(arg, "--trace")) options.trace = v;
      else options.recolor_dir = v;
    } else if (!strcmp(arg, "--")) {
      options_ended = true;
    } else if (!strncmp(arg, "--", 2)) {
      // Must precede the single-dash test, which would also match and quietly ignore a mistyped
      // long option.
      error = std::string("unknown option: ") + arg;
      return 0;
    } else if (arg[0] == '-') {
      options.ignored.push_back(arg);  // single-dash options of other tools
    } else {
      options.files.push_back(arg);  // '/' absolute paths are files on this host
    }
  }
  return 1;
}
