// The recolor rules file: line grammar, images, keys, shifted patterns, index and messages.
#include <gtest/gtest.h>

#include "test_recolor_fixture.h"
#include "video/recolor/rc_rules.h"

using namespace rctest;

namespace {

// Gives each test its own pack directory holding two 16 x 16 patterns, a 32 x 32 replacement in
// one colour and a short sound. Tests add further files beside these, and the rules text names
// them relative to the directory.
class RecolorRules : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = make_pack_dir();
    write_pattern(dir / "hero.bmp", hero);
    write_pattern(dir / "ship.bmp", ship);
    // Twice the pattern's 16 x 16, since a replacement is painted into the double-size picture.
    write_solid(dir / "hero_col.bmp", 32, 32, 0x11AA22);
    write_wav(dir / "door.wav", 100, 1000);
  }
  void TearDown() override {
    audio_free();
    fs::remove_all(dir);
  }
  // Overwrites settings.txt on each call, so a test can load several rule texts in turn. An
  // RcError passes through to the caller. The rate equals the default of write_wav.
  RcRuleSet load(const std::string& text) {
    write_text(dir / "settings.txt", text);
    return load_recolor_rules(dir, 44100);
  }
  // Turns the outcome of a load into a string that can be compared. Success gives "(no error)", so
  // a line that is wrongly accepted shows up as a mismatch. Exceptions of other types are not
  // caught and fail the test.
  std::string error_of(const std::string& text) {
    try {
      load(text);
    } catch (const RcError& e) {
      return e.what();
    }
    return "(no error)";
  }
  fs::path dir;
};

// Loads one text that mixes comment, blank and CRLF lines, a repeated flag, an unknown word and a
// negative layer, then checks how its six rules are spread over the four groups and what each
// field became.
TEST_F(RecolorRules, LineFieldsAndFlags) {
  RcRuleSet set = load(
      "; a comment line\n"
      "\n"
      "10 block hero.bmp hero_col.bmp|0,-2\r\n"
      "5 sound-block hero.bmp door.wav appears mute_beeper appears\n"
      "1 block hero.bmp|3,0,red+|-1,+4,black hero_col.bmp|4\n"
      "-3 pixel ship.bmp hero_col.bmp protected|40 mute_ay whatever\n"
      "2 pixel ship.bmp hero_col.bmp protected\n"
      "2 sound-pixel ship.bmp door.wav disappears mute_ay aprotected|5 protected|7\n");
  ASSERT_EQ(set.groups[RC_BLOCK].rules.size(), 2u);
  ASSERT_EQ(set.groups[RC_PIXEL].rules.size(), 2u);
  ASSERT_EQ(set.groups[RC_SOUND_BLOCK].rules.size(), 1u);
  ASSERT_EQ(set.groups[RC_SOUND_PIXEL].rules.size(), 1u);

  // Equal keys: the group keeps file order, so the ids tell the lines apart.
  const RcRule& first = *set.groups[RC_BLOCK].rules[0];
  const RcRule& third = *set.groups[RC_BLOCK].rules[1];
  EXPECT_EQ(first.layer, 10);
  EXPECT_EQ(first.target_x, 0);
  EXPECT_EQ(first.target_y, -2);
  EXPECT_FALSE(first.has_colour_conditions);
  EXPECT_EQ(first.pattern_width, 16);
  EXPECT_EQ(first.pattern_height, 16);
  EXPECT_EQ(first.replacement->width, 32);
  EXPECT_EQ(first.replacement->pixels[0], 0x11AA22u);
  // The sound-block line between these two goes to another group but still uses up an id, hence
  // the step of 2.
  EXPECT_EQ(third.id, first.id + 2);
  // A single number after the bar sets both coordinates: "|4" gives 4,4, while "|0,-2" on the
  // first line gives them one by one.
  EXPECT_EQ(third.target_x, 4);
  EXPECT_EQ(third.target_y, 4);
  // Conditions keep the order in which they are written. Coordinates may carry a sign, so "+4"
  // reads as 4, and x may be -1, which lies left of the pattern.
  ASSERT_EQ(third.colour_conditions.size(), 2u);
  EXPECT_TRUE(third.has_colour_conditions);
  EXPECT_EQ(third.colour_conditions[0].colour, 0xFE0000u);
  EXPECT_EQ(third.colour_conditions[0].x, 3);
  EXPECT_EQ(third.colour_conditions[0].y, 0);
  EXPECT_EQ(third.colour_conditions[1].colour, 0x000000u);
  EXPECT_EQ(third.colour_conditions[1].x, -1);
  EXPECT_EQ(third.colour_conditions[1].y, 4);

  const RcRule& door = *set.groups[RC_SOUND_BLOCK].rules[0];
  EXPECT_EQ(door.layer, 5);
  EXPECT_TRUE(door.appears);
  EXPECT_FALSE(door.disappears);
  EXPECT_TRUE(door.mute_beeper);
  EXPECT_FALSE(door.mute_ay);
  ASSERT_TRUE(door.sound);
  EXPECT_EQ(door.sound->file_name, "door.wav");
  EXPECT_NE(door.sound->stream, 0u);
  EXPECT_FALSE(door.replacement);

  // Both rules use ship.bmp and so share a key. They are told apart by layer, which keeps the
  // checks independent of their order in the group.
  const RcRule* p40 = set.groups[RC_PIXEL].rules[0].get();
  const RcRule* p0 = set.groups[RC_PIXEL].rules[1].get();
  if (p40->layer != -3) std::swap(p40, p0);
  EXPECT_EQ(p40->layer, -3);
  EXPECT_TRUE(p40->protect);
  EXPECT_EQ(p40->protection_threshold, 40);
  EXPECT_TRUE(p40->mute_ay);
  EXPECT_TRUE(p0->protect);
  // "protected" without a number means threshold 0, and the unknown word "whatever" on the other
  // line does not stop that rule from loading.
  EXPECT_EQ(p0->protection_threshold, 0);

  const RcRule& gone = *set.groups[RC_SOUND_PIXEL].rules[0];
  EXPECT_TRUE(gone.disappears);
  // "disappears" contains the letters of "appears", so a plain substring search would set both
  // flags; this check rules that out.
  EXPECT_FALSE(gone.appears);
  EXPECT_TRUE(gone.protect);
  EXPECT_EQ(gone.protection_threshold, 5);  // "aprotected|5" sorts first
}

// Pairs each kind of faulty line with the exact text of its error. The files written first are
// each broken in one way: sound data, bit depth, compression, width, length or height.
TEST_F(RecolorRules, BrokenLinesGiveTheirMessages) {
  write_text(dir / "junk.wav", "not a sound at all, just text");
  write_bmp(dir / "pal8.bmp", 8, 8, std::vector<uint32_t>(64, 0), 8);
  write_bmp(dir / "rle.bmp", 8, 8, std::vector<uint32_t>(64, 0), 24, 1);
  write_bmp(dir / "odd.bmp", 12, 8, std::vector<uint32_t>(96, 0));
  write_text(dir / "short.bmp", "BM");
  write_bmp(dir / "min.bmp", 8, 8, std::vector<uint32_t>(64, 0));
  {
    // Opened for reading and writing so that the rest of the file stays as it is; a BMP header
    // keeps its height in the four bytes from offset 22.
    std::fstream f(dir / "min.bmp", std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(22);
    f.write("\0\0\0\x80", 4);  // height INT32_MIN: top-down of no 32-bit size
  }
  // Some inputs are less obvious. A semicolon starts a comment in the first column but not after
  // spaces. Without a leading layer number the type is reported as empty. Colour names are
  // case-sensitive. A missing file name yields the double space in "File  not found".
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"1 blok hero.bmp hero_col.bmp", "Unknown rule type blok"},
      {"   ", "Unknown rule type "},
      {"  ; not a comment", "Unknown rule type "},
      {"block hero.bmp hero_col.bmp", "Unknown rule type "},
      {"1 block hero.bmp|1,2,purple hero_col.bmp", "Incorrect color name"},
      {"1 block hero.bmp|1,2,Red hero_col.bmp", "Incorrect color name"},
      {"1 block hero.bmp|1,2 hero_col.bmp", "Incorrect color condition \"1,2\": expected x,y,color"},
      {"1 block nope.bmp hero_col.bmp", "File nope.bmp not found"},
      {"1 block hero.bmp nope.bmp", "File nope.bmp not found"},
      {"1 block", "File  not found"},
      {"1 sound-block hero.bmp nope.wav", "Cannot load nope.wav"},
      {"1 sound-pixel hero.bmp junk.wav", "Cannot load junk.wav"},
      {"1 block pal8.bmp hero_col.bmp",
       "File pal8.bmp: 8-bit BMP images are not supported, save it with 24 bits per pixel"},
      {"1 block hero.bmp rle.bmp", "File rle.bmp: compressed BMP images are not supported, save it uncompressed"},
      {"1 block odd.bmp hero_col.bmp", "File odd.bmp: a pattern must be a multiple of 8 pixels wide, this one is 12"},
      {"1 block short.bmp hero_col.bmp", "File short.bmp is not a BMP image"},
      {"1 block min.bmp hero_col.bmp", "File min.bmp: image size 8x2147483648 is not supported"},
      {"1 block /etc/hero.bmp hero_col.bmp",
       "File /etc/hero.bmp refused: names in a recolor pack must be relative to its directory"},
      {"1 block hero.bmp C:\\pics\\a.bmp",
       "File C:\\pics\\a.bmp refused: names in a recolor pack must be relative to its directory"},
      {"1 block ../hero.bmp hero_col.bmp",
       "File ../hero.bmp refused: names in a recolor pack must not leave its directory"},
      {"1 block sub/../../hero.bmp hero_col.bmp",
       "File sub/../../hero.bmp refused: names in a recolor pack must not leave its directory"},
      {"1 sound-block hero.bmp ..\\door.wav",
       "File ..\\door.wav refused: names in a recolor pack must not leave its directory"},
  };
  // A valid rule comes before each faulty line, so the error has to come from the second line,
  // after a rule has already loaded.
  for (const Case& c : cases)
    EXPECT_EQ(error_of(std::string("1 block hero.bmp hero_col.bmp\n") + c.line + "\n"), c.message) << c.line;
}

TEST_F(RecolorRules, ErrorsNameTheirLineAndStopReading) {
  write_text(dir / "settings.txt", "1 block hero.bmp hero_col.bmp\n;\n7 bock hero.bmp hero_col.bmp\n9 block nope.bmp x\n");
  try {
    load_recolor_rules(dir, 44100);
    FAIL() << "no error";
  } catch (const RcError& e) {
    EXPECT_STREQ(e.what(), "Unknown rule type bock");
    EXPECT_EQ(e.line_number, 3);
    EXPECT_EQ(e.line, "7 bock hero.bmp hero_col.bmp");
  }
  // An empty rules file is a valid pack with no rules, unlike a missing one.
  EXPECT_EQ(error_of(""), "(no error)");
  // The file has to go first: it gives the "not found" case, and it frees the name for the
  // directory created below.
  fs::remove(dir / "settings.txt");
  try {
    load_recolor_rules(dir, 44100);
    FAIL() << "no error";
  } catch (const RcError& e) {
    EXPECT_EQ(std::string(e.what()), "File " + (dir / "settings.txt").string() + " not found");
  }
  fs::create_directories(dir / "settings.txt");  // no empty pack without a word
  try {
    load_recolor_rules(dir, 44100);
    FAIL() << "no error";
  } catch (const RcError& e) {
    EXPECT_EQ(std::string(e.what()), "File " + (dir / "settings.txt").string() + " cannot be read: Is a directory");
  }
}

TEST_F(RecolorRules, NamesResolveInsideThePackWithoutChangingDirectory) {
  fs::create_directories(dir / "gfx");
  write_pattern(dir / "gfx" / "h.bmp", hero);
  const fs::path before = fs::current_path();
  // Backslashes work as separators, and ".." is accepted as long as the result stays inside the
  // pack: gfx/./../hero_col.bmp comes out as hero_col.bmp.
  RcRuleSet set = load("1 block gfx\\h.bmp gfx/./../hero_col.bmp\n");
  EXPECT_EQ(fs::current_path(), before);
  ASSERT_EQ(set.groups[RC_BLOCK].rules.size(), 1u);
  // The rule keeps the name as it was spelled in the rules file, not the resolved path.
  EXPECT_EQ(set.groups[RC_BLOCK].rules[0]->pattern->file_name, "gfx\\h.bmp");
  EXPECT_EQ(pack_file("/packs/x", "a/b.bmp"), fs::path("/packs/x/a/b.bmp"));
}

TEST_F(RecolorRules, PatternBitsMaskAndBmpLayouts) {
  // Ink, paper and transparent pixels over two bytes; the BMP rows are padded to 4 bytes.
  Art art = {"#. #....#.......", "........########"};
  write_pattern(dir / "p.bmp", art);
  auto p = load_pattern(dir / "p.bmp", "p.bmp", false);
  ASSERT_EQ(p->data.size(), 4u);
  // The leftmost pixel is the top bit. "#. #...." has ink at pixels 0 and 3, giving 0x90, and its
  // blank at pixel 2 clears bit 0x20 of the mask, giving 0xDF. Bytes run row by row, two to a row
  // here.
  EXPECT_EQ(p->data[0], 0x90);
  EXPECT_EQ(p->mask[0], 0xDF);
  EXPECT_EQ(p->data[1], 0x80);
  EXPECT_EQ(p->data[2], 0x00);
  EXPECT_EQ(p->mask[1], 0xFF);
  EXPECT_EQ(p->data[3], 0xFF);

  // A replacement 3 pixels wide, once bottom-up and once top-down.
  std::vector<uint32_t> px = {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x101112};
  write_bmp(dir / "r.bmp", 3, 2, px);
  auto r = load_replacement(dir / "r.bmp", "r.bmp");
  EXPECT_EQ(r->pixels, px);
  std::ifstream in(dir / "r.bmp", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int32_t negative = -2;
  std::memcpy(&bytes[22], &negative, 4);
  // Three pixels take 9 bytes, padded to 12, so after the 54-byte header the rows lie at 54..65
  // and 66..77. Swapping them to match the negative height must give the same picture.
  std::swap_ranges(bytes.begin() + 54, bytes.begin() + 66, bytes.begin() + 66);
  std::ofstream(dir / "t.bmp", std::ios::binary).write(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  EXPECT_EQ(load_replacement(dir / "t.bmp", "t.bmp")->pixels, px);
  // 60 bytes leave the header and two pixels of the first row, so the pixel data ends too early.
  bytes.resize(60);
  std::ofstream(dir / "cut.bmp", std::ios::binary).write(reinterpret_cast<char*>(bytes.data()), 60);
  EXPECT_THROW(load_replacement(dir / "cut.bmp", "cut.bmp"), RcError);
}

// A key joins a byte of one row (high half) with the byte below it (low half). "#...#..." over
// "..#....." gives 0x8820. key_x counts bytes and key_y rows. In the third case (1,0) wins over
// the usable pair at (0,1), so the search goes along a row before moving down.
TEST_F(RecolorRules, KeyChoice) {
  struct Case {
    const char* what;
    Art art;
    bool block;
    uint16_t key;
    int key_x, key_y;
  } cases[] = {
      {"first qualifying pair", {"#...#...........", "..#.............", "................"}, false, 0x8820, 0, 0},
      {"0x0000 and 0xFFFF pairs are skipped",
       {"........########", "........########", "........#.......", "........#......."}, false, 0xFF80, 1, 1},
      {"a byte not fully significant is skipped", {"#..... .#.......", "#.......#.......", "........#......."},
       false, 0x8080, 1, 0},
      {"block keys come from rows 0, 8, 16 only",
       {"........", "........", "#.#.#.#.", ".#.#.#.#", "........", "........", "........", "........",
        "...##...", "..#..#..", "........"},
       true, 0x1824, 0, 8},
      {"pixel keys from any row",
       {"........", "........", "#.#.#.#.", ".#.#.#.#", "........", "........", "........", "........",
        "...##...", "..#..#..", "........"},
       false, 0x00AA, 0, 1},
      {"0x00FF is a key", {"........", "########"}, false, 0x00FF, 0, 0},
  };
  for (const Case& c : cases) {
    write_pattern(dir / "k.bmp", c.art);
    auto p = load_pattern(dir / "k.bmp", "k.bmp", c.block);
    EXPECT_EQ(p->key, c.key) << c.what;
    EXPECT_EQ(p->key_x, c.key_x) << c.what;
    EXPECT_EQ(p->key_y, c.key_y) << c.what;
  }
  // Patterns with no usable pair: blank, solid ink, a byte with a blank pixel, a single row with
  // nothing below it, and a block pattern whose detail lies outside row 0. They still load, with
  // key 0 at 0,0 and a message on standard output.
  struct Zero {
    Art art;
    bool block;
  } zero[] = {
      {{"........", "........"}, false},
      {{"########", "########", "########"}, false},
      {{"# ......", "# ......"}, false},
      {{"#.#.#.#."}, false},
      {{"........", "........", "#.#.#.#.", ".#.#.#.#"}, true},
  };
  for (const Zero& z : zero) {
    write_pattern(dir / "z.bmp", z.art);
    ::testing::internal::CaptureStdout();
    auto p = load_pattern(dir / "z.bmp", "z.bmp", z.block);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(p->key, 0);
    EXPECT_EQ(p->key_x, 0);
    EXPECT_EQ(p->key_y, 0);
    EXPECT_NE(out.find("z.bmp: zero key assigned\n"), std::string::npos) << out;
  }
}

// Compares each shift with the same shift done on a 24-bit number. The first row is 0x81 0x80;
// shifted by 1, 0x818000 becomes 0x40C000, so the bytes are 0x40, 0xC0, 0x00.
TEST_F(RecolorRules, ShiftedPatternsCarryBitsIntoTheNextByte) {
  Art art = {"#......##.......", "###.... ##.....#"};
  write_pattern(dir / "s.bmp", art);
  auto p = load_pattern(dir / "s.bmp", "s.bmp", false);
  for (int s = 0; s < 8; s++) {
    auto q = shifted_pattern(*p, s);
    // The result is one byte wider even at shift 0, where the third byte is zero in both data and
    // mask.
    ASSERT_EQ(q->width, 24);
    // Key and key position stay those of the unshifted pattern; they are not worked out again from
    // the shifted bytes.
    EXPECT_EQ(q->key, p->key);
    EXPECT_EQ(q->key_x, p->key_x);
    EXPECT_EQ(q->key_y, p->key_y);
    for (int y = 0; y < 2; y++) {
      uint32_t data = uint32_t(p->data[y * 2] << 16 | p->data[y * 2 + 1] << 8) >> s;
      uint32_t mask = uint32_t(p->mask[y * 2] << 16 | p->mask[y * 2 + 1] << 8) >> s;
      for (int b = 0; b < 3; b++) {
        EXPECT_EQ(q->data[y * 3 + b], uint8_t(data >> (16 - 8 * b))) << s << " " << y << " " << b;
        // The mask moves with the data, so the columns freed on the left and unused on the right
        // are not significant.
        EXPECT_EQ(q->mask[y * 3 + b], uint8_t(mask >> (16 - 8 * b))) << s << " " << y << " " << b;
      }
    }
  }
}

// Rules of a group are sorted by key, and first and count give the run for each key. Here the keys
// sort as 0, 0x4040, 0x8080 three times, so the runs start at 0, 1 and 2.
TEST_F(RecolorRules, IndexByKeyWithFirstAndCount) {
  write_pattern(dir / "a.bmp", {"#.......", "#......."});  // key 0x8080
  write_pattern(dir / "b.bmp", {".#......", ".#......"});  // key 0x4040
  write_pattern(dir / "z.bmp", {"........", "........"});  // key 0
  ::testing::internal::CaptureStdout();
  RcRuleSet set = load(
      "1 block a.bmp hero_col.bmp\n2 block b.bmp hero_col.bmp\n3 block a.bmp hero_col.bmp\n"
      "4 block z.bmp hero_col.bmp\n5 block a.bmp hero_col.bmp\n6 pixel b.bmp hero_col.bmp\n");
  std::string out = ::testing::internal::GetCapturedStdout();
  const RcRuleGroup& g = set.groups[RC_BLOCK];
  ASSERT_EQ(g.rules.size(), 5u);
  EXPECT_EQ(g.count[0x0000], 1);
  EXPECT_EQ(g.first[0x0000], 0);
  EXPECT_EQ(g.count[0x4040], 1);
  EXPECT_EQ(g.first[0x4040], 1);
  EXPECT_EQ(g.count[0x8080], 3);
  EXPECT_EQ(g.first[0x8080], 2);
  EXPECT_EQ(g.count[0x1234], 0);
  for (int i = 0; i < 5; i++) EXPECT_EQ(rule_key(*g.rules[i]), i == 0 ? 0 : i == 1 ? 0x4040 : 0x8080);
  // Each group has its own index: the pixel rule with b.bmp is counted here and leaves the block
  // count for 0x4040 at 1.
  EXPECT_EQ(set.groups[RC_PIXEL].count[0x4040], 1);
  // 32896 is 0x8080, shared by three rules. 16448 is 0x4040, which has one rule in each of two
  // groups and is not reported.
  EXPECT_NE(out.find("Sprites for key 32896: 3\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Sprites for key 16448"), std::string::npos) << out;
}

// A trailing "+" picks the bright level, 0xFE instead of 0xBF, and leaves black unchanged. Names
// must match exactly, including case and trailing spaces.
TEST_F(RecolorRules, ColourNames) {
  struct Case {
    const char* name;
    bool known;
    uint32_t colour;
  } cases[] = {{"black", true, 0}, {"black+", true, 0}, {"blue", true, 0x0000BF}, {"magenta+", true, 0xFE00FE},
               {"white", true, 0xBFBFBF}, {"yellow+", true, 0xFEFE00}, {"White", false, 0}, {"red ", false, 0},
               {"", false, 0}};
  for (const Case& c : cases) {
    // Starts at a value that no case expects, so a known name that fails to store its colour is
    // noticed, even for black, which is 0.
    uint32_t colour = 0x123456;
    EXPECT_EQ(rc_colour_by_name(c.name, &colour), c.known) << c.name;
    if (c.known) {
      EXPECT_EQ(colour, c.colour) << c.name;
    }
  }
}

}  // namespace
