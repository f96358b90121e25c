// Screenshots: SCR is the screen page, BMP and PNG decode to the filtered picture, the
// numbering goes on past existing files, the host-depth conversions.
#include <gtest/gtest.h>
#include <png.h>

#include <fstream>
#include <iterator>

#include "app/overlay.h"
#include "config/paths.h"
#include "config/status.h"
#include "private_fs.h"
#include "test_actions_util.h"
#include "test_util.h"
#include "video/palette.h"
#include "video/screenshot.h"

using namespace actions_test;

namespace {

// Builds the value byte by byte, so it works at the unaligned offsets of a BMP header. The top
// byte is widened first because shifting an int of 0x80 or more by 24 would run into its sign bit.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Each test starts from a painted frame and a counter of 0, so its first picture is numbered
// 000000. Tests compare the written file either with screen_page or with reference(), which
// renders the same frame again.
class Screenshot : public MachineFixture {
 protected:
  void SetUp() override {
    MachineFixture::SetUp();
    screenshot_counter = 0;
    // A screen with some texture: stripes of ink and a few attributes.
    for (unsigned i = 0; i < 6144; i++) screen_page[i] = uint8_t(i * 7 + (i >> 8));
    // The mask lets only the ink bits and the bright bit vary, and the paper stays 7: i = 0x41
    // gives 0x38 ^ 0x41 = 0x79.
    for (unsigned i = 0; i < 768; i++) screen_page[6144 + i] = uint8_t(0x38 ^ (i & 0x47));
    machine.border = 2;
    // Painting comes last, so that the stripes, the attributes and the border set above are in the
    // frame that gets captured.
    paint_whole_frame();
  }
  // The filter's picture as B, G, R triples, top row first.
  static std::vector<uint8_t> reference() {
    Picture24 p;
    render_picture24(p);
    std::vector<uint8_t> out;
    // A row may be padded beyond its pixels, so only width * 3 bytes of each are copied. The
    // result is tightly packed and can be indexed by y * width * 3.
    for (unsigned y = 0; y < p.height; y++)
      out.insert(out.end(), p.rows.begin() + y * p.row_bytes, p.rows.begin() + y * p.row_bytes + p.width * 3);
    return out;
  }
};

TEST_F(Screenshot, ScrIsTheVisibleScreenPage) {
  conf.scrshot = SCRSHOT_SCR;
  take_screenshot();
  EXPECT_EQ(std::string(status_text), at_dir("saving @/sshot000000.scr"));
  EXPECT_EQ(status_timer, STATUS_MIN_FRAMES);
  std::vector<uint8_t> scr = read_bytes(dir / "sshot000000.scr");
  // 6144 bytes of pixels and 768 of attributes.
  ASSERT_EQ(scr.size(), 6912u);
  EXPECT_TRUE(std::equal(scr.begin(), scr.end(), screen_page));
}

TEST_F(Screenshot, NumberingGoesOnPastExistingFiles) {
  conf.scrshot = SCRSHOT_BMP;
  // The gap at 2 is deliberate: the first picture fills it, and the second has to step over the
  // existing 3 to reach 4.
  for (const char* name : {"sshot000000.bmp", "sshot000001.bmp", "sshot000003.bmp"})
    std::ofstream(dir / name) << "keep";
  take_screenshot();
  take_screenshot();
  EXPECT_TRUE(fs::exists(dir / "sshot000002.bmp"));
  EXPECT_TRUE(fs::exists(dir / "sshot000004.bmp"));
  EXPECT_EQ(std::string(status_text), at_dir("saving @/sshot000004.bmp"));
  std::ifstream kept(dir / "sshot000001.bmp");
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "keep") << "an earlier file is not overwritten";
}

TEST_F(Screenshot, BmpDecodesToThePicture) {
  std::vector<uint8_t> want = reference();
  conf.scrshot = SCRSHOT_BMP;
  take_screenshot();
  std::vector<uint8_t> bmp = read_bytes(dir / "sshot000000.bmp");
  ASSERT_GE(bmp.size(), 54u);
  // Offsets in the BMP headers: 2 is the file size, 10 the start of the pixels, 18 the width, 22
  // the height and 28 the bits per pixel.
  unsigned w = le32(&bmp[18]), h = le32(&bmp[22]);
  EXPECT_EQ(w, video_output.width);
  EXPECT_EQ(h, video_output.height);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(le32(&bmp[2]), w * h * 3 + 54);
  EXPECT_EQ(le32(&bmp[10]), 54u);
  EXPECT_EQ(bmp[28], 24);
  // BMP rows are rounded up to four bytes. This size has no room for padding, so it holds for
  // widths divisible by four, and the row comparison below relies on it.
  ASSERT_EQ(bmp.size(), w * h * 3 + 54);
  // Bottom row first.
  for (unsigned y = 0; y < h; y++)
    ASSERT_TRUE(std::equal(want.begin() + y * w * 3, want.begin() + (y + 1) * w * 3,
                           bmp.begin() + 54 + (h - 1 - y) * w * 3))
        << "row " << y;
  // Not a blank picture: the border and the screen differ.
  EXPECT_NE(std::count(want.begin(), want.end(), want[0]), long(want.size()));
}

TEST_F(Screenshot, PngDecodesToThePicture) {
  std::vector<uint8_t> want = reference();
  conf.scrshot = SCRSHOT_PNG;
  take_screenshot();
  png_image image = {};
  // libpng's simplified reader wants a zeroed structure with the version set before the first
  // call.
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, (dir / "sshot000000.png").c_str()));
  EXPECT_EQ(image.width, video_output.width);
  EXPECT_EQ(image.height, video_output.height);
  // Set between the two read calls: libpng converts to this layout, the byte order of reference(),
  // and PNG_IMAGE_SIZE below computes the buffer from it.
  image.format = PNG_FORMAT_BGR;
  std::vector<uint8_t> got(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, got.data(), 0, nullptr));
  EXPECT_TRUE(got == want);
}

TEST_F(Screenshot, ExitScreenshotFollowsTheExtension) {
  struct Row {
    const char* name;
    int ok;
  };
  // The upper-case name shows that the extension's case doesn't matter. The refused names stand
  // last, so that error still holds their message after the loop.
  const Row rows[] = {{"a.scr", 1}, {"b.BMP", 1}, {"c.png", 1}, {"d.gif", 0}, {"noext", 0}};
  std::string error;
  for (const Row& r : rows) {
    std::string path = (dir / r.name).string();
    EXPECT_EQ(write_screenshot_file(path, error), r.ok) << r.name;
    EXPECT_EQ(fs::exists(path), bool(r.ok)) << r.name;
  }
  EXPECT_EQ(error, "the name must end in .scr, .bmp or .png");
  EXPECT_EQ(fs::file_size(dir / "a.scr"), 6912u);
  // The extension is a good one here, so the failure comes from opening the file and the text is
  // the system's.
  EXPECT_EQ(write_screenshot_file((dir / "missing-dir" / "x.png").string(), error), 0);
  EXPECT_EQ(error, "No such file or directory");
}

// F9 into a full disk: the status line says why, no partial file stays, the counter goes on.
TEST_F(Screenshot, FailedScreenshotIsReportedOnTheStatusLine) {
  conf.scrshot = SCRSHOT_BMP;
  // The filler takes 28 of the 32 KiB, which leaves too little for the BMP. The second callback
  // returns an empty string when all is well, otherwise what it found, and that is checked as
  // run.failure.
  PrivateFsResult run = run_on_private_tmpfs(
      32 * 1024, false, [](const std::string& d) { write_filler(d + "/filler", 28 * 1024); },
      [](const std::string& d) -> std::string {
        write_dir = d;
        testing::internal::CaptureStdout();
        take_screenshot();
        std::string out = testing::internal::GetCapturedStdout();
        std::string want = "can't save " + d + "/sshot000000.bmp: No space left on device";
        if (status_text != want) return std::string("status: ") + status_text;
        if (out.find(want) == std::string::npos) return "console: " + out;
        int entries = 0;
        for (const auto& e : fs::directory_iterator(d)) entries += e.is_regular_file();
        // The one file allowed to be there is the filler.
        return entries == 1 ? "" : "a partial screenshot stayed";
      });
  if (!run.available) GTEST_SKIP() << "no private tmpfs here";
  EXPECT_EQ(run.failure, "");
}

// The status line drawn by the overlay is part of the picture.
TEST_F(Screenshot, OverlayIsInThePicture) {
  std::vector<uint8_t> plain = reference();
  set_status("MARK", 50);
  draw_overlay(true);
  EXPECT_NE(reference(), plain);
}

TEST(Picture24, HostDepthsConvert) {
  struct Row {
    unsigned format;
    std::vector<uint8_t> pixel;  // one host pixel (two for YUY2)
    uint8_t b, g, r;
  };
  // Entries are 0x00RRGGBB: index 3 must come out as blue 0x56, green 0x34, red 0x12 in the PIX_8
  // row.
  colour_table[3] = 0x00123456;
  // Five- and six-bit channels are shifted up with their low bits left zero, so full white in 565
  // is 31 << 3 = 0xF8 and 63 << 2 = 0xFC, not 0xFF.
  const Row rows[] = {
    {PIX_32, {0x11, 0x22, 0x33, 0x00}, 0x11, 0x22, 0x33},
    {PIX_8, {3}, 0x56, 0x34, 0x12},
    {PIX_565, {0xFF, 0xFF}, 0xF8, 0xFC, 0xF8},
    {PIX_565, {0x1F, 0x00}, 0xF8, 0x00, 0x00},
    {PIX_565, {0x00, 0xF8}, 0x00, 0x00, 0xF8},
    {PIX_555, {0xE0, 0x03}, 0x00, 0xF8, 0x00},
    {PIX_555, {0x00, 0x7C}, 0x00, 0x00, 0xF8},
    // Y U Y V: grey (U = V = 128) stays grey; the channels clamp to 0..255.
    {PIX_YUY2, {128, 128, 128, 128}, 125, 125, 125},
    {PIX_YUY2, {255, 128, 255, 255}, 248, 126, 255},
    {PIX_YUY2, {0, 0, 0, 0}, 0, 186, 0},
  };
  for (const Row& row : rows) {
    Picture24 p;
    convert_to_picture24(row.pixel.data(), unsigned(row.pixel.size()), 1, 1, row.format, p);
    // One pixel takes three bytes, and the row is rounded up to four.
    ASSERT_EQ(p.row_bytes, 4u);
    EXPECT_EQ(p.rows[0], row.b) << row.format;
    EXPECT_EQ(p.rows[1], row.g) << row.format;
    EXPECT_EQ(p.rows[2], row.r) << row.format;
  }
}

}  // namespace
