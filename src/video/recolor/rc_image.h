// Recolor images: BMP files read as 1-bit patterns with a mask and a search key, or as
// 32-bit replacement pictures.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// An error in a recolor pack; the text is what the user is told.
struct RcError : std::runtime_error {
  using std::runtime_error::runtime_error;
  int line_number = 0;  // of the rules file, when the error belongs to a line
  std::string line;
};

// The colours with a meaning in image files.
constexpr uint32_t RC_INK = 0x000000;
constexpr uint32_t RC_TRANSPARENT = 0xF20AF2;

struct RcImage {
  // Pattern: ink bits, bit 7 leftmost, rows of width/8 bytes, top row first.
  std::vector<uint8_t> data;
  // Pattern: 1 = significant pixel, laid out as data.
  std::vector<uint8_t> mask;
  // Replacement: 0x00RRGGBB pixels, top row first.
  std::vector<uint32_t> pixels;
  int height = 0;
  int width = 0;
  uint16_t key = 0;  // 0: no key could be chosen
  int key_x = 0;     // byte column of the key
  int key_y = 0;     // row of the key
  std::string file_name;

  int row_bytes() const { return width / 8; }
};

// A decoded 24-bit BMP: 0x00RRGGBB pixels, top row first.
struct RcBitmapFile {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

// Reads an uncompressed 24-bit BMP; anything else raises RcError naming `shown_name`.
RcBitmapFile read_bmp24(const std::filesystem::path& path, const std::string& shown_name);

// A pattern image; block patterns take their key only from rows 0, 8, 16, ...
std::shared_ptr<RcImage> load_pattern(const std::filesystem::path& path, const std::string& name,
                                      bool block_key);
std::shared_ptr<RcImage> load_replacement(const std::filesystem::path& path, const std::string& name);

// The pattern shifted right by `shift` pixels within rows one byte wider; same key.
std::shared_ptr<RcImage> shifted_pattern(const RcImage& pattern, int shift);
