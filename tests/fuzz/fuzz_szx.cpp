// The SZX loader on the input, and on the input behind a valid header (so that the chunk
// walk and the page decompression see most of the cases); the first byte picks the machine.
#include <string>
#include <vector>

#include "machine_setup.h"
#include "media/snapshot.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_machine_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  load_szx(data, size, error);
  if (!size) return 0;
  std::vector<uint8_t> file = {'Z', 'X', 'S', 'T', 1, 4, uint8_t(data[0] % 17), 0};
  file.insert(file.end(), data + 1, data + size);
  load_szx(file.data(), file.size(), error);
  return 0;
}
