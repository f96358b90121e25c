// Recolor test fixture: a pack directory written by the test, a 320 x 240 frame buffer with
// sprites drawn into it, and a plain double-size picture in the built-in palette's colours.
#pragma once
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "video/recolor/rc_filter.h"
#include "video/screenshot.h"

namespace rctest {

namespace fs = std::filesystem;

constexpr uint32_t TRANSPARENT = 0xF20AF2;

// Writes a 24-bit BMP of 0x00RRGGBB pixels; other `bits` or `compression` values go into the
// header alone, for files the reader must refuse.
inline void write_bmp(const fs::path& path, int width, int height, const std::vector<uint32_t>& pixels,
                      int bits = 24, int compression = 0) {
  ASSERT_EQ(write_bmp_file(path.string(), unsigned(width), unsigned(height), pixels.data()), 1) << path;
  if (bits == 24 && compression == 0) return;
  const char fields[6] = {char(bits), char(bits >> 8), char(compression), char(compression >> 8),
                          char(compression >> 16), char(compression >> 24)};
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(28);
  f.write(fields, sizeof fields);
}

// A pattern drawn as text: '#' ink, '.' paper, ' ' not significant.
using Art = std::vector<std::string>;

inline void write_pattern(const fs::path& path, const Art& art) {
  int w = int(art[0].size()), h = int(art.size());
  std::vector<uint32_t> px;
  for (const std::string& row : art)
    for (char c : row) px.push_back(c == '#' ? 0x000000 : c == ' ' ? TRANSPARENT : 0xFFFFFF);
  write_bmp(path, w, h, px);
}

// A replacement of one colour, with the pixels where `hole` says so left transparent.
inline void write_solid(const fs::path& path, int w, int h, uint32_t colour,
                        bool (*hole)(int x, int y) = nullptr) {
  std::vector<uint32_t> px;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) px.push_back(hole && hole(x, y) ? TRANSPARENT : colour);
  write_bmp(path, w, h, px);
}

inline void write_wav(const fs::path& path, int frames, int16_t level, int rate = 44100) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  std::vector<int16_t> samples(size_t(frames), level);
  sf_writef_short(f, samples.data(), frames);
  sf_close(f);
}

// The 16 x 16 sprites of the fixture. The hero's key lies in rows 0/1, the ship's in rows 2/3.
inline const Art hero = {
    "....####........", "...#....#.......", "..#.#..#.#......", "..#......#......",
    "..#.####.#......", "...#....#.......", "....####........", "......##........",
    "....######......", "...#..##..#.....", "..#...##...#....", "......##........",
    ".....#..#.......", "....#....#......", "...#......#.....", "..##......##....",
};
inline const Art ship = {
    "                ", "                ", "......##........", ".....#..#.......",
    "....#....#......", "...##....##.....", "..#.#....#.#....", ".#..######..#...",
    "#....#..#....#..", "#.#..####..#.#..", "#.#........#.#..", ".###......###...",
    "...#.#..#.#.....", "...##....##.  ..", "....##..##..    ", ".....####...    ",
};

// The frame buffer of the small border: 40 cells of (pixels, colour) on each of 240 lines.
struct Frame {
  static constexpr unsigned W = 320, H = 240, STRIDE = 80;
  std::vector<uint8_t> cells = std::vector<uint8_t>(STRIDE * H, 0);

  void clear(uint8_t colour = 0x70) {  // white paper, black ink
    for (unsigned i = 0; i < cells.size(); i += 2) cells[i] = 0, cells[i + 1] = colour;
  }
  void set_pixel(int x, int y, bool ink) {
    uint8_t& b = cells[size_t(y) * STRIDE + (x / 8) * 2];
    uint8_t bit = uint8_t(0x80 >> (x & 7));
    b = ink ? b | bit : b & ~bit;
  }
  void set_colour(int x, int y, uint8_t colour) { cells[size_t(y) * STRIDE + (x / 8) * 2 + 1] = colour; }
  // Ink pixels of `art` at (x, y); '.' and ' ' clear.
  void draw(const Art& art, int x, int y, int colour = -1) {
    for (size_t r = 0; r < art.size(); r++)
      for (size_t c = 0; c < art[r].size(); c++) {
        set_pixel(x + int(c), y + int(r), art[r][c] == '#');
        if (colour >= 0) set_colour(x + int(c), y + int(r), uint8_t(colour));
      }
  }
  RcFrameBufferView view() const { return {cells.data(), W, H, STRIDE}; }
};

// Colour of a 4-bit index in the built-in palette.
inline uint32_t zx_colour(unsigned index) {
  uint32_t level = index & 8 ? 0xFE : 0xBF;
  return (index & 2 ? level << 16 : 0) | (index & 4 ? level << 8 : 0) | (index & 1 ? level : 0);
}

// The plain double-size picture of `current_frame`.
inline const Frame* current_frame = nullptr;
inline void plain_double(uint8_t* dst, unsigned pitch) {
  for (unsigned y = 0; y < Frame::H * 2; y++) {
    uint32_t* row = reinterpret_cast<uint32_t*>(dst + size_t(y) * pitch);
    for (unsigned x = 0; x < Frame::W * 2; x++) {
      const uint8_t* cell = &current_frame->cells[(y / 2) * Frame::STRIDE + (x / 16) * 2];
      bool ink = cell[0] & (0x80 >> (x / 2 & 7));
      row[x] = zx_colour(ink ? cell[1] & 15 : cell[1] >> 4);
    }
  }
}

struct Picture {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(640 * 480, 0);
  uint32_t at(int x, int y) const { return pixels[size_t(y) * 640 + x]; }
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(pixels.data()); }
};

// A fresh pack directory per test.
inline fs::path make_pack_dir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  fs::path dir = fs::temp_directory_path() /
                 ("velmor_rc_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

inline void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace rctest
