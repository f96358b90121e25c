/*
 * Turns the command line into a run: it parses the options, brings up the SDL host unless the run
 * is headless, then starts the emulator and enters its frame loop. The exit status is 2 for a bad
 * command line and 1 when no window opens.
 */
#include <libopenmpt/libopenmpt.h>
#include <mpg123.h>
#include <png.h>
#include <sndfile.h>
#include <soxr.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "app/cmdline.h"
#include "app/emul.h"
#include "host/console.h"
#include "host/host.h"

// "--version": the first line is what help2man and packaging scripts read.
static void print_version() {
  printf("velmor %s\n", VELMOR_VERSION);
  const char* openmpt = openmpt_get_string("library_version");
  printf("libpng %s\nzlib %s\nlibopenmpt %s\n%s\nlibmpg123 API %d\n%s\n", png_get_libpng_ver(nullptr),
         zlibVersion(), openmpt, sf_version_string(), MPG123_API_VERSION, soxr_version());
  // The library allocated this string and it must go back to it, after the last print that uses
  // it.
  openmpt_free_string(openmpt);
  fputs(host_sdl_versions().c_str(), stdout);
}

int main(int argc, char** argv) {
  std::string error;
  if (!parse_command_line(argc, argv, run_options, error)) {
    // Help and version requests also arrive as a failed parse, marked by the error text, but exit
    // with 0.
    if (error == "help") {
      fputs(command_line_help(), stdout);
      return 0;
    }
    if (error == "version") {
      print_version();
      return 0;
    }
    con_error("%s", error.c_str());
    fputs(command_line_help(), stdout);
    return 2;
  }
  for (const std::string& arg : run_options.ignored)
    con_warning("warning: ignoring %s (a file whose name begins with - goes after --)\n", arg.c_str());
  // A windowed run that cannot open its window would run unseen at full speed.
  if (!run_options.headless && !host_use_sdl()) {
    con_error("no window can be opened: run with --headless to run without a window");
    return 1;
  }
  startup(argc, argv);
  frame_loop();
}
