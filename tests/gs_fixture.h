// General Sound tests: a machine with the card on a ROM the test assembles with pasmo, the
// mixer configured, whole frames run, the WAV the recorder writes read back by libsndfile,
// and the dominant frequency of a recording.
#pragma once
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/z80_tables.h"
#include "machine_fixture.h"
#include "sound/gs.h"
#include "sound/recorder.h"
#include "test_sound_util.h"
#include "tool_util.h"

class GsTest : public ::testing::Test {
 public:
  void SetUp() override {
    setup_machine(PENTAGON, 128);
    build_flag_tables();
    sound_test::configure(1, AY_TYPE_YM2149, false);
    std::memset(gs_ram_page(0), 0, size_t(GS_RAM_PAGES) * PAGE_SIZE);
  }
  void TearDown() override {
    if (sound_recording_mode() != REC_OFF) {
      std::string message;
      stop_sound_recording(nullptr, message);
    }
    set_type(GS_NONE);
    std::memset(gs_rom(), 0, size_t(GS_ROM_PAGES) * PAGE_SIZE);
    conf = EmulatorConfig{};
    devices = PortDevices{};
  }
  // Applies the sound settings with GSTYPE `type`; a new type resets the card.
  void set_type(uint8_t type) {
    conf.gs_type = type;
    apply_sound_settings_with(sound_test::default_stereo(), sound_test::default_volume_table());
  }
  // Page 0 of the card's ROM from `source` (assembled at 0); every page holds its number in
  // its last byte. Starts the low-level card.
  void start_card(const std::string& source) {
    std::vector<uint8_t> code = assemble(source);
    ASSERT_FALSE(code.empty()) << "pasmo failed";
    ASSERT_LE(code.size(), PAGE_SIZE);
    std::memset(gs_rom(), 0xFF, size_t(GS_ROM_PAGES) * PAGE_SIZE);
    std::memcpy(gs_rom(), code.data(), code.size());
    for (uint32_t page = 0; page < GS_ROM_PAGES; page++) gs_rom()[page * PAGE_SIZE + PAGE_SIZE - 1] = uint8_t(page);
    set_type(GS_NONE);
    set_type(GS_Z80);
  }
  // A host port access at main time `t` of the current frame.
  void out(uint32_t t, uint8_t port, uint8_t value) {
    cpu.t = t;
    devices.gs_out(port, value);
  }
  uint8_t in(uint32_t t, uint8_t port) {
    cpu.t = t;
    return devices.gs_in(port);
  }
  // Whole frames of the mixer with the card; `during` runs between the start and the end.
  template <class F>
  void frames(int n, F during) {
    for (int f = 0; f < n; f++) {
      sound_frame_start_at(0);
      during();
      sound_frame_end_at(sound_test::FRAME_T);
    }
  }
  void frames(int n) {
    frames(n, [] {});
  }
  // A main-processor program at 0x8000, run until it halts or `limit` frames have passed.
  void run_main_program(const std::vector<uint8_t>& code, int limit) {
    for (size_t i = 0; i < code.size(); i++) main_fast_mem.write(uint32_t(0x8000 + i), code[i]);
    cpu.pc = 0x8000;
    for (int f = 0; f < limit && !cpu.halted; f++) {
      sound_frame_start_at(cpu.t);
      cpu.mem_if = main_memory_interface();
      run_frame();
      sound_frame_end_at(cpu.t);
      wrap_frame();
    }
  }
  uint16_t card_word(uint32_t address) {  // in RAM page 3 (#4000-#7FFF)
    const uint8_t* p = gs_ram_page(3) + (address - 0x4000);
    return uint16_t(p[0] | p[1] << 8);
  }
};

// Samples of a 16-bit stereo WAV file as libsndfile reads them.
inline sound_test::Samples read_wav(const std::string& path, int* rate = nullptr) {
  sound_test::Samples s;
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return s;
  if (rate) *rate = info.samplerate;
  std::vector<short> frame(size_t(info.channels));
  while (sf_readf_short(f, frame.data(), 1) == 1) {
    s.left.push_back(frame[0]);
    s.right.push_back(info.channels > 1 ? frame[1] : frame[0]);
  }
  sf_close(f);
  return s;
}

// The frequency between `lo` and `hi` Hz with the most energy (1 Hz steps, refined between
// the neighbours), over x[skip..].
inline double dominant_frequency(const std::vector<int16_t>& x, double rate, double lo, double hi,
                                 size_t skip = 0) {
  auto power = [&](double f) {  // Goertzel
    double coeff = 2 * std::cos(2 * M_PI * f / rate), s1 = 0, s2 = 0;
    for (size_t i = skip; i < x.size(); i++) {
      double s0 = x[i] + coeff * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
  };
  double best = lo, best_power = -1;
  for (double f = lo; f <= hi; f += 1) {
    double p = power(f);
    if (p > best_power) best_power = p, best = f;
  }
  double a = power(best - 1), c = power(best + 1), b = best_power;
  double denom = a - 2 * b + c;
  return denom != 0 ? best + 0.5 * (a - c) / denom : best;
}
