// The SP loader on the input, and the SNA loaders on the input stretched to their sizes.
#include <vector>

#include "machine_setup.h"
#include "media/snapshot.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_machine_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  load_sp(data, size);
  if (!size) return 0;
  for (size_t n : {SNA48_SIZE, SNA128_SIZE, SNA128_LONG_SIZE}) {
    std::vector<uint8_t> file(n);
    for (size_t i = 0; i < n; i++) file[i] = data[i % size];
    if (n == SNA48_SIZE) load_sna48(file.data(), n);
    else load_sna128(file.data(), n);
  }
  return 0;
}
