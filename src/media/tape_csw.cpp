// CSW 1.01 and 2.0: run lengths of a sampled square wave, plain or Z-RLE (zlib).
#include <zlib.h>

#include <cstring>
#include <vector>

#include "host/console.h"
#include "media/tape_image.h"

namespace {
constexpr size_t CSW_SIGNATURE_SIZE = 23;          // "Compressed Square Wave" and 0x1A
// Bound on the decompressed data: every byte is at most one pulse.
constexpr size_t CSW_INFLATE_LIMIT = TAPE_MAX_STREAM;
constexpr uint32_t CSW_MAX_RATE = 3500000;

// Inflates a whole zlib stream; 0 on any zlib error, a truncated stream or too much output
// (`too_large` set).
int inflate_all(const uint8_t* in, size_t size, std::vector<uint8_t>& out, bool& too_large) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return 0;
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = uInt(size);
  out.resize(std::min<size_t>(std::max<size_t>(size * 4, 65536), CSW_INFLATE_LIMIT));
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (z.total_out == out.size()) {
      if (out.size() >= CSW_INFLATE_LIMIT) {
        too_large = true;
        break;
      }
      out.resize(std::min(out.size() * 2, CSW_INFLATE_LIMIT));
    }
    z.next_out = out.data() + z.total_out;
    z.avail_out = uInt(out.size() - z.total_out);
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_BUF_ERROR && z.avail_out) break;  // input ended before the stream did
    if (rc == Z_BUF_ERROR) rc = Z_OK;             // output full: grow and go on
  }
  out.resize(z.total_out);
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}
}  // namespace

int load_csw(const uint8_t* data, size_t size) {
  tape_begin_image();
  tape_add_block("CSW tape image");
  if (size < 0x20 || memcmp(data, "Compressed Square Wave\x1A", CSW_SIGNATURE_SIZE)) return 0;
  uint32_t rate;
  unsigned compression, flags;
  size_t start;
  switch (data[23]) {
    case 1:
      rate = rd16(data + 25);
      compression = data[27];
      flags = data[28];
      start = 0x20;
      break;
    case 2:
      if (size < 52) return 0;
      rate = rd32(data + 25);
      compression = data[33];
      flags = data[34];
      start = 52 + size_t(data[35]);
      if (start > size) return 0;
      break;
    default:
      return 0;
  }
  if (rate == 0 || rate > CSW_MAX_RATE) return 0;
  std::vector<uint8_t> inflated;
  const uint8_t* rle = data + start;
  size_t rle_size = size - start;
  if (compression == 2) {
    bool too_large = false;
    if (!inflate_all(rle, rle_size, inflated, too_large)) {
      if (too_large) con_error("CSW: the data inflates to more than %zu MiB", CSW_INFLATE_LIMIT >> 20);
      return 0;
    }
    rle = inflated.data();
    rle_size = inflated.size();
  } else if (compression != 1) {
    return 0;
  }

  uint32_t sample = CSW_MAX_RATE / rate;
  tape.stream.reserve(std::min<size_t>(rle_size + 2, TAPE_MAX_STREAM));
  if (!(flags & 1)) tape_add_pulse(1);
  int ok = 1;
  for (size_t i = 0; i < rle_size;) {
    uint64_t samples = rle[i++];
    if (!samples) {
      if (rle_size - i < 4) {
        ok = 0;
        break;
      }
      samples = rd32(rle + i);
      i += 4;
    }
    // Pulses are 32-bit; anything longer than ten minutes of silence is clipped.
    uint64_t len = std::min<uint64_t>(samples * sample, INT32_MAX);
    tape_add_pulse(int32_t(len));
  }
  tape_add_pulse(350000);
  tape_finish_image(false);
  return ok;
}
