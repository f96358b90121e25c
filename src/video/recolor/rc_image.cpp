// BMP reading and pattern preparation for the recolor rules.
#include "video/recolor/rc_image.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "core/byte_order.h"
#include "host/console.h"

namespace {

// Larger images cannot be meant for a 640 x 480 picture; refusing them keeps a damaged
// header from asking for gigabytes.
constexpr int MAX_SIDE = 8192;

}  // namespace

// Reads the whole file into memory and checks the header, the size and the amount of pixel data
// before touching a pixel, so the copy loop needs no bounds tests of its own.
RcBitmapFile read_bmp24(const std::filesystem::path& path, const std::string& name) {
  std::error_code error;
  std::ifstream in;
  // The overload with an error code does not throw, so a missing path, a directory and an
  // unreadable file all end in the same "not found" message.
  if (std::filesystem::is_regular_file(path, error)) in.open(path, std::ios::binary);
  if (!in.is_open()) throw RcError("File " + name + " not found");
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 26 bytes are the 14-byte file header plus the 12-byte core header, which keeps the header
  // reads up to offset 25 inside the buffer. The longer header gets its own size test below.
  if (file.size() < 26 || file[0] != 'B' || file[1] != 'M')
    throw RcError("File " + name + " is not a BMP image");
  const uint32_t data_offset = rd32(&file[10]);
  const uint32_t header = rd32(&file[14]);
  int64_t width, height;  // a stored height of INT32_MIN has no 32-bit negation
  uint32_t bits, compression = 0;
  if (header == 12) {  // the old core header
    width = rd16(&file[18]);
    height = rd16(&file[20]);
    bits = rd16(&file[24]);
  } else if (header >= 40 && file.size() >= 14 + 40) {
    width = int32_t(rd32(&file[18]));
    height = int32_t(rd32(&file[22]));
    bits = rd16(&file[28]);
    compression = rd32(&file[30]);
  } else {
    throw RcError("File " + name + " is not a BMP image");
  }
  if (compression != 0)
    throw RcError("File " + name + ": compressed BMP images are not supported, save it uncompressed");
  if (bits != 24)
    throw RcError("File " + name + ": " + std::to_string(bits) +
                  "-bit BMP images are not supported, save it with 24 bits per pixel");
  // A negative height marks rows stored top first. The sign must be dropped before the size check,
  // which refuses heights of 0 or less.
  const bool top_down = height < 0;
  if (top_down) height = -height;
  if (width <= 0 || height <= 0 || width > MAX_SIDE || height > MAX_SIDE)
    throw RcError("File " + name + ": image size " + std::to_string(width) + "x" +
                  std::to_string(height) + " is not supported");
  // Stored rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes of pixels and a
  // stride of (15 + 3) & ~3 = 16.
  const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
  // The offset is compared first because the unsigned subtraction would wrap for an offset past
  // the end. The last row may lack its padding: 5 x 2 pixels need 16 + 15 = 31 bytes.
  if (data_offset > file.size() || file.size() - data_offset < stride * (height - 1) + size_t(width) * 3)
    throw RcError("File " + name + " is truncated");

  RcBitmapFile bmp;
  bmp.width = int(width);
  bmp.height = int(height);
  bmp.pixels.resize(size_t(width) * height);
  for (int y = 0; y < height; y++) {
    const uint8_t* row = &file[data_offset + stride * size_t(top_down ? y : height - 1 - y)];
    for (int x = 0; x < width; x++) {
      const uint8_t* p = row + x * 3;  // blue, green, red
      bmp.pixels[size_t(y) * width + x] = uint32_t(p[2]) << 16 | p[1] << 8 | p[0];
    }
  }
  return bmp;
}

// Ink and mask bits of 24-bit pixels.
static void pattern_from_pixels(RcImage& image, const std::vector<uint32_t>& pixels) {
  const int row_bytes = image.row_bytes();
  image.data.assign(size_t(row_bytes) * image.height, 0);
  image.mask.assign(size_t(row_bytes) * image.height, 0);
  for (int y = 0; y < image.height; y++) {
    for (int x = 0; x < image.width; x++) {
      uint32_t colour = pixels[size_t(y) * image.width + x];
      uint8_t bit = uint8_t(0x80 >> (x & 7));
      size_t at = size_t(y) * row_bytes + x / 8;
      // Transparent pixels leave both bits 0. Other colours set the mask bit, and those that are
      // not ink count as significant paper.
      if (colour == RC_TRANSPARENT) continue;
      image.mask[at] |= bit;
      if (colour == RC_INK) image.data[at] |= bit;
    }
  }
}

// The first usable pair of bytes, or key 0 with "zero key assigned" on the console.
static void choose_key(RcImage& p, bool block_key) {
  const int row_bytes = p.row_bytes();
  // A key is two bytes one above the other, so the last row cannot start one. The scan goes row by
  // row from the top and takes the first pair that passes.
  for (int r = 0; r + 1 < p.height; r++) {
    if (block_key && r % 8) continue;
    for (int c = 0; c < row_bytes; c++) {
      size_t at = size_t(r) * row_bytes + c, below = at + row_bytes;
      // Both bytes must be fully significant, as a key compared as a whole number has no room for
      // transparent pixels.
      if (p.mask[at] != 0xFF || p.mask[below] != 0xFF) continue;
      // The upper byte goes into the high half: 0x3C above 0x42 gives 0x3C42. Pairs that are all
      // paper or all ink are passed over.
      uint16_t k = uint16_t(p.data[at] << 8 | p.data[below]);
      if (k == 0x0000 || k == 0xFFFF) continue;
      p.key = k;
      p.key_x = c;
      p.key_y = r;
      return;
    }
  }
  p.key = 0;
  p.key_x = p.key_y = 0;
  con_print(CON_YELLOW, "%s: zero key assigned\n", p.file_name.c_str());
}

std::shared_ptr<RcImage> load_pattern(const std::filesystem::path& path, const std::string& name,
                                      bool block_key) {
  RcBitmapFile bmp = read_bmp24(path, name);
  // Must be refused here, because row_bytes() is width / 8 rounded down and the pixels of a
  // partial last byte would spill into the next row.
  if (bmp.width % 8)
    throw RcError("File " + name + ": a pattern must be a multiple of 8 pixels wide, this one is " +
                  std::to_string(bmp.width));
  auto image = std::make_shared<RcImage>();
  image->width = bmp.width;
  image->height = bmp.height;
  image->file_name = name;
  pattern_from_pixels(*image, bmp.pixels);
  // Needs the finished data and mask, and the file name for its console message.
  choose_key(*image, block_key);
  return image;
}

std::shared_ptr<RcImage> load_replacement(const std::filesystem::path& path, const std::string& name) {
  RcBitmapFile bmp = read_bmp24(path, name);
  auto image = std::make_shared<RcImage>();
  image->width = bmp.width;
  image->height = bmp.height;
  image->file_name = name;
  image->pixels = std::move(bmp.pixels);
  return image;
}

// Expects a shift from 0 to 7. The key is copied unshifted, so it still describes the original
// pattern and not the bits stored in this image.
std::shared_ptr<RcImage> shifted_pattern(const RcImage& p, int shift) {
  auto s = std::make_shared<RcImage>();
  s->width = p.width + 8;
  s->height = p.height;
  s->key = p.key;
  s->key_x = p.key_x;
  s->key_y = p.key_y;
  s->file_name = p.file_name;
  const int in_bytes = p.row_bytes(), out_bytes = s->row_bytes();
  s->data.assign(size_t(out_bytes) * s->height, 0);
  s->mask.assign(size_t(out_bytes) * s->height, 0);
  for (int y = 0; y < p.height; y++) {
    for (int c = 0; c < in_bytes; c++) {
      size_t from = size_t(y) * in_bytes + c, to = size_t(y) * out_bytes + c;
      // Each source byte is spread over two output bytes, and OR joins it with the part its left
      // neighbour left there. With shift 3, 0xB4 puts 0x16 in the first byte and 0x80 in the
      // second. Shift 0 puts nothing in the second.
      s->data[to] |= uint8_t(p.data[from] >> shift);
      s->mask[to] |= uint8_t(p.mask[from] >> shift);
      s->data[to + 1] |= uint8_t(p.data[from] << (8 - shift));
      s->mask[to + 1] |= uint8_t(p.mask[from] << (8 - shift));
    }
  }
  return s;
}
