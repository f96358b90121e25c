// Screenshots: SCR (the visible screen page), BMP and PNG of the filtered picture.
#include "video/screenshot.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "config/config.h"
#include "config/paths.h"
#include "config/status.h"
#include "core/byte_order.h"
#include "core/memory.h"
#include "host/atomic_file.h"
#include "video/filters.h"
#include "video/painter.h"
#include "video/palette.h"

unsigned screenshot_counter;

namespace {

// Clamping comes before the cast because converting an out-of-range double to uint8_t is
// undefined. The fraction is cut off, not rounded.
uint8_t clamp_channel(double v) { return uint8_t(std::clamp(v, 0.0, 255.0)); }

void png_write_callback(png_structp png, png_bytep data, png_size_t length) {
  FILE* f = static_cast<FILE*>(png_get_io_ptr(png));
  // png_error does not return: it jumps to the setjmp in write_png, which turns a short write into
  // a result of 0.
  if (fwrite(data, 1, length, f) != length) png_error(png, "Write Error");
}
void png_flush_callback(png_structp png) { fflush(static_cast<FILE*>(png_get_io_ptr(png))); }

}  // namespace

// Replaces the whole content of picture, so one object can be used again for another size.
void convert_to_picture24(const uint8_t* pixels, unsigned pitch, unsigned width, unsigned height,
                          unsigned format, Picture24& picture) {
  picture.width = width;
  picture.height = height;
  // Rounds up to a multiple of 4: a width of 5 needs 15 bytes and gets 16.
  picture.row_bytes = (width * 3 + 3) & ~3u;
  // Filling with zeros also sets the padding bytes, which the pixel loop never touches but
  // write_bmp writes out.
  picture.rows.assign(size_t(picture.row_bytes) * height, 0);
  for (unsigned y = 0; y < height; y++) {
    const uint8_t* src = pixels + size_t(y) * pitch;
    uint8_t* out = picture.rows.data() + size_t(y) * picture.row_bytes;
    for (unsigned x = 0; x < width; x++, out += 3) {
      uint8_t b = 0, g = 0, r = 0;
      switch (format) {
        case PIX_8: {
          uint32_t c = colour_table[src[x]];
          b = uint8_t(c), g = uint8_t(c >> 8), r = uint8_t(c >> 16);
          break;
        }
        case PIX_565: {
          unsigned p = src[2 * x] | src[2 * x + 1] << 8;
          // The casts and masks strip the neighbouring channels and leave the low bits zero, so a
          // full 5-bit channel becomes 248, not 255.
          b = uint8_t(p << 3), g = uint8_t((p >> 3) & 0xFC), r = uint8_t((p >> 8) & 0xF8);
          break;
        }
        case PIX_555: {
          unsigned p = src[2 * x] | src[2 * x + 1] << 8;
          b = uint8_t(p << 3), g = uint8_t((p >> 2) & 0xF8), r = uint8_t((p >> 7) & 0xF8);
          break;
        }
        case PIX_YUY2: {
          // Both pixels of a pair share U and V, so x is rounded down to even; luma is byte 0 or 2
          // of the pair.
          const uint8_t* pair = src + (x & ~1u) * 2;
          double c = 0.9803921569 * pair[(x & 1) ? 2 : 0];
          double u = pair[1], v = pair[3];
          // The constants fold in the chroma offset of 128: 128 * (0.0047 + 1.9899) is about
          // 255.3, so neutral chroma cancels out.
          r = clamp_channel(c + 0.004732927654 * u + 1.989858012 * v - 255.3076403);
          g = clamp_channel(c + 186.07167 - 0.478025693 * u - 0.9756592292 * v);
          b = clamp_channel(c + 2.004732928 * u - 0.01014198783 * v - 255.3076403);
          break;
        }
        default:
          b = src[4 * x], g = src[4 * x + 1], r = src[4 * x + 2];
          break;
      }
      out[0] = b, out[1] = g, out[2] = r;
    }
  }
}

void render_picture24(Picture24& picture) {
  unsigned pitch;
  const uint8_t* pixels = frame_picture(pitch);
  convert_to_picture24(pixels, pitch, video_output.width, video_output.height, video_output.format, picture);
}

// Writes a 54-byte header, 14 bytes for the file and 40 for the image, then the rows. For 5 x 2
// pixels a row is 16 bytes, the image 32 and the file 86. Header fields not set below stay zero,
// which means uncompressed.
int write_bmp(FILE* file, const Picture24& picture) {
  uint32_t w = picture.width, h = picture.height;
  // Must match the rounding in convert_to_picture24, since this many bytes are read from rows
  // spaced row_bytes apart.
  uint32_t row = (w * 3 + 3) & ~3u, image = row * h;
  uint8_t header[54] = {'B', 'M'};
  put32(header + 2, image + 54);
  put32(header + 10, 54);
  put32(header + 14, 40);
  // A positive height tells readers that the rows run from bottom to top.
  put32(header + 18, w);
  put32(header + 22, h);
  put16(header + 26, 1);
  put16(header + 28, 24);
  put32(header + 34, image);
  if (fwrite(header, 1, sizeof header, file) != sizeof header) return 0;
  // Bottom row first; the picture's rows carry the padding already.
  for (uint32_t y = h; y-- > 0;) {
    const uint8_t* src = picture.rows.data() + size_t(y) * picture.row_bytes;
    if (fwrite(src, 1, row, file) != row) return 0;
  }
  return 1;
}

int write_bmp_file(const std::string& path, unsigned width, unsigned height, const uint32_t* pixels) {
  Picture24 picture;
  // Bytes are taken in the order blue, green, red, which is how 0x00RRGGBB lies in memory on a
  // little-endian host.
  convert_to_picture24(reinterpret_cast<const uint8_t*>(pixels), width * 4, width, height, PIX_32,
                       picture);
  AtomicFile out;
  // The commit is reached only after the header and the rows were written in full.
  return atomic_open(out, path) && write_bmp(out.file, picture) && atomic_commit(out);
}

int write_png(FILE* file, const Picture24& picture) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return 0;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return 0;
  }
  // Built before setjmp, so a jump back on an error does not pass over its construction and the
  // return below still frees it.
  std::vector<png_bytep> rows(picture.height);
  for (unsigned y = 0; y < picture.height; y++)
    rows[y] = const_cast<png_bytep>(picture.rows.data() + size_t(y) * picture.row_bytes);
  // Errors raised by the libpng calls below land here, where both structures are freed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return 0;
  }
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_compression_level(png, 4);
  png_set_write_fn(png, file, png_write_callback, png_flush_callback);
  png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The rows hold blue first while the header promises RGB, so libpng has to swap the channels.
  // This must be set before the image is written.
  png_set_bgr(png);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return 1;
}

static int write_format(FILE* f, unsigned format) {
  // The raw screen memory is written as it is, without running the active filter.
  if (format == SCRSHOT_SCR) return fwrite(screen_page, 1, SCREEN_BYTES, f) == SCREEN_BYTES;
  Picture24 picture;
  render_picture24(picture);
  return format == SCRSHOT_BMP ? write_bmp(f, picture) : write_png(f, picture);
}

// The picture in `format` as the new content of `path`, through a temporary beside it.
static int write_format_file(const std::string& path, unsigned format, std::string& error) {
  AtomicFile out;
  if (atomic_open(out, path) && write_format(out.file, format) && atomic_commit(out)) return 1;
  // Keeps error from being empty when the file layer has no message of its own.
  error = out.error.empty() ? "the picture could not be encoded" : out.error;
  return 0;
}

int write_screenshot_file(const std::string& path, std::string& error) {
  // Only the last dot counts and case does not matter: "a.png.BMP" is written as BMP. An unknown
  // ending returns before a file is opened.
  const char* dot = strrchr(path.c_str(), '.');
  unsigned format;
  if (dot && !strcasecmp(dot, ".scr")) format = SCRSHOT_SCR;
  else if (dot && !strcasecmp(dot, ".bmp")) format = SCRSHOT_BMP;
  else if (dot && !strcasecmp(dot, ".png")) format = SCRSHOT_PNG;
  else {
    error = "the name must end in .scr, .bmp or .png";
    return 0;
  }
  return write_format_file(path, format, error);
}

void take_screenshot() {
  static const char* const extensions[] = {"scr", "bmp", "png"};
  // The format also indexes extensions, so a setting out of range falls back to SCR; the table
  // must keep the order of the SCRSHOT values.
  unsigned format = conf.scrshot <= SCRSHOT_PNG ? conf.scrshot : unsigned(SCRSHOT_SCR);
  // Earlier screenshots are never overwritten: the numbering goes on past them.
  char name[32];
  std::string path;
  do {
    // The counter moves on with each try. If numbers 0 and 1 are taken for this extension, the
    // file gets 000002 and the counter ends at 3. Wrapping round to 0 ends the search.
    snprintf(name, sizeof name, "sshot%06u.%s", screenshot_counter++, extensions[format]);
    path = write_path(name);
  } while (file_exists(path) && screenshot_counter != 0);
  std::string error;
  // A failed save still uses up its number.
  if (!write_format_file(path, format, error)) {
    report_save_failure(path, error);
    return;
  }
  set_status(("saving " + display_path(path)).c_str(), 30);
}
