// The recolor engine on a frame buffer built by the test: replacements, layers, transparency,
// clipping, colour conditions, protection, sounds and muting, view modes.
#include <gtest/gtest.h>

#include <algorithm>

#include "test_recolor_fixture.h"

using namespace rctest;

namespace {

// A replacement image the test writes and expects: one colour with optional transparent holes.
struct Solid {
  const char* file;
  int w, h;
  uint32_t colour;
  bool (*hole)(int x, int y);
};

bool corner_hole(int x, int y) { return x < 4 && y < 4; }
bool stripe_hole(int x, int) { return x % 4 == 1; }

const Solid hero_col{"hero_col.bmp", 32, 32, 0x11AA22, corner_hole};
const Solid top_col{"top.bmp", 8, 8, 0xEE1100, nullptr};
const Solid under_col{"under.bmp", 40, 40, 0x0000EE, nullptr};
const Solid ship_col{"ship_col.bmp", 32, 32, 0x3344CC, stripe_hole};
const Solid big_col{"big.bmp", 64, 64, 0x778899, nullptr};

struct Placed {
  const Solid* image;
  int x, y, layer;
};

// Picture the engine must produce: the plain picture with `items` drawn by layer, clipped.
Picture expected_picture(const Frame& frame, std::vector<Placed> items) {
  Picture p;
  current_frame = &frame;
  plain_double(p.bytes(), 640 * 4);
  std::stable_sort(items.begin(), items.end(), [](const Placed& a, const Placed& b) { return a.layer < b.layer; });
  for (const Placed& it : items)
    for (int y = 0; y < it.image->h; y++)
      for (int x = 0; x < it.image->w; x++) {
        int px = it.x + x, py = it.y + y;
        if (px < 0 || py < 0 || px >= 640 || py >= 480) continue;
        if (it.image->hole && it.image->hole(x, y)) continue;
        p.pixels[size_t(py) * 640 + px] = it.image->colour;
      }
  return p;
}

// Where the two pictures differ first, or "" when they are equal.
std::string first_difference(const Picture& got, const Picture& want) {
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++)
      if (got.at(x, y) != want.at(x, y)) {
        char text[96];
        snprintf(text, sizeof text, "at (%d, %d): 0x%06X, expected 0x%06X", x, y, got.at(x, y), want.at(x, y));
        return text;
      }
  return "";
}

int apply_calls = 0;
void count_apply() { apply_calls++; }

class RecolorEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = make_pack_dir();
    write_pattern(dir / "hero.bmp", hero);
    write_pattern(dir / "ship.bmp", ship);
    for (const Solid* s : {&hero_col, &top_col, &under_col, &ship_col, &big_col})
      write_solid(dir / s->file, s->w, s->h, s->colour, s->hole);
    frame.clear();
    engine.pack_dir = dir;
    engine.volumes = {&beeper, &ay, count_apply};
    apply_calls = 0;
    audio_free();
    ASSERT_TRUE(audio_init(AUDIO_DEVICE_DEFAULT, 44100));
  }
  void TearDown() override {
    engine = RcEngine();  // closes the sound streams while the library is up
    audio_free();
    fs::remove_all(dir);
  }
  void settings(const std::string& text) { write_text(dir / "settings.txt", text); }
  void render() {
    current_frame = &frame;
    recolor_render_from(engine, frame.view(), picture.bytes(), 640 * 4, plain_double, held_keys);
  }
  void expect_picture(const std::vector<Placed>& items, const std::string& what = "") {
    std::string diff = first_difference(picture, expected_picture(frame, items));
    EXPECT_EQ(diff, "") << what;
  }
  // One frame's worth of the audio library's output.
  std::vector<uint32_t> mix(size_t n = 882) {
    std::vector<uint32_t> out(n, 0);
    audio_mix(out.data(), n);
    return out;
  }

  fs::path dir;
  Frame frame;
  Picture picture;
  RcEngine engine;
  RcViewKeys held_keys{};
  uint32_t beeper = 4000, ay = 3000;
};

TEST_F(RecolorEngine, ReplacementsAtExactPlacesInLayerOrderWithTransparency) {
  settings(
      "10 block hero.bmp hero_col.bmp|0,-2\n"
      "20 block hero.bmp top.bmp|2,2\n"
      "1 block hero.bmp under.bmp|-2,-4\n"
      "5 pixel ship.bmp ship_col.bmp|-1,0\n");
  frame.draw(hero, 64, 48);
  frame.draw(hero, 200, 48);   // a second place: a second set of replacements
  frame.draw(hero, 131, 48);   // not on a byte column: block rules do not see it
  frame.draw(hero, 64, 100);   // not on a character row
  for (int x = 100; x <= 117; x++) {
    frame.draw(ship, x - 1, 150);  // wipe the previous position
    frame.draw(ship, x, 150);
    render();
    std::vector<Placed> items;
    for (int hx : {64, 200}) {
      items.push_back({&hero_col, 2 * hx, 2 * (48 - 2), 10});
      items.push_back({&top_col, 2 * (hx + 2), 2 * (48 + 2), 20});
      items.push_back({&under_col, 2 * (hx - 2), 2 * (48 - 4), 1});
    }
    items.push_back({&ship_col, 2 * (x - 1), 2 * 150, 5});
    expect_picture(items, "ship at x = " + std::to_string(x));
  }
}

TEST_F(RecolorEngine, ClippedAtThePictureEdgesAndNotMatchedOutsideTheScreen) {
  write_pattern(dir / "wide.bmp", {"........#.#.#.#.", "........#.#.#.#.", "................"});
  settings("3 block hero.bmp big.bmp|-4,-4\n2 pixel ship.bmp ship_col.bmp\n4 block wide.bmp under.bmp\n");
  frame.draw(hero, 0, 0);
  // The key byte of this pattern is its second: at column 0 its left byte would be off-screen.
  frame.draw({"#.#.#.#.", "#.#.#.#.", "........"}, 0, 200);
  frame.draw(hero, 304, 224);
  // The ship's two blank top rows would lie above row 0: no match there.
  frame.draw(Art(ship.begin() + 2, ship.end()), 40, 0);
  // Its right edge would pass column 320: no match either.
  frame.draw(Art(ship.begin(), ship.end()), 320 - 14, 100);
  render();
  expect_picture({{&big_col, -8, -8, 3}, {&big_col, 2 * 300, 2 * 220, 3}});
}

TEST_F(RecolorEngine, ColourConditionsReadThePlainPicture) {
  Art wide = {"........#.#.#.#.", "........#.#.#.#.", "................"};
  write_pattern(dir / "wide.bmp", wide);
  settings(
      "1 block hero.bmp|4,0,red+ hero_col.bmp\n"
      "2 block hero.bmp|0,0,white|4,0,red+ top.bmp\n"
      "3 block wide.bmp|0,0,red+ under.bmp\n"
      "4 block wide.bmp|1,0,red+ big.bmp\n");
  frame.draw(hero, 64, 48, 0x7A);   // bright red ink on white paper
  frame.draw(hero, 200, 48, 0x79);  // bright blue ink
  frame.draw(wide, 80, 96);
  // The condition origin is the key column plus the key's byte column counted as pixels.
  frame.set_colour(89, 96, 0xA0);  // paper bright red in the cell of x = 88..95
  render();
  expect_picture({{&hero_col, 128, 96, 1}, {&top_col, 128, 96, 2}, {&under_col, 2 * 80, 2 * 96, 3}});
}

TEST_F(RecolorEngine, ProtectionKeepsAReplacementWhileTheScoreHolds) {
  settings("2 block hero.bmp hero_col.bmp protected|150\n3 pixel ship.bmp ship_col.bmp protected\n");
  frame.draw(hero, 64, 48);
  frame.draw(ship, 203, 120);
  render();
  std::vector<Placed> both = {{&hero_col, 128, 96, 2}, {&ship_col, 406, 240, 3}};
  expect_picture(both, "both found");

  // Something passes over 50 of the hero's 256 pixels, and the ship is gone.
  for (int i = 0; i < 50; i++) frame.set_pixel(64 + i % 16, 48 + i / 16, hero[i / 16][i % 16] != '#');
  for (int y = 120; y < 136; y++)
    for (int x = 200; x < 224; x++) frame.set_pixel(x, y, false);
  for (int f = 0; f < 3; f++) {
    render();
    expect_picture(both, "kept, frame " + std::to_string(f));
  }
  // 120 pixels changed: 136 still match, below the threshold.
  for (int i = 50; i < 120; i++) frame.set_pixel(64 + i % 16, 48 + i / 16, hero[i / 16][i % 16] != '#');
  render();
  expect_picture({{&ship_col, 406, 240, 3}}, "hero replacement dropped");
  // Once dropped it does not come back while the pattern stays damaged.
  for (int i = 0; i < 10; i++) frame.set_pixel(64 + i % 16, 48 + i / 16, hero[i / 16][i % 16] == '#');
  render();
  expect_picture({{&ship_col, 406, 240, 3}}, "still dropped");
  frame.draw(hero, 64, 48);
  render();
  expect_picture(both, "found again");
}

TEST_F(RecolorEngine, SoundsStartOnAppearAndDisappearAndMuteTheChips) {
  write_wav(dir / "door.wav", 4410, 8000);   // 0.1 s
  write_wav(dir / "engine.wav", 1764, 3000);  // two frames of 882 samples
  settings(
      "5 sound-block hero.bmp door.wav appears mute_beeper\n"
      "7 sound-pixel ship.bmp engine.wav disappears mute_ay\n");
  frame.draw(hero, 64, 48);
  frame.draw(hero, 200, 48);  // matching twice counts once
  render();
  EXPECT_EQ(beeper, 0u);
  EXPECT_EQ(ay, 3000u);
  EXPECT_EQ(apply_calls, 1);
  auto out = mix();
  EXPECT_EQ(int16_t(out[0]), 8000);
  EXPECT_EQ(int16_t(out[881]), 8000);

  // Still there next frame: no new start, the sound runs on.
  render();
  out = mix();
  EXPECT_NEAR(audio_channel_get_position_seconds(engine.rules.groups[RC_SOUND_BLOCK].rules[0]->sound->stream),
              2 * 882 / 44100.0, 1e-9);
  EXPECT_EQ(apply_calls, 1);

  // The setting changes while muted; the end of the sound brings back the saved volume.
  beeper = 1234;
  for (int f = 0; f < 3; f++) mix();
  render();
  EXPECT_EQ(beeper, 4000u);
  EXPECT_EQ(apply_calls, 2);
  EXPECT_EQ(mix()[0], 0u);

  // With nothing muting, the user's own change stays.
  beeper = 2500;
  render();
  EXPECT_EQ(beeper, 2500u);

  // The ship appears (no event), then disappears: its sound starts and the AY is silent.
  frame.draw(ship, 150, 150);
  render();
  EXPECT_EQ(mix()[0], 0u);
  for (int y = 150; y < 166; y++)
    for (int x = 150; x < 166; x++) frame.set_pixel(x, y, false);
  render();
  EXPECT_EQ(ay, 0u);
  EXPECT_EQ(beeper, 2500u);
  out = mix();
  EXPECT_EQ(int16_t(out[0]), 3000);
  mix();
  render();
  EXPECT_EQ(ay, 3000u);
}

TEST_F(RecolorEngine, SlotZeroStopsEverythingAndASharedSlotKeepsTheLowerId) {
  Art wide = {"........#.#.#.#.", "........#.#.#.#.", "................"};
  write_pattern(dir / "wide.bmp", wide);
  write_wav(dir / "a.wav", 44100, 1000);
  write_wav(dir / "b.wav", 44100, 200);
  write_wav(dir / "c.wav", 882, 30);
  write_wav(dir / "d.wav", 44100, 4);
  settings(
      "9 sound-block hero.bmp c.wav appears\n"          // lower id, short, mutes nothing
      "9 sound-block hero.bmp b.wav appears mute_beeper\n"
      "3 sound-pixel ship.bmp a.wav appears mute_ay\n"
      "0 sound-block wide.bmp d.wav appears\n");
  frame.draw(hero, 64, 48);
  render();
  // Both slot-9 sounds play, but only the first is in the table: no beeper muting.
  EXPECT_EQ(int16_t(mix()[0]), 230);
  EXPECT_EQ(beeper, 4000u);
  render();  // c.wav ended; b.wav plays on untracked
  EXPECT_EQ(int16_t(mix()[0]), 200);
  EXPECT_EQ(beeper, 4000u);

  frame.draw(ship, 150, 150);
  render();
  EXPECT_EQ(int16_t(mix()[0]), 1200);
  EXPECT_EQ(ay, 0u);

  // The slot 0 sound stops every tracked sound before it starts.
  frame.draw(wide, 80, 96);
  render();
  EXPECT_EQ(int16_t(mix()[0]), 204);  // a.wav stopped; untracked b.wav still runs
  EXPECT_EQ(ay, 3000u);
  EXPECT_EQ(engine.playing.size(), 1u);
  EXPECT_EQ(engine.playing.count(0), 1u);
}

TEST_F(RecolorEngine, RulesErrorIsReportedOnceAndTheFilterGoesOnWithoutRules) {
  settings("1 block hero.bmp hero_col.bmp\n2 blok hero.bmp hero_col.bmp\n");
  frame.draw(hero, 64, 48);
  ::testing::internal::CaptureStdout();
  render();
  std::string first = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(first.find("Unknown rule type blok"), std::string::npos) << first;
  EXPECT_NE(first.find("line 2: 2 blok hero.bmp hero_col.bmp"), std::string::npos) << first;
  expect_picture({});
  settings("1 block hero.bmp hero_col.bmp\n");  // fixed, but loading is not retried
  ::testing::internal::CaptureStdout();
  render();
  render();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  expect_picture({});
  EXPECT_FALSE(engine.rules_loaded);
}

TEST_F(RecolorEngine, ViewModes) {
  settings("1 block hero.bmp hero_col.bmp\n");
  frame.draw(hero, 64, 48, 0x3A);

  held_keys = {true, false, false, true};  // Ctrl+3: the bitmap, nothing matched
  render();
  EXPECT_FALSE(engine.rules_loaded);
  for (int y = 0; y < 480; y += 7)
    for (int x = 0; x < 640; x += 3) {
      bool ink = frame.cells[(y / 2) * Frame::STRIDE + (x / 16) * 2] & (0x80 >> (x / 2 & 7));
      ASSERT_EQ(picture.at(x, y), ink ? 0x000000u : 0xFFFFFFu) << x << "," << y;
    }
  held_keys = {false, true, false, false};  // no Ctrl: stays
  render();
  EXPECT_EQ(engine.view, RC_VIEW_BITMAP);

  held_keys = {true, false, true, false};  // Ctrl+2: plain picture
  render();
  EXPECT_FALSE(engine.rules_loaded);
  expect_picture({});
  held_keys = {true, true, false, false};  // Ctrl+1: recolor
  render();
  EXPECT_TRUE(engine.rules_loaded);
  expect_picture({{&hero_col, 128, 96, 1}});

  struct Case {
    RcViewKeys keys;
    int from, to;
  } cases[] = {
      {{true, true, false, true}, RC_VIEW_PLAIN, RC_VIEW_BITMAP},
      {{true, true, true, false}, RC_VIEW_BITMAP, RC_VIEW_PLAIN},
      {{true, true, true, true}, RC_VIEW_RECOLOR, RC_VIEW_BITMAP},
      {{false, false, false, true}, RC_VIEW_PLAIN, RC_VIEW_PLAIN},
      {{true, false, false, false}, RC_VIEW_BITMAP, RC_VIEW_BITMAP},
  };
  for (const Case& c : cases) EXPECT_EQ(view_after_keys(c.from, c.keys), c.to);
}

TEST_F(RecolorEngine, OtherFrameBufferSizes) {
  settings("1 block hero.bmp big.bmp|190,0\n");
  // 256 x 192 (no border): the picture is 512 x 384 and the replacement is cut at its edge.
  std::vector<uint8_t> small(32 * 2 * 192, 0);
  for (int r = 0; r < 16; r++)
    for (int c = 0; c < 16; c++)
      if (hero[r][c] == '#') small[size_t(48 + r) * 64 + ((64 + c) / 8) * 2] |= uint8_t(0x80 >> (c & 7));
  std::vector<uint32_t> out(512 * 384 + 64, 0x5A5A5A);
  RcFrameBufferView view{small.data(), 256, 192, 64};
  recolor_render_from(engine, view, reinterpret_cast<uint8_t*>(out.data()), 512 * 4,
                      [](uint8_t* dst, unsigned pitch) {
                        for (unsigned y = 0; y < 384; y++) std::fill_n(reinterpret_cast<uint32_t*>(dst + y * pitch), 512, 0u);
                      },
                      held_keys);
  EXPECT_EQ(out[96 * 512 + 2 * (64 + 190)], big_col.colour);
  EXPECT_EQ(out[96 * 512 + 511], big_col.colour);
  EXPECT_EQ(out[95 * 512 + 511], 0u);
  for (size_t i = 512 * 384; i < out.size(); i++) ASSERT_EQ(out[i], 0x5A5A5Au) << "written past the picture";

  // A wider frame buffer: only its first 320 x 240 pixels are the screen.
  std::vector<uint8_t> wide(48 * 2 * 300, 0xFF);
  RcScreen s;
  extract_screen({wide.data(), 384, 300, 96}, s);
  EXPECT_EQ(s.bytes[239][39], 0xFF);
  EXPECT_EQ(s.bytes[239][40], 0x00);  // the padding past column 39 stays clear
}

}  // namespace
