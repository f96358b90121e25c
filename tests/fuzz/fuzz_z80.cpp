// The Z80 snapshot loader.
#include "machine_setup.h"
#include "media/snapshot.h"

// The machine is set up once per process, so inputs load over whatever state earlier ones left.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_machine_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  load_z80(data, size);
  return 0;
}
