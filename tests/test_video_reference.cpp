// Reference pictures: frames rendered here are compared with the PNGs in tests/reference/.
// VELMOR_UPDATE_REFERENCE=1 rewrites them (see tests/README.md).
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "video/extmodes.h"
#include "video_fixture.h"

namespace {

struct Rgb32Picture {
  // Pixels lie row by row without padding, so pixel x,y is at y * width + x. The top byte must be
  // zero, since check_reference compares whole 32-bit values and read_png fills only the lower 24
  // bits.
  unsigned width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB
};

bool write_png(const std::string& path, const Rgb32Picture& pic) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here, so a failure in a later png call also ends in
  // this branch.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, pic.width, pic.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(pic.width * 3);
  for (unsigned y = 0; y < pic.height; y++) {
    for (unsigned x = 0; x < pic.width; x++) {
      uint32_t c = pic.pixels[y * pic.width + x];
      row[3 * x] = uint8_t(c >> 16), row[3 * x + 1] = uint8_t(c >> 8), row[3 * x + 2] = uint8_t(c);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered data may reach the disk only at the close, so a full disk can show up here first.
  return fclose(f) == 0;
}

bool read_png(const std::string& path, Rgb32Picture& pic) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  // The size depends on image.format, so the format has to be set before this line.
  std::vector<uint8_t> data(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, data.data(), 0, nullptr)) return false;
  pic.width = image.width, pic.height = image.height;
  pic.pixels.resize(size_t(pic.width) * pic.height);
  for (size_t i = 0; i < pic.pixels.size(); i++)
    pic.pixels[i] = uint32_t(data[3 * i]) << 16 | uint32_t(data[3 * i + 1]) << 8 | data[3 * i + 2];
  return true;
}

Rgb32Picture render_active() {
  Rgb32Picture pic;
  pic.width = video_output.width, pic.height = video_output.height;
  pic.pixels.assign(size_t(pic.width) * pic.height, 0);
  render_frame(reinterpret_cast<uint8_t*>(pic.pixels.data()), pic.width * 4);
  return pic;
}

// The ASSERT and FAIL macros return from this function only; the calling test runs on. In update
// mode nothing is compared.
void check_reference(const std::string& name, const Rgb32Picture& pic) {
  const std::string dir = std::string(VELMOR_SOURCE_DIR) + "/tests/reference/";
  const std::string path = dir + name + ".png";
  const char* update = std::getenv("VELMOR_UPDATE_REFERENCE");
  if (update && *update == '1') {
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(write_png(path, pic)) << path;
    return;
  }
  Rgb32Picture ref;
  if (!read_png(path, ref)) {
    std::string fresh = (std::filesystem::temp_directory_path() / (name + ".png")).string();
    write_png(fresh, pic);
    FAIL() << "no reference picture " << path << "; this run's picture is in " << fresh;
  }
  ASSERT_EQ(ref.width, pic.width);
  ASSERT_EQ(ref.height, pic.height);
  size_t differ = 0;
  for (size_t i = 0; i < ref.pixels.size(); i++) differ += ref.pixels[i] != pic.pixels[i];
  if (differ) {
    std::string fresh = (std::filesystem::temp_directory_path() / (name + ".png")).string();
    write_png(fresh, pic);
    FAIL() << differ << " pixels differ from " << path << "; this run's picture is in " << fresh;
  }
}

void select(const char* filter) {
  strcpy(conf.video, filter);
  conf.driver = uint8_t(find_driver("ddrawt"));
  apply_video_settings();
}

// A test card: colour bars in the attributes, a checkerboard and diagonal in the pixels,
// border stripes during the top border and a multicolour band.
void draw_test_card() {
  // Paper is col / 4 and ink its complement: column 9 gives paper 2 and ink 5, 0x15, and from row
  // 12 on 0x55 with the bright bit.
  for (unsigned row = 0; row < 24; row++)
    for (unsigned col = 0; col < 32; col++)
      screen_page[0x1800 + row * 32 + col] = uint8_t((col / 4) << 3 | (7 - col / 4) | (row >= 12 ? 0x40 : 0));
  for (unsigned y = 0; y < 192; y++)
    for (unsigned col = 0; col < 32; col++) {
      uint8_t bits = ((y / 4) & 1) ? 0xF0 : 0x0F;
      if (col == (y / 6)) bits = uint8_t(0x80 >> (y % 8));
      screen_page[screen_line_offset[y] + col] = bits;
    }
}

TEST_F(VideoTest, ReferenceNormalTestCard) {
  select("normal");
  draw_test_card();
  run_frame([] {
    // 112 t-states are half a line, so the colour changes twice per line over 20 lines. The
    // accesses in this frame are in rising time order.
    for (unsigned k = 0; k < 40; k++) out_border(12597 + k * 112 + 30, uint8_t(k & 7));
    out_border(30000, 1);
    for (unsigned c = 8; c < 24; c++) poke_screen(17989 + 100 * 224 + 40, 0x1800 + 12 * 32 + c, 0x16);
  });
  check_reference("normal_test_card", render_active());
}

TEST_F(VideoTest, ReferenceDoubleWithScanLines) {
  select("double");
  draw_test_card();
  machine.border = 5;
  run_frame();
  check_reference("double_scanlines", render_active());
}

TEST_F(VideoTest, ReferenceAtmEgaMode) {
  conf.memory_model = ATM710;
  conf.use_palette = 0;
  set_banks();
  select("double");
  machine.pFF77 = 0;
  // Stripes of all 16 colours, one per 20 pixels, and a gradient of lines.
  for (unsigned y = 0; y < 200; y++)
    for (unsigned g = 0; g < 40; g++) {
      // The largest offset is 40 * 199 + 39 = 7999, so the mask never cuts anything off here.
      unsigned o = (40 * y + g) & 0x1FFF;
      // Some planes lie below screen_page, so the offset is added as a signed number.
      const int32_t plane[4] = {-0x10000, 0, -0xE000, 0x2000};
      for (unsigned k = 0; k < 4; k++) {
        unsigned x = 8 * g + 2 * k;
        // The sum reaches 337 at most, and 337 / 20 = 16 wraps to colour 0.
        unsigned c = ((x + y / 10) / 20) & 15;
        // Both pixels of the byte get colour c: bits 0-2 and 6 hold one, bits 3-5 and 7 the other.
        // Colour 9 gives 0xC9.
        screen_page[int32_t(o) + plane[k]] = uint8_t((c & 7) | (c & 8 ? 0x40 : 0) | (c & 7) << 3 | (c & 8 ? 0x80 : 0));
      }
    }
  run_frame();
  check_reference("atm_ega", render_active());
}

}  // namespace
