// TAP: a sequence of blocks, each a 16-bit length and that many bytes from the flag byte on.
#include "host/console.h"
#include "media/tape_image.h"

int load_tap(const uint8_t* data, size_t size) {
  tape_begin_image();
  size_t pos = 0;
  while (pos + 2 <= size) {
    size_t n = rd16(data + pos);
    pos += 2;
    if (!n) break;
    if (n > size - pos) {  // truncated block: keep what came before
      con_error("TAP: block %zu at offset %zu is cut short (%zu of %zu bytes); the tape ends there",
                tape.blocks.size() + 1, pos - 2, size - pos, n);
      pos = SIZE_MAX;
      break;
    }
    tape_add_block(tape_standard_description(data + pos, n));
    tape_encode_rom_block(data + pos, n, 1000);
    pos += n;
  }
  tape_finish_image(false);
  return pos == size && !tape.blocks.empty();
}
