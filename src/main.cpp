#include <cstdio>
#include <cstring>

#include "app/emul.h"
#include "host/console.h"
#include "host/host.h"

int main(int argc, char** argv) {
  std::string error;
  if (!parse_command_line(argc, argv, run_options, error)) {
    if (error == "help") {
      fputs(command_line_help(), stdout);
      return 0;
    }
    con_error("%s", error.c_str());
    fputs(command_line_help(), stdout);
    return 2;
  }
  // A windowed run that cannot open its window would run unseen at full speed.
  if (!run_options.headless && !host_use_sdl()) {
    con_error("no window can be opened: run with --headless to run without a window");
    return 1;
  }
  startup(argc, argv);
  frame_loop();
}
