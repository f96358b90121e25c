// The TZX reader and the player over what it built.
#include "machine_setup.h"
#include "media/tape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  load_tzx(data, size);
  fuzz_play_tape();
  return 0;
}
