#include <cstdio>
#include <cstring>

#include "core/emul.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--help")) {
      fputs(command_line_help(), stdout);
      return 0;
    }
  }
  startup(argc, argv);
  frame_loop();
}
