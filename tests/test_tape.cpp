// Tape images: pulse streams, block descriptions, playback and bad input.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "media/tape.h"
#include "test_tape_util.h"
#include "test_util.h"

// Builds tape images byte by byte, gives them to the TAP, TZX and CSW loaders and compares the
// global tape with pulse lists and block descriptions worked out by hand. A load turns the image
// into a stream of pulse lengths in t-states and a list of blocks, each with a description, a
// start index in that stream and a duration. Playback then walks the same stream by time through
// tape_start and tape_level_at. A successful load replaces the tape, so a test must read its
// pulses and descriptions before it loads again. Real tapes are checked by decoding their pulses
// back to bytes, and damaged images by the result the loader returns.
TEST_F(Tape, TapBlocksGiveTheRomSaverPulses) {
  Bytes hdr = header(3, "SCREEN$", 6912, 16384);
  Bytes data = rom_block(0xFF, Bytes{0xA5, 0x01});
  Bytes file = tap_of({hdr, data});
  ASSERT_EQ(load_tap(file.data(), file.size()), 1);

  // Flag 0x00 marks a header and gets the long pilot of 8064 pulses, flag 0xFF a data block with
  // 3220. TAP stores no pause, so each block gets one second, 3500000 t-states at 3.5 MHz. That
  // last pulse is long enough that no closing pulse is expected after it.
  std::vector<int32_t> expected = rom_pulses(hdr, 8064, 3500000);
  std::vector<int32_t> second = rom_pulses(data, 3220, 3500000);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(pulses(), expected);

  ASSERT_EQ(tape.blocks.size(), 2u);
  EXPECT_EQ(tape.blocks[0].start, 0u);
  EXPECT_EQ(tape.blocks[1].start, rom_pulses(hdr, 8064, 3500000).size());
  uint64_t header_time = 8064ull * 2168 + 667 + 735 + 3500000;
  for (uint8_t byte : hdr)
    for (int b = 7; b >= 0; b--) header_time += 2 * (byte >> b & 1 ? 1710 : 855);
  EXPECT_EQ(tape.blocks[0].duration, header_time);
  EXPECT_TRUE(tape_image_loaded);
}

TEST_F(Tape, StandardBlockDescriptions) {
  Bytes bad = rom_block(0xFF, Bytes(10, 7));
  bad.back() ^= 1;
  Bytes type1 = header(1, "x", 1, 2);
  Bytes odd_name = header(0, "ab", 1, 2);
  odd_name[2] = 0x7F, odd_name[3] = 0x80, odd_name[4] = 0x1F;  // outside 32-127 shows as '?'
  // The checksum is an XOR, so cancelling the three old name bytes and adding the three new ones
  // keeps it right without a new pass over the block. Byte 4 was a space because short names are
  // padded.
  odd_name.back() ^= 'a' ^ 'b' ^ ' ' ^ 0x7F ^ 0x80 ^ 0x1F;
  struct Case {
    Bytes block;
    // The last argument of header comes first in the text: 200, 10 reads as 10,200. Padding is
    // trimmed from names, but a name of spaces keeps one. Type 1 falls back to its flag and the
    // size without flag and checksum, 19 - 2 = 17 bytes.
    const char* text;
  } cases[] = {
      {header(3, "SCREEN$", 6912, 16384), "Bytes: \"SCREEN$\" 16384,6912, crc ok"},
      {header(0, "dogmole", 200, 10), "Program: \"dogmole\" 10,200, crc ok"},
      {header(0, " ", 1, 2), "Program: \" \" 2,1, crc ok"},
      {type1, "#00 block, 17 bytes, crc ok"},
      {rom_block(0xFF, Bytes(100, 0x55)), "data block, 100 bytes, crc ok"},
      {rom_block(0x42, Bytes(3, 1)), "#42 block, 3 bytes, crc ok"},
      {bad, "data block, 10 bytes, crc bad"},
      {odd_name, "Program: \"\x7F??\" 2,1, crc ok"},
  };
  for (const Case& c : cases) {
    Bytes file = tap_of({c.block});
    ASSERT_EQ(load_tap(file.data(), file.size()), 1);
    EXPECT_EQ(descriptions(), std::vector<std::string>{c.text});
  }
}

TEST_F(Tape, TzxDataBlocksAndPulseGroups) {
  Bytes t = tzx_header();
  Bytes data = rom_block(0xFF, Bytes{0x81});
  // 0x10 standard, pause 500 ms
  t.push_back(0x10), put16(t, 500), put16(t, unsigned(data.size())), append(t, data);
  // 0x11 turbo: P 1000, S1 300, S2 400, Z 500, O 900, N 3, u 4, pause 0, one byte 0xF0
  t.push_back(0x11);
  for (unsigned v : {1000u, 300u, 400u, 500u, 900u, 3u}) put16(t, v);
  t.push_back(4), put16(t, 0), put24(t, 1), t.push_back(0xF0);
  // 0x12 tone, 0x13 sequence, 0x14 pure data (Z 100, O 200, 2 bits, pause 1 ms)
  t.push_back(0x12), put16(t, 1234), put16(t, 3);
  t.push_back(0x13), t.push_back(2), put16(t, 11), put16(t, 22);
  t.push_back(0x14), put16(t, 100), put16(t, 200), t.push_back(2), put16(t, 1), put24(t, 1), t.push_back(0x80);
  // 0x15 direct recording: 10 t-states per sample, no pause, 8 bits 0b00111000
  t.push_back(0x15), put16(t, 10), put16(t, 0), t.push_back(8), put24(t, 1), t.push_back(0x38);
  ASSERT_EQ(load_tzx(t.data(), t.size()), 1);

  std::vector<int32_t> expected = rom_pulses(data, 3220, 500 * 3500);
  // Turbo block: three pilot pulses, two syncs, then the top 4 bits of 0xF0, all ones, as eight
  // pulses of 900. Its pause of 0 adds no pulse, so the tone follows at once.
  for (int32_t v : {1000, 1000, 1000, 300, 400, 900, 900, 900, 900, 900, 900, 900, 900}) expected.push_back(v);
  for (int32_t v : {1234, 1234, 1234, 11, 22, 200, 200, 100, 100, 3500}) expected.push_back(v);
  for (int32_t v : {30, 30, 20}) expected.push_back(v);  // 00 | 111 | 000
  expected.push_back(350000);  // closing pulse after a short last pulse
  EXPECT_EQ(pulses(), expected);
  std::vector<std::string> d = descriptions();
  // Six TZX blocks make four records, because the tone, the pulse sequence and the pure data after
  // them share one set of pulses.
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[0], "data block, 1 bytes, crc ok");
  EXPECT_EQ(d[1], "#F0 block, 0 bytes, crc bad");
  EXPECT_EQ(d[2], "set of pulses");
  EXPECT_EQ(d[3], "direct recording");
}

TEST_F(Tape, TzxLoopsRepeatTheirBody) {
  Bytes t = tzx_header();
  // The count 3 belongs to the loop start and 0x25 closes the body, so the tone behind it plays
  // once. Its length, 40000, must be read as unsigned.
  t.push_back(0x24), put16(t, 3);
  t.push_back(0x13), t.push_back(2), put16(t, 500), put16(t, 600);
  t.push_back(0x25);
  t.push_back(0x12), put16(t, 40000), put16(t, 1);
  ASSERT_EQ(load_tzx(t.data(), t.size()), 1);
  EXPECT_EQ(pulses(), (std::vector<int32_t>{500, 600, 500, 600, 500, 600, 40000, 350000}));
}

TEST_F(Tape, TzxInformationBlocks) {
  Bytes t = tzx_header();
  t.push_back(0x21), t.push_back(4), append(t, "Game");
  t.push_back(0x12), put16(t, 2000), put16(t, 2);  // belongs to the group record
  t.push_back(0x22);
  t.push_back(0x30), t.push_back(5), append(t, "Hello");
  t.push_back(0x20), put16(t, 250);
  t.push_back(0x23), put16(t, 2);
  t.push_back(0x26), put16(t, 1), put16(t, 1);
  t.push_back(0x27);
  Bytes select{2};
  put16(select, 1), select.push_back(3), append(select, "One");
  put16(select, 2), select.push_back(3), append(select, "Two");
  t.push_back(0x28), put16(t, unsigned(select.size())), append(t, select);
  t.push_back(0x2A), put32(t, 0);
  t.push_back(0x31), t.push_back(5), t.push_back(6), append(t, "ab\rcde");
  Bytes info{3, 0, 4};
  append(info, "Name");
  info.push_back(0xFF), info.push_back(2), append(info, "ok");
  info.push_back(0x20), info.push_back(1), append(info, "?");
  t.push_back(0x32), put16(t, unsigned(info.size())), append(t, info);
  t.push_back(0x33), t.push_back(5);
  for (uint8_t v : {0, 8, 0, 1, 12, 1, 99, 0, 9, 0, 99, 2, 5, 2, 0}) t.push_back(v);
  t.push_back(0x34), append(t, Bytes(8, 0));
  Bytes pokes;
  pokes.push_back(5), append(pokes, "Cheat"), pokes.push_back(1);
  pokes.push_back(5), append(pokes, "Lives"), pokes.push_back(2);
  // Each poke is five bytes: flags, address with the low byte first, new value and old value.
  // Flags 0x08 give 0x0950 = 2384 with no page shown; flags 0x13 hold page 3 in the low bits and
  // 0x10, which prints nn in place of the value, at 0x1234 = 4660.
  for (uint8_t v : {0x08, 0x50, 0x09, 9, 0, 0x13, 0x34, 0x12, 0, 0}) pokes.push_back(v);
  t.push_back(0x35), append(t, "POKEs           "), put32(t, unsigned(pokes.size())), append(t, pokes);
  t.push_back(0x35), append(t, "Instructions    "), put32(t, 1), t.push_back(0);
  t.push_back(0x40), t.push_back(0), put24(t, 2), put16(t, 0);
  t.push_back(0x20), put16(t, 0);
  ASSERT_EQ(load_tzx(t.data(), t.size()), 1);

  std::vector<std::string> d = descriptions();
  std::vector<std::string> expected = {
      "Game", "Hello", "pause 250 ms", "* jump [UNSUPPORTED]", "* call [UNSUPPORTED]",
      "* return [UNSUPPORTED]", "* choice: One / Two [UNSUPPORTED]", "* stop if 48K [UNSUPPORTED]",
      "- MESSAGE BLOCK ", "ab", "cde", "-", "- ARCHIVE INFO ", "Title: Name", "Comment: ok", "info: ?", "-",
      "- HARDWARE TYPE ", "compatible with computer: Pentagon 128", "uses ext. storage: ZX Spectrum +3 disk drive",
      "?? ??: ??", "compatible, but doesn't use computer: ??", "compatible with mice: ", "-", "* emulation info [UNSUPPORTED]",
      "- POKEs block ", "Cheat", "Lives", "POKE 2384,9;  4660,nn(page 3); ", "-",
      "* custom info: Instructions     [UNSUPPORTED]", "* snapshot [UNSUPPORTED]", "stop the tape"};
  ASSERT_EQ(d.size(), expected.size());
  for (size_t i = 0; i < d.size(); i++) {
    if (expected[i][0] == '-') {  // separators are padded with '-' to the full width
      EXPECT_EQ(d[i].size(), TAPE_DESC_CHARS - 1) << i;
      EXPECT_EQ(d[i].substr(0, expected[i].size()), expected[i]) << i;
      EXPECT_EQ(d[i].find_first_not_of('-', expected[i].size()), std::string::npos) << i;
    } else {
      EXPECT_EQ(d[i], expected[i]) << i;
    }
  }
  // The group's pulses belong to "Game"; the stop block is 1 ms and the stop marker.
  EXPECT_EQ(tape.blocks[0].duration, 4000u);
  std::vector<int32_t> p = pulses();
  ASSERT_GE(p.size(), 3u);
  EXPECT_EQ(p[p.size() - 3], 3500);
  EXPECT_EQ(p[p.size() - 2], TAPE_STOP_MARKER);
  EXPECT_EQ(p.back(), 350000);
}

TEST_F(Tape, TzxUnknownBlockDependsOnVersion) {
  for (int minor : {20, 0}) {
    Bytes t = tzx_header(minor);
    t.push_back(0x19), put32(t, 3), append(t, Bytes{1, 2, 3});
    t.push_back(0x20), put16(t, 100);
    int ok = load_tzx(t.data(), t.size());
    // Version 1.20 skips an unknown ID by the 32-bit length after it and goes on to the pause;
    // version 1.00 refuses the file.
    if (minor == 20) {
      EXPECT_EQ(ok, 1);
      EXPECT_EQ(descriptions(), (std::vector<std::string>{"* unknown id: 0x19 [UNSUPPORTED]", "pause 100 ms"}));
    } else {
      EXPECT_EQ(ok, 0);
      // The tape of the first round had two blocks, so an empty list shows that the failed load
      // also cleared those.
      EXPECT_TRUE(tape.blocks.empty());
    }
  }
}

TEST_F(Tape, CswRunLengthsPlainAndCompressed) {
  // A run of 0 is an escape: the real count follows in 32 bits, low byte first. These eight bytes
  // therefore hold four runs: 10, 20, 70000 and 5 samples.
  Bytes rle{10, 20, 0};
  put32(rle, 70000);
  rle.push_back(5);
  // Version 1.01, 35 kHz (100 t-states a sample), polarity clear.
  Bytes v1;
  append(v1, "Compressed Square Wave\x1A");
  v1.push_back(1), v1.push_back(1), put16(v1, 35000), v1.push_back(1), v1.push_back(0);
  append(v1, Bytes(3, 0));
  append(v1, rle);
  ASSERT_EQ(load_csw(v1.data(), v1.size()), 1);
  // At 100 t-states a sample the runs become 1000, 2000, 7000000 and 500. A clear polarity bit
  // puts a pulse of 1 t-state in front, which turns the level over before the first run.
  EXPECT_EQ(pulses(), (std::vector<int32_t>{1, 1000, 2000, 7000000, 500, 350000}));
  EXPECT_EQ(descriptions(), std::vector<std::string>{"CSW tape image"});

  // Version 2.0 with Z-RLE, polarity set, a 2-byte header extension.
  Bytes packed(compressBound(uLong(rle.size())));
  uLongf packed_size = uLongf(packed.size());
  ASSERT_EQ(compress(packed.data(), &packed_size, rle.data(), uLong(rle.size())), Z_OK);
  packed.resize(packed_size);
  Bytes v2;
  append(v2, "Compressed Square Wave\x1A");
  v2.push_back(2), v2.push_back(0), put32(v2, 35000), put32(v2, 4), v2.push_back(2), v2.push_back(1);
  v2.push_back(2);
  append(v2, Bytes(16, 'x'));
  append(v2, Bytes{0xEE, 0xEE});
  append(v2, packed);
  ASSERT_EQ(load_csw(v2.data(), v2.size()), 1);
  EXPECT_EQ(pulses(), (std::vector<int32_t>{1000, 2000, 7000000, 500, 350000}));

  // Broken compressed data, a bad version, a bad compression or rate: refused.
  Bytes broken = v2;
  // A zlib stream ends in a 4-byte Adler-32 checksum, so this damages only the check value: the
  // runs still inflate to the right bytes, yet the file must be refused.
  broken[broken.size() - 3] ^= 0xFF;
  Bytes bad_version = v1, bad_compression = v1, zero_rate = v1, high_rate = v2;
  // The signature takes bytes 0 to 22, which puts the major version at 23, the version 1 rate at
  // 25 and 26 and the compression at 27. In version 2 the rate has four bytes from 25, so byte 28
  // is its top byte.
  bad_version[23] = 3;
  bad_compression[27] = 3;
  zero_rate[25] = zero_rate[26] = 0;
  high_rate[28] = 0x01;  // 35000 + 16 M: above 3.5 MHz
  for (const Bytes* b : {&broken, &bad_version, &bad_compression, &zero_rate, &high_rate}) {
    EXPECT_EQ(load_csw(b->data(), b->size()), 0);
    EXPECT_EQ(descriptions(), std::vector<std::string>{"CSW tape image"});
  }
}

TEST_F(Tape, PlaybackWalksEdgesAndStops) {
  Bytes t = tzx_header();
  t.push_back(0x13), t.push_back(3), put16(t, 100), put16(t, 200), put16(t, 300);
  t.push_back(0x20), put16(t, 0);  // 3500 t-states, then stop
  t.push_back(0x13), t.push_back(1), put16(t, 50);
  ASSERT_EQ(load_tzx(t.data(), t.size()), 1);
  ASSERT_EQ(pulses(), (std::vector<int32_t>{100, 200, 300, 3500, TAPE_STOP_MARKER, 50, 350000}));

  std::vector<std::pair<uint64_t, uint8_t>> edges;
  static std::vector<std::pair<uint64_t, uint8_t>>* sink;
  sink = &edges;
  tape_sound_edge = [](uint64_t time, uint8_t level) { sink->push_back({time, level}); };

  EXPECT_EQ(tape_level_at(5000), 0xFF);  // stopped: no edges
  tape_start(1000);
  EXPECT_EQ(StatusLog::texts.back(), "tape started");
  // An edge counts only once the asked time is past it: at 1000 the level is still high, at 1001
  // it is low.
  EXPECT_EQ(tape_level_at(1000), 0xFF);
  EXPECT_EQ(tape_level_at(1001), 0x00);  // first edge at 1000
  EXPECT_EQ(tape_level_at(1100), 0x00);
  EXPECT_EQ(tape_level_at(1101), 0xFF);
  EXPECT_EQ(tape_level_at(1350), 0x00);  // 1300 passed
  // Long after: walks through every edge up to the stop marker.
  EXPECT_EQ(tape_level_at(100000), 0xFF);
  EXPECT_FALSE(tape.playing);
  EXPECT_EQ(StatusLog::texts.back(), "tape stopped");
  ASSERT_EQ(edges.size(), 5u);
  // Each edge reaches the sound side with the level from then on.
  EXPECT_EQ(edges[0], (std::pair<uint64_t, uint8_t>{1000, 0x00}));
  EXPECT_EQ(edges[1], (std::pair<uint64_t, uint8_t>{1100, 0xFF}));
  EXPECT_EQ(edges[3].first, 1600u);
  EXPECT_EQ(edges[4].first, 5100u);
  EXPECT_EQ(tape.current_block, 2u);  // continues after the stop block

  // A stopped tape starts again from its current block. From 200000 the pulses 50 and 350000 are
  // over by 550050, so the next call runs off the end and goes back to block 0.
  tape_start(200000);
  EXPECT_EQ(tape.position, tape.blocks[2].start);
  EXPECT_EQ(tape_level_at(10000000), 0xFF);
  EXPECT_FALSE(tape.playing);
  EXPECT_EQ(StatusLog::texts.back(), "end of tape");
  EXPECT_EQ(tape.current_block, 0u);

  tape_start(0);
  tape_rewind();
  EXPECT_FALSE(tape.playing);
  EXPECT_EQ(tape.edge_time, TAPE_NEVER);
  tape_sound_edge = nullptr;
}

TEST_F(Tape, FullPulseTableUsesTheNearestLength) {
  Bytes t = tzx_header();
  for (int block = 0; block < 3; block++) {
    t.push_back(0x13), t.push_back(200);
    // All 600 lengths differ, 1000 to 6990 in steps of 10, so the table of different lengths is
    // full after pulse 511, which is 6110. They take three blocks because a pulse sequence has one
    // byte for its count.
    for (int i = 0; i < 200; i++) put16(t, 1000 + 10 * (block * 200 + i));
  }
  t.push_back(0x13), t.push_back(2), put16(t, 1004), put16(t, 9999);
  testing::internal::CaptureStdout();
  ASSERT_EQ(load_tzx(t.data(), t.size()), 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("pulse table full"), std::string::npos);
  EXPECT_EQ(out.find("pulse table full"), out.rfind("pulse table full"));  // once
  std::vector<int32_t> p = pulses();
  EXPECT_EQ(tape.pulse_count, TAPE_MAX_PULSES);
  EXPECT_EQ(p[511], 1000 + 5110);
  EXPECT_EQ(p[512], 1000 + 5110);  // 6120 is beyond the table: nearest is 6110
  EXPECT_EQ(p[600], 1000);         // 1004 is new: nearest is 1000
  EXPECT_EQ(p[601], 6110);
}

TEST_F(Tape, RealTapesParseIntoTheirBlocks) {
  struct Case {
    const char* file;
    std::vector<std::string> first;
  } cases[] = {
      {"software/dogmole.tap", {}},
      {"software/helmet_en.tap", {}},
      {"software/sami_troid.tap", {}},
      {"software/goku_mal.tap", {}},
      {"software/impossamal128-RC2.tap", {}},
  };
  std::string dir = testdata_dir();
  if (dir.empty()) GTEST_SKIP() << "test data not found";
  for (const Case& c : cases) {
    Bytes file = read_bytes(dir + "/" + c.file);
    if (file.empty()) continue;
    ASSERT_EQ(load_tap(file.data(), file.size()), 1) << c.file;
    ASSERT_GE(tape.blocks.size(), 4u) << c.file;
    // A BASIC loader's header and body, then the screen or code.
    std::string first = tape.blocks[0].description;
    EXPECT_EQ(first.rfind("Program: \"", 0), 0u) << c.file << ": " << first;
    for (const TapeBlock& b : tape.blocks) {
      std::string d = b.description;
      EXPECT_NE(d.find(", crc ok"), std::string::npos) << c.file << ": " << d;
      EXPECT_GT(b.duration, 3500000u) << c.file;  // every block carries its 1 s pause
    }
    // Decoding the pulses gives back the file's blocks byte for byte.
    std::vector<Bytes> blocks = decode_blocks(pulses());
    // pos walks the TAP file itself, where each block is a 2-byte length, low byte first, and then
    // the body. Ending exactly at the file size shows that no block was lost at the end.
    size_t pos = 0;
    for (const Bytes& b : blocks) {
      ASSERT_LE(pos + 2 + b.size(), file.size()) << c.file;
      EXPECT_EQ(size_t(file[pos] | file[pos + 1] << 8), b.size()) << c.file;
      EXPECT_TRUE(std::equal(b.begin(), b.end(), file.begin() + long(pos) + 2)) << c.file;
      pos += 2 + b.size();
    }
    EXPECT_EQ(pos, file.size()) << c.file;
  }
}

TEST_F(Tape, HelmetGivesTheSameDataInAllThreeForms) {
  REQUIRE_TESTDATA(dir, "software");
  Bytes tap = read_bytes(dir + "/helmet_en.tap");
  Bytes tzx = read_bytes(dir + "/helmet_en.tzx");
  Bytes csw = read_bytes(dir + "/helmet_en.csw");
  if (tap.empty() || tzx.empty() || csw.empty()) GTEST_SKIP() << "helmet_en forms missing";
  ASSERT_EQ(load_tap(tap.data(), tap.size()), 1);
  std::vector<Bytes> from_tap = decode_blocks(pulses());
  std::vector<std::string> tap_names = descriptions();
  ASSERT_EQ(load_tzx(tzx.data(), tzx.size()), 1);
  std::vector<Bytes> from_tzx = decode_blocks(pulses());
  std::vector<std::string> tzx_names;
  // A TZX may also hold text or pause records that a TAP cannot have, so only the lines with a
  // checksum result are compared.
  for (const std::string& d : descriptions())
    if (d.find("crc") != std::string::npos) tzx_names.push_back(d);
  ASSERT_EQ(load_csw(csw.data(), csw.size()), 1);
  std::vector<Bytes> from_csw = decode_blocks(pulses());

  ASSERT_GE(from_tap.size(), 4u);
  EXPECT_EQ(tzx_names, tap_names);
  EXPECT_EQ(from_tzx, from_tap);
  EXPECT_EQ(from_csw, from_tap);
}

TEST_F(Tape, BadInputFailsWithoutCrashing) {
  Bytes tap = tap_of({header(0, "x", 5, 0), rom_block(0xFF, Bytes(5, 1))});
  Bytes tzx = tzx_header();
  tzx.push_back(0x10), put16(tzx, 100), put16(tzx, 3), append(tzx, Bytes{0xFF, 1, 0xFE});
  // The text length 9 reaches past the 2 bytes left in this block. The load still counts as good,
  // so the text reader has to stop at the block's end.
  tzx.push_back(0x35), append(tzx, "POKEs           "), put32(tzx, 3), append(tzx, Bytes{9, 9, 9});
  Bytes csw;
  append(csw, "Compressed Square Wave\x1A");
  csw.push_back(1), csw.push_back(1), put16(csw, 44100), csw.push_back(1), csw.push_back(1);
  append(csw, Bytes(3, 0)), append(csw, Bytes{5, 0, 1, 2, 3, 4, 7});

  using Loader = int (*)(const uint8_t*, size_t);
  // Cuts at these sizes leave a valid shorter file; below `header` every cut fails.
  struct Format {
    const char* name;
    Loader load;
    Bytes good;
    // A cut is valid only where a block ends: 21 in the TAP, after a header block of 19 bytes and
    // its length; 10 in the TZX, the bare header, and 18, after the standard block of 8 bytes.
    std::vector<size_t> valid_cuts;
    // From this size on the result is not checked. A version 1 CSW has a 32-byte header, and a cut
    // in the runs behind it may give either result; SIZE_MAX has every cut checked.
    size_t any_result_from;
  } formats[] = {{"tap", load_tap, tap, {21}, SIZE_MAX},
                 {"tzx", load_tzx, tzx, {10, 18}, SIZE_MAX},
                 {"csw", load_csw, csw, {}, 32}};
  uint32_t seed = 12345;
  // The fixed seed makes a failing round repeatable. The value comes from bits 16 to 23 because
  // the low bits of this kind of generator repeat after few steps.
  auto rnd = [&seed] { return seed = seed * 1103515245 + 12345, uint8_t(seed >> 16); };
  for (Format& f : formats) {
    EXPECT_EQ(f.load(f.good.data(), f.good.size()), 1) << f.name;
    EXPECT_EQ(f.load(nullptr, 0), 0) << f.name;
    for (size_t cut = 1; cut < f.good.size(); cut++) {
      Bytes part(f.good.begin(), f.good.begin() + long(cut));  // exactly sized: ASan sees overreads
      int ok = f.load(part.data(), part.size());
      bool valid = std::find(f.valid_cuts.begin(), f.valid_cuts.end(), cut) != f.valid_cuts.end();
      if (cut < f.any_result_from) {
        EXPECT_EQ(ok, valid ? 1 : 0) << f.name << " cut at " << cut;
      }
    }
    for (int round = 0; round < 200; round++) {
      Bytes junk = f.good;
      for (int k = 0; k < 4; k++) junk[rnd() % junk.size()] = rnd();
      f.load(junk.data(), junk.size());  // any result; must stay inside the buffer
      Bytes noise(rnd() % 64 + 1);
      for (uint8_t& v : noise) v = rnd();
      f.load(noise.data(), noise.size());
    }
  }
}
