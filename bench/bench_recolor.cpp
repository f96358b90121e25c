// Cost of the recolor engine's frame: 200 sprite rules over a game-like screen, and a screen
// full of text with block (character) and pixel rules both active.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "video/recolor/rc_engine.h"
#include "video/screenshot.h"

namespace fs = std::filesystem;

namespace {

// "prefix<n>.bmp" (built up in steps: GCC 12 warns wrongly about the one-expression form).
std::string numbered(const char* prefix, int n) {
  std::string name = prefix;
  name += std::to_string(n);
  name += ".bmp";
  return name;
}

// A random sprite of `w` x `h` ink bits whose first two rows make a usable key.
std::vector<uint8_t> random_sprite(std::mt19937& rng, int w, int h) {
  std::vector<uint8_t> bits(size_t(w / 8) * h);
  for (auto& b : bits) b = uint8_t(rng());
  for (int c = 0; c < w / 8; c++)
    if (bits[c] == 0 || bits[c] == 0xFF) bits[c] = 0x5A;
  return bits;
}

void write_pattern(const fs::path& path, const std::vector<uint8_t>& bits, int w, int h) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) px[size_t(y) * w + x] = bits[size_t(y) * (w / 8) + x / 8] & (0x80 >> (x & 7)) ? 0 : 0xFFFFFF;
  write_bmp_file(path.string(), w, h, px.data());
}

void put_sprite(RcScreen& s, const std::vector<uint8_t>& bits, int w, int h, int x, int y) {
  for (int r = 0; r < h; r++)
    for (int c = 0; c < w; c++) {
      uint8_t& b = s.bytes[y + r][(x + c) / 8];
      uint8_t bit = uint8_t(0x80 >> ((x + c) & 7));
      b = bits[size_t(r) * (w / 8) + c / 8] & (0x80 >> (c & 7)) ? b | bit : b & ~bit;
    }
}

struct Scene {
  fs::path dir;
  RcEngine engine;
  RcScreen screen{};
  std::vector<uint32_t> plain = std::vector<uint32_t>(640 * 480, 0xBFBFBF);
  std::vector<uint32_t> picture = plain;

  explicit Scene(const char* name) {
    dir = fs::temp_directory_path() / ("velmor_bench_" + std::string(name) + "_" + std::to_string(getpid()));
    fs::create_directories(dir);
    engine.pack_dir = dir;
    const std::vector<uint32_t> blue(32 * 32, 0x2266AA), brown(16 * 16, 0xAA6622);
    write_bmp_file((dir / "col16.bmp").string(), 32, 32, blue.data());
    write_bmp_file((dir / "col8.bmp").string(), 16, 16, brown.data());
  }
  ~Scene() { fs::remove_all(dir); }
  void frame(benchmark::State& state) {
    for (auto _ : state) {
      std::memcpy(picture.data(), plain.data(), plain.size() * 4);
      recolor_engine_frame(engine, screen, {picture.data(), 640});
      benchmark::DoNotOptimize(picture.data());
    }
    if (!engine.rules_loaded) state.SkipWithError("rules did not load");
  }
};

// 100 block and 100 pixel sprite rules; 24 of them on screen, pixel ones at odd columns.
void BM_Recolor200Rules(benchmark::State& state) {
  Scene scene("sprites");
  std::mt19937 rng(1234);
  std::string rules;
  std::vector<std::vector<uint8_t>> sprites;
  for (int i = 0; i < 200; i++) {
    sprites.push_back(random_sprite(rng, 16, 16));
    std::string name = numbered("s", i);
    write_pattern(scene.dir / name, sprites.back(), 16, 16);
    rules += std::to_string(i % 7);
    rules += i < 100 ? " block " : " pixel ";
    rules += name;
    rules += " col16.bmp\n";
  }
  std::ofstream(scene.dir / "settings.txt") << rules;
  for (int i = 0; i < 12; i++) put_sprite(scene.screen, sprites[i * 7], 16, 16, 32 + 16 * (i % 6) * 2, 24 + 8 * (i / 6) * 4);
  for (int i = 0; i < 12; i++)
    put_sprite(scene.screen, sprites[100 + i * 7], 16, 16, 37 + 19 * i, 120 + (i % 3) * 20);
  scene.frame(state);
  state.counters["drawn"] = double(scene.engine.draw.size());
}
BENCHMARK(BM_Recolor200Rules)->Unit(benchmark::kMillisecond);

// 96 character rules (8 x 8 block patterns) over 24 x 32 characters of text, and 8 pixel
// rules looking for sprites that are not there.
void BM_RecolorTextScreen(benchmark::State& state) {
  Scene scene("text");
  std::mt19937 rng(99);
  std::string rules;
  std::vector<std::vector<uint8_t>> glyphs;
  for (int i = 0; i < 96; i++) {
    glyphs.push_back(random_sprite(rng, 8, 8));
    std::string name = numbered("g", i);
    write_pattern(scene.dir / name, glyphs.back(), 8, 8);
    rules += "1 block ";
    rules += name;
    rules += " col8.bmp\n";
  }
  for (int i = 0; i < 8; i++) {
    std::string name = numbered("p", i);
    write_pattern(scene.dir / name, random_sprite(rng, 16, 16), 16, 16);
    rules += "2 pixel ";
    rules += name;
    rules += " col16.bmp\n";
  }
  std::ofstream(scene.dir / "settings.txt") << rules;
  for (int row = 0; row < 24; row++)
    for (int col = 0; col < 32; col++)
      put_sprite(scene.screen, glyphs[(row * 32 + col) % 96], 8, 8, 32 + col * 8, 24 + row * 8);
  scene.frame(state);
  state.counters["drawn"] = double(scene.engine.draw.size());
}
BENCHMARK(BM_RecolorTextScreen)->Unit(benchmark::kMillisecond);

}  // namespace
