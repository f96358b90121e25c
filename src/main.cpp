#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--help")) {
      puts("usage: velmor [-i file.ini] [--headless] [--frames N] [files...]");
      return 0;
    }
  }
  return 0;
}
