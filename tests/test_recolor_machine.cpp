// The "Recolor Renderer" filter on the emulated machine: a Z80 program draws a sprite band
// into the screen, the painter fills the frame buffer, the filter recolours the picture.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "core/z80_tables.h"
#include "machine_fixture.h"
#include "test_recolor_fixture.h"
#include "video/extmodes.h"
#include "video/filters.h"
#include "video/painter.h"
#include "video/palette.h"
#include "video/render_plain.h"

using namespace rctest;

namespace {

// Copies the 16 rows x 32 bytes at 0x9000 to screen lines 16..31, over and over.
const uint8_t band_copier[] = {
    0xF3,              // 8000 di
    0x31, 0x00, 0xA0,  // 8001 ld sp,0xA000
    0x21, 0x00, 0x90,  // 8004 again: ld hl,0x9000
    0x11, 0x40, 0x40,  // 8007 ld de,0x4040   (line 16)
    0xCD, 0x15, 0x80,  // 800A call rows8
    0x11, 0x60, 0x40,  // 800D ld de,0x4060   (line 24)
    0xCD, 0x15, 0x80,  // 8010 call rows8
    0x18, 0xEF,        // 8013 jr again
    0x06, 0x08,        // 8015 rows8: ld b,8
    0xC5, 0xD5,        // 8017 row: push bc; push de
    0x01, 0x20, 0x00,  // 8019 ld bc,32
    0xED, 0xB0,        // 801C ldir
    0xD1, 0x14, 0xC1,  // 801E pop de; inc d; pop bc
    0x10, 0xF4,        // 8021 djnz row
    0xC9,              // 8023 ret
};

void poke(uint32_t address, uint8_t value) { bank_write[address >> 14][address & 0x3FFF] = value; }

class RecolorMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = make_pack_dir();
    build_flag_tables();
    setup_machine();
    std::strcpy(conf.video, "rcdouble");
    machine.pEFF7 = 0x10;
    set_banks();
    init_video_tables();
    plug_video_devices();
    apply_video_settings();
    ASSERT_EQ(video_output.format, PIX_32);
    ASSERT_EQ(video_output.width, 640u);
    ASSERT_EQ(video_output.height, 480u);
    std::memset(screen_page + 0x1800, 0x38, 768);  // black ink on white paper
    for (size_t i = 0; i < sizeof band_copier; i++) poke(0x8000 + uint32_t(i), band_copier[i]);
    cpu.pc = 0x8000;
    recolor_engine = RcEngine();
    recolor_set_pack_dir(dir.string());
    audio_free();
  }
  void TearDown() override {
    recolor_engine = RcEngine();
    recolor_set_pack_dir("");
    audio_free();
    fs::remove_all(dir);
  }
  // The sprite's ink at pixel column x of the band (0..255).
  void band_sprite(const Art& art, int x) {
    for (uint32_t a = 0x9000; a < 0x9200; a++) poke(a, 0);
    for (int r = 0; r < 16; r++)
      for (int c = 0; c < 16; c++)
        if (art[r][c] == '#') {
          uint32_t a = 0x9000 + uint32_t(r * 32 + (x + c) / 8);
          poke(a, uint8_t(bank_read[a >> 14][a & 0x3FFF] | 0x80 >> ((x + c) & 7)));
        }
  }
  std::vector<uint32_t> picture = std::vector<uint32_t>(640 * 480);
  std::vector<uint32_t> plain = std::vector<uint32_t>(640 * 480);
  fs::path dir;
};

TEST_F(RecolorMachine, ZxProgramSpriteIsRecolouredAtEveryPixelShift) {
  write_pattern(dir / "ship.bmp", ship);
  write_solid(dir / "ship_col.bmp", 32, 32, 0x3344CC);
  write_text(dir / "settings.txt", "1 pixel ship.bmp ship_col.bmp\n");
  for (int x = 40; x < 58; x++) {
    band_sprite(ship, x);
    emulate_frame();
    render_double(reinterpret_cast<uint8_t*>(plain.data()), 640 * 4);
    recolor_render(reinterpret_cast<uint8_t*>(picture.data()), 640 * 4);
    ASSERT_TRUE(recolor_engine.rules_loaded);
    // Paper line 16 is frame-buffer line top + 16; the pattern's pixel x is left + x.
    const int ox = 2 * (int(video.left) + x), oy = 2 * (int(video.top) + 16);
    for (int y = 0; y < 480; y++)
      for (int px = 0; px < 640; px++) {
        bool inside = px >= ox && px < ox + 32 && y >= oy && y < oy + 32;
        uint32_t want = inside ? 0x3344CCu : plain[size_t(y) * 640 + px];
        ASSERT_EQ(picture[size_t(y) * 640 + px], want) << "sprite at " << x << ": pixel " << px << "," << y;
      }
  }
}

TEST_F(RecolorMachine, PackDirectoryComesFromTheCommandLineThenTheConfiguration) {
  recolor_set_pack_dir("");
  EXPECT_EQ(recolor_pack_dir(), fs::path("game"));
  std::strcpy(conf.recolor_dir, "/packs/from-ini");
  EXPECT_EQ(recolor_pack_dir(), fs::path("/packs/from-ini"));
  recolor_set_pack_dir("cli-pack");
  EXPECT_EQ(recolor_pack_dir(), fs::path("cli-pack"));
}

TEST_F(RecolorMachine, MutingChangesTheConfiguredVolumes) {
  write_pattern(dir / "ship.bmp", ship);
  write_wav(dir / "boom.wav", 882 * 3, 5000, int(conf.sound_fq));
  write_text(dir / "settings.txt", "4 sound-pixel ship.bmp boom.wav appears mute_beeper mute_ay\n");
  conf.beeper_vol = 3000;
  conf.ay_vol = 2000;
  band_sprite(ship, 77);
  emulate_frame();
  recolor_render(reinterpret_cast<uint8_t*>(picture.data()), 640 * 4);
  EXPECT_EQ(conf.beeper_vol, 0u);
  EXPECT_EQ(conf.ay_vol, 0u);
  std::vector<uint32_t> out(882 * 3, 0);
  audio_mix(out.data(), out.size());
  EXPECT_EQ(int16_t(out[0]), 5000);
  emulate_frame();
  recolor_render(reinterpret_cast<uint8_t*>(picture.data()), 640 * 4);
  EXPECT_EQ(conf.beeper_vol, 3000u);
  EXPECT_EQ(conf.ay_vol, 2000u);
}

// The demo of data/recolor-demo: its tape's code block run on the machine, its pack painting it.
TEST_F(RecolorMachine, DemoTapePaintsFiguresShipAndDoorAndChimes) {
  const fs::path demo = fs::path(VELMOR_SOURCE_DIR) / "data" / "recolor-demo";
  std::ifstream in(demo / "demo.tap", std::ios::binary);
  ASSERT_TRUE(in) << demo;
  std::vector<uint8_t> tap((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Blocks: length, flag, bytes, checksum. The code block follows the header of type 3.
  std::vector<std::vector<uint8_t>> blocks;
  for (size_t at = 0; at + 2 <= tap.size();) {
    size_t n = tap[at] | tap[at + 1] << 8;
    ASSERT_LE(at + 2 + n, tap.size());
    uint8_t check = 0;
    for (size_t i = 0; i < n; i++) check ^= tap[at + 2 + i];
    EXPECT_EQ(check, 0) << "block at " << at;
    blocks.emplace_back(tap.begin() + long(at) + 2, tap.begin() + long(at + 2 + n));
    at += 2 + n;
  }
  ASSERT_EQ(blocks.size(), 4u);
  ASSERT_EQ(blocks[2][1], 3);
  const uint16_t start = uint16_t(blocks[2][14] | blocks[2][15] << 8);
  ASSERT_EQ(start, 0x8000);
  for (size_t i = 1; i + 1 < blocks[3].size(); i++) poke(start + uint32_t(i - 1), blocks[3][i]);

  recolor_set_pack_dir(demo.string());
  conf.beeper_vol = 4000;
  const int left = int(video.left), top = int(video.top);
  // Output pixel of emulated pixel (x, y) of a painting placed at paper (px, py) with its
  // one-pixel margin: the odd pixel of the 2 x 2 block carries the plain colour.
  auto painted = [&](int px, int py, int x, int y) {
    int ox = 2 * (left + px - 1) + 2 * (x + 1) + 1, oy = 2 * (top + py - 1) + 2 * (y + 1) + 1;
    return picture[size_t(oy) * 640 + ox];
  };
  // The demo program's frame counter and ship position.
  auto frames = [] { return bank_read[2][0x00ED] | bank_read[2][0x00EE] << 8; };
  auto ship_x = [] { return int(bank_read[2][0x00EF]); };
  std::vector<uint32_t> samples(882);
  bool checked_early = false;
  for (int frame = 1; frame < 200 && frames() < 130; frame++) {
    emulate_frame();
    recolor_render(reinterpret_cast<uint8_t*>(picture.data()), 640 * 4);
    std::fill(samples.begin(), samples.end(), 0u);
    audio_mix(samples.data(), samples.size());
    ASSERT_TRUE(recolor_engine.rules_loaded);
    if (frames() == 20) {
      checked_early = true;
      EXPECT_EQ(painted(48, 48, 4, 0), 0xF2C08Au);   // face
      EXPECT_EQ(painted(48, 48, 4, 8), 0x2A6AE0u);   // blue shirt
      EXPECT_EQ(painted(160, 48, 4, 8), 0xE03A2Au);  // red shirt over the blue one
      EXPECT_EQ(painted(ship_x(), 96, 6, 2), 0xFFE040u) << "cockpit";
      EXPECT_EQ(painted(ship_x(), 96, 7, 9), 0x30C8E8u) << "hull";
      EXPECT_NE(painted(208, 48, 0, 0), 0x6A4020u) << "no door yet";
      EXPECT_EQ(conf.beeper_vol, 4000u);
    }
  }
  ASSERT_TRUE(checked_early);
  ASSERT_EQ(frames(), 130);  // the door appeared two frames ago
  EXPECT_EQ(painted(208, 48, 0, 0), 0x6A4020u);
  EXPECT_EQ(painted(208, 48, 14, 8), 0xFFD040u);  // the handle
  EXPECT_EQ(conf.beeper_vol, 0u);
  int loud = 0;
  for (uint32_t w : samples) loud += std::abs(int16_t(w)) > 1000;
  EXPECT_GT(loud, 200) << "the chime plays";
}

}  // namespace
