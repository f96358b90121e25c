// Writes the recolor demo: a tape with a small Z80 program (a ship flying across the screen,
// two figures, a door that opens and closes) and the recolor pack that paints it in colour.
//   recolor-pack-demo DIR   (writes data/recolor-demo when DIR is that folder)
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "video/screenshot.h"

namespace fs = std::filesystem;

namespace {

using Art = std::vector<std::string>;  // '#' ink, '.' paper, ' ' outside the pattern

const Art hero = {
    "....####........", "...#....#.......", "..#.#..#.#......", "..#......#......",
    "..#.####.#......", "...#....#.......", "....####........", "......##........",
    "....######......", "...#..##..#.....", "..#...##...#....", "......##........",
    ".....#..#.......", "....#....#......", "...#......#.....", "..##......##....",
};
const Art ship = {
    "                ", "                ", "......##........", ".....#..#.......",
    "....#....#......", "...##....##.....", "..#.#....#.#....", ".#..######..#...",
    "#....#..#....#..", "#.#..####..#.#..", "#.#........#.#..", ".###......###...",
    "...#.#..#.#.....", "...##....##.....", "....##..##......", ".....####.......",
};
const Art door = {
    "################", "#..............#", "#.############.#", "#.#..........#.#",
    "#.#..........#.#", "#.#..........#.#", "#.############.#", "#..............#",
    "#.............##", "#.............##", "#..............#", "#.############.#",
    "#.#..........#.#", "#.#..........#.#", "#.############.#", "################",
};

// ---- a few Z80 instructions with labels ---------------------------------------------

struct Asm {
  uint16_t origin;
  std::vector<uint8_t> code;
  std::map<std::string, uint16_t> labels;
  std::vector<std::pair<size_t, std::string>> abs_fixups, rel_fixups;

  uint16_t here() const { return uint16_t(origin + code.size()); }
  Asm& label(const std::string& name) {
    labels[name] = here();
    return *this;
  }
  Asm& op(std::initializer_list<uint8_t> bytes) {
    code.insert(code.end(), bytes);
    return *this;
  }
  Asm& word(uint16_t w) { return op({uint8_t(w), uint8_t(w >> 8)}); }
  Asm& word(const std::string& name) {
    abs_fixups.push_back({code.size(), name});
    return word(uint16_t(0));
  }
  Asm& rel(uint8_t opcode, const std::string& name) {
    op({opcode});
    rel_fixups.push_back({code.size(), name});
    return op({0});
  }
  Asm& data(const std::vector<uint8_t>& bytes) {
    code.insert(code.end(), bytes.begin(), bytes.end());
    return *this;
  }
  bool link() {
    for (auto& [at, name] : abs_fixups) {
      if (!labels.count(name)) return false;
      code[at] = uint8_t(labels[name]), code[at + 1] = uint8_t(labels[name] >> 8);
    }
    for (auto& [at, name] : rel_fixups) {
      if (!labels.count(name)) return false;
      int offset = int(labels[name]) - int(origin + at + 1);
      if (offset < -128 || offset > 127) return false;
      code[at] = uint8_t(offset);
    }
    return true;
  }
};

enum : uint8_t { JR = 0x18, JR_NZ = 0x20, JR_C = 0x38, DJNZ = 0x10 };

std::vector<uint8_t> sprite_bytes(const Art& art) {
  std::vector<uint8_t> out;
  for (const std::string& row : art)
    for (int b = 0; b < 2; b++) {
      uint8_t v = 0;
      for (int i = 0; i < 8; i++) v |= row[b * 8 + i] == '#' ? 0x80 >> i : 0;
      out.push_back(v);
    }
  return out;
}

// Eight copies shifted right by 0..7 pixels, four bytes a row (the first one blank, so that
// drawing one column to the left wipes the previous position).
std::vector<uint8_t> shifted_ship() {
  std::vector<uint8_t> rows = sprite_bytes(ship), out;
  for (int s = 0; s < 8; s++)
    for (int r = 0; r < 16; r++) {
      uint32_t v = uint32_t(rows[r * 2] << 16 | rows[r * 2 + 1] << 8) >> s;
      out.insert(out.end(), {0, uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    }
  return out;
}

// The program at 0x8000. Screen rows 48..63 hold the figures and the door, 96..111 the ship.
std::vector<uint8_t> program() {
  Asm a{0x8000, {}, {}, {}, {}};
  a.op({0xF3});                                           // di
  a.op({0x31}).word(0x7FF0);                              // ld sp,0x7FF0
  // IM 2 through a table of 0xFD bytes: every vector is 0xFDFD, where "ei; ret" waits.
  a.op({0x21}).word(0xFE00).op({0x11}).word(0xFE01).op({0x01}).word(0x0100).op({0x36, 0xFD, 0xED, 0xB0});
  a.op({0x21}).word(0xFDFD).op({0x36, 0xFB, 0x23, 0x36, 0xC9});  // ld (hl),ei; inc hl; ld (hl),ret
  a.op({0x3E, 0xFE, 0xED, 0x47, 0xED, 0x5E});             // ld a,0xFE; ld i,a; im 2
  a.op({0x3E, 0x01, 0xD3, 0xFE});                         // border blue
  a.op({0x21}).word(0x4000).op({0x11}).word(0x4001).op({0x01}).word(0x17FF).op({0x36, 0x00, 0xED, 0xB0});
  a.op({0x21}).word(0x5800).op({0x11}).word(0x5801).op({0x01}).word(0x02FF).op({0x36, 0x38, 0xED, 0xB0});
  // Two figures: black ink at column 6, bright red ink at column 20.
  a.op({0x21}).word("hero").op({0x11}).word(0x40C6).op({0x0E, 0x02}).op({0xCD}).word("blit");
  a.op({0x21}).word("hero").op({0x11}).word(0x40D4).op({0x0E, 0x02}).op({0xCD}).word("blit");
  a.op({0x3E, 0x7A});
  for (uint16_t attr : {0x58D4, 0x58D5, 0x58F4, 0x58F5}) a.op({0x32}).word(attr);
  a.op({0xFB});                                           // ei

  a.label("main").op({0x76});                             // halt
  a.op({0x2A}).word("frames").op({0x23, 0x22}).word("frames");  // frames += 1
  a.op({0x7D, 0xE6, 0x7F}).rel(JR_NZ, "ship");            // every 128 frames:
  a.op({0x7D, 0xE6, 0x80, 0x21}).word("door").rel(JR_NZ, "show");  // open or closed
  a.op({0x21}).word("nodoor");
  a.label("show").op({0x11}).word(0x40DA).op({0x0E, 0x02}).op({0xCD}).word("blit");

  a.label("ship").op({0x3A}).word("xpos").op({0x3C, 0xFE, 232}).rel(JR_C, "inside");
  a.op({0xCD}).word("clear").op({0x3E, 0x08});            // back to the left
  a.label("inside").op({0x32}).word("xpos");
  a.op({0xE6, 0x07, 0x6F, 0x26, 0x00});                   // hl = (x & 7) * 64
  for (int i = 0; i < 6; i++) a.op({0x29});
  a.op({0x11}).word("shipdata").op({0x19});               // add hl,de
  a.op({0x3A}).word("xpos").op({0x0F, 0x0F, 0x0F, 0xE6, 0x1F, 0x3D, 0xC6, 0x80, 0x5F, 0x16, 0x48});
  a.op({0x0E, 0x04}).op({0xCD}).word("blit");
  a.rel(JR, "main");

  // blit: 16 rows of C bytes from HL to the screen at DE (top row of a character row).
  a.label("blit").op({0x06, 0x10});
  a.label("blit_row").op({0xC5, 0xD5, 0x06, 0x00, 0xED, 0xB0, 0xD1, 0xC1});  // push; ldir; pop
  a.op({0xCD}).word("down").rel(DJNZ, "blit_row").op({0xC9});
  // clear: the ship's 16 rows.
  a.label("clear").op({0x11}).word(0x4880).op({0x06, 0x10});
  a.label("clear_row").op({0xC5, 0xD5, 0x62, 0x6B, 0x13, 0x36, 0x00, 0x01}).word(31).op({0xED, 0xB0, 0xD1, 0xC1});
  a.op({0xCD}).word("down").rel(DJNZ, "clear_row").op({0xC9});
  // down: DE one pixel row further down within a screen third.
  a.label("down").op({0x14, 0x7A, 0xE6, 0x07, 0xC0});     // inc d; ld a,d; and 7; ret nz
  a.op({0x7B, 0xC6, 0x20, 0x5F, 0x7A, 0xD6, 0x08, 0x57, 0xC9});

  a.label("frames").word(0);
  a.label("xpos").op({8});
  a.label("hero").data(sprite_bytes(hero));
  a.label("door").data(sprite_bytes(door));
  a.label("nodoor").data(std::vector<uint8_t>(32, 0));
  a.label("shipdata").data(shifted_ship());
  if (!a.link()) {
    std::fprintf(stderr, "recolor-pack-demo: program does not link\n");
    std::exit(1);
  }
  return a.code;
}

// ---- tape ------------------------------------------------------------------------------

void tap_block(std::vector<uint8_t>& tap, uint8_t flag, const std::vector<uint8_t>& bytes) {
  uint16_t length = uint16_t(bytes.size() + 2);
  tap.push_back(uint8_t(length));
  tap.push_back(uint8_t(length >> 8));
  uint8_t check = flag;
  tap.push_back(flag);
  for (uint8_t b : bytes) tap.push_back(b), check ^= b;
  tap.push_back(check);
}

std::vector<uint8_t> tap_header(uint8_t type, const char* name, uint16_t length, uint16_t p1, uint16_t p2) {
  std::vector<uint8_t> h{type};
  std::string padded = name;
  padded.resize(10, ' ');
  h.insert(h.end(), padded.begin(), padded.end());
  for (uint16_t w : {length, p1, p2}) h.push_back(uint8_t(w)), h.push_back(uint8_t(w >> 8));
  return h;
}

// A number in a BASIC line: its digits, then the hidden five-byte form.
void basic_number(std::vector<uint8_t>& line, uint16_t n) {
  for (char c : std::to_string(n)) line.push_back(uint8_t(c));
  line.insert(line.end(), {0x0E, 0x00, 0x00, uint8_t(n), uint8_t(n >> 8), 0x00});
}

std::vector<uint8_t> demo_tape(const std::vector<uint8_t>& code) {
  // 10 CLEAR 32767: LOAD "" CODE : RANDOMIZE USR 32768
  std::vector<uint8_t> body{0xFD};
  basic_number(body, 32767);
  body.insert(body.end(), {':', 0xEF, '"', '"', 0xAF, ':', 0xF9, 0xC0});
  basic_number(body, 32768);
  body.push_back(0x0D);
  std::vector<uint8_t> basic{0x00, 10, uint8_t(body.size()), uint8_t(body.size() >> 8)};
  basic.insert(basic.end(), body.begin(), body.end());
  std::vector<uint8_t> tap;
  tap_block(tap, 0x00, tap_header(0, "recolor", uint16_t(basic.size()), 10, uint16_t(basic.size())));
  tap_block(tap, 0xFF, basic);
  tap_block(tap, 0x00, tap_header(3, "demo", uint16_t(code.size()), 0x8000, 0x8000));
  tap_block(tap, 0xFF, code);
  return tap;
}

// ---- the pack ----------------------------------------------------------------------------

constexpr uint32_t TRANSPARENT = 0xF20AF2;

void write_pattern(const fs::path& path, const Art& art) {
  std::vector<uint32_t> px;
  for (const std::string& row : art)
    for (char c : row) px.push_back(c == '#' ? 0x000000 : c == ' ' ? TRANSPARENT : 0xFFFFFF);
  write_bmp_file(path.string(), unsigned(art[0].size()), unsigned(art.size()), px.data());
}

uint32_t shade(uint32_t c, int percent) {
  auto ch = [&](int s) { return uint32_t(std::min(255, int((c >> s & 0xFF) * percent / 100))) << s; };
  return ch(16) | ch(8) | ch(0);
}

// A replacement at double resolution with a margin of `m` emulated pixels: every ink pixel
// becomes a 2 x 2 block of its row's colour, lit from the top left; ink neighbours get a dark
// outline; everything else stays transparent.
void write_painting(const fs::path& path, const Art& art, int m, uint32_t (*colour)(int row, int col)) {
  const int w = (int(art[0].size()) + 2 * m) * 2, h = (int(art.size()) + 2 * m) * 2;
  auto ink = [&](int x, int y) {
    return y >= 0 && y < int(art.size()) && x >= 0 && x < int(art[0].size()) && art[y][x] == '#';
  };
  std::vector<uint32_t> px(size_t(w) * h, TRANSPARENT);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      int ex = x / 2 - m, ey = y / 2 - m;
      if (ink(ex, ey)) {
        uint32_t c = colour(ey, ex);
        px[size_t(y) * w + x] = (x & 1) || (y & 1) ? c : shade(c, 125);
      } else if (ink(ex - 1, ey) || ink(ex + 1, ey) || ink(ex, ey - 1) || ink(ex, ey + 1)) {
        px[size_t(y) * w + x] = 0x1A1A2A;
      }
    }
  write_bmp_file(path.string(), w, h, px.data());
}

uint32_t hero_blue(int row, int) { return row < 7 ? 0xF2C08A : row < 12 ? 0x2A6AE0 : 0x5A3A1A; }
uint32_t hero_red(int row, int) { return row < 7 ? 0xF2C08A : row < 12 ? 0xE03A2A : 0x3A3A3A; }
uint32_t ship_paint(int row, int col) {
  if (row < 6) return 0xFFE040;                  // cockpit
  if (col < 3 || col > 12) return 0xFF8020;      // wing tips
  return row < 11 ? 0x30C8E8 : 0x2060C0;         // hull
}
uint32_t door_paint(int row, int col) {
  bool frame = row == 0 || row == 15 || col == 0 || col == 15;
  return frame ? 0x6A4020 : (col == 14 && (row == 8 || row == 9)) ? 0xFFD040 : 0xA06A30;
}

void write_chime(const fs::path& path) {
  const int rate = 44100, frames = rate * 2 / 5;
  std::vector<int16_t> samples;
  double phase = 0;
  for (int i = 0; i < frames; i++) {
    double t = double(i) / frames, freq = 880.0 - 440.0 * t;
    phase += 2 * M_PI * freq / rate;
    samples.push_back(int16_t(9000 * (1 - t) * std::sin(phase)));
  }
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return;
  sf_writef_short(f, samples.data(), frames);
  sf_close(f);
}

const char* const settings =
    "; Velmor recolor demo: the rules that paint the demo tape in colour.\n"
    "; layer type pattern[|x,y,colour...] target[|dx,dy] flags\n"
    "\n"
    "; Both figures get blue clothes; the one drawn in bright red ink gets red ones on top.\n"
    "10 block hero.bmp hero_blue.bmp|-1,-1\n"
    "11 block hero.bmp|4,0,red+ hero_red.bmp|-1,-1\n"
    "\n"
    "; The ship is found at any pixel position.\n"
    "5 pixel ship.bmp ship_paint.bmp|-1,-1\n"
    "\n"
    "; The door, and a chime when it appears; the beeper is silent meanwhile.\n"
    "20 block door.bmp door_paint.bmp|-1,-1\n"
    "3 sound-block door.bmp chime.wav appears mute_beeper\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: recolor-pack-demo DIR\n");
    return 2;
  }
  fs::path dir = argv[1];
  std::error_code error;
  fs::create_directories(dir, error);
  std::vector<uint8_t> tap = demo_tape(program());
  std::ofstream(dir / "demo.tap", std::ios::binary).write(reinterpret_cast<const char*>(tap.data()), std::streamsize(tap.size()));
  write_pattern(dir / "hero.bmp", hero);
  write_pattern(dir / "ship.bmp", ship);
  write_pattern(dir / "door.bmp", door);
  write_painting(dir / "hero_blue.bmp", hero, 1, hero_blue);
  write_painting(dir / "hero_red.bmp", hero, 1, hero_red);
  write_painting(dir / "ship_paint.bmp", ship, 1, ship_paint);
  write_painting(dir / "door_paint.bmp", door, 1, door_paint);
  write_chime(dir / "chime.wav");
  std::ofstream(dir / "settings.txt") << settings;
  if (!fs::exists(dir / "chime.wav")) {
    std::fprintf(stderr, "recolor-pack-demo: cannot write %s\n", (dir / "chime.wav").c_str());
    return 1;
  }
  std::printf("recolor demo written to %s\n", dir.c_str());
  return 0;
}
