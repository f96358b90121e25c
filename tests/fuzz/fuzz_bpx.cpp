// The "bpx.ini" reader on arbitrary text, then the writer over what it set.
#include <cstdio>
#include <cstring>

#include "debugger/breakpoints.h"
#include "machine_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (fuzz_machine_init(), true);
  (void)ready;
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (!file) return 0;
  read_breakpoints(file, "fuzz.ini");
  fclose(file);
  breakpoints_text();
  for (unsigned i = 0; i < DEBUG_PROCESSORS; i++) memset(processor_marks(i), 0, 65536);
  return 0;
}
