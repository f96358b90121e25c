// Tape images built by the tests: byte helpers, ROM blocks, TAP and TZX headers, the pulses
// of the ROM saver, a decoder, and a fixture with an empty tape and a status log.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "media/tape.h"

using Bytes = std::vector<uint8_t>;

inline std::vector<int32_t> pulses() {
  std::vector<int32_t> out;
  for (uint16_t i : tape.stream) out.push_back(tape.pulse_table[i]);
  return out;
}

inline std::vector<std::string> descriptions() {
  std::vector<std::string> out;
  for (const TapeBlock& b : tape.blocks) out.push_back(b.description);
  return out;
}

inline void put16(Bytes& b, unsigned v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }
inline void put24(Bytes& b, unsigned v) { put16(b, v), b.push_back(uint8_t(v >> 16)); }
inline void put32(Bytes& b, unsigned v) { put16(b, v), put16(b, v >> 16); }
inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
inline void append(Bytes& b, const char* s) { b.insert(b.end(), s, s + strlen(s)); }

// A ROM block: flag, payload, checksum.
inline Bytes rom_block(uint8_t flag, const Bytes& payload) {
  Bytes b{flag};
  append(b, payload);
  uint8_t x = 0;
  for (uint8_t v : b) x ^= v;
  b.push_back(x);
  return b;
}

inline Bytes header(uint8_t type, const char* name, unsigned length, unsigned param1) {
  Bytes p{type};
  char padded[11];
  snprintf(padded, sizeof padded, "%-10s", name);
  append(p, padded);
  put16(p, length);
  put16(p, param1);
  put16(p, 32768);
  return rom_block(0, p);
}

inline Bytes tap_of(const std::vector<Bytes>& blocks) {
  Bytes t;
  for (const Bytes& b : blocks) put16(t, unsigned(b.size())), append(t, b);
  return t;
}

inline Bytes tzx_header(int minor = 20) {
  Bytes t;
  append(t, "ZXTape!");
  t.push_back(0x1A);
  t.push_back(1);
  t.push_back(uint8_t(minor));
  return t;
}

// The pulses the ROM saver writes for `data`.
inline std::vector<int32_t> rom_pulses(const Bytes& data, unsigned pilot_count, int32_t pause) {
  std::vector<int32_t> p(pilot_count, 2168);
  p.push_back(667);
  p.push_back(735);
  for (uint8_t byte : data)
    for (int b = 7; b >= 0; b--) p.insert(p.end(), 2, byte >> b & 1 ? 1710 : 855);
  if (pause) p.push_back(pause);
  return p;
}

// Reads the data blocks back out of a pulse list the way a tape loader would: a pilot of at
// least 256 pulses, two short sync pulses, then pairs of bit pulses until a long pulse.
inline std::vector<Bytes> decode_blocks(const std::vector<int32_t>& p) {
  std::vector<Bytes> blocks;
  size_t i = 0;
  while (i < p.size()) {
    size_t run = 0;
    while (i < p.size() && p[i] > 1900 && p[i] < 2500) i++, run++;
    if (run < 256) {
      if (!run) i++;
      continue;
    }
    if (i + 2 > p.size() || p[i] > 1000 || p[i + 1] > 1000) continue;
    i += 2;
    Bytes block;
    uint8_t byte = 0;
    int bits = 0;
    while (i + 1 < p.size() && p[i] < 2500 && p[i + 1] < 2500) {
      byte = uint8_t(byte << 1 | (p[i] > 1240));
      i += 2;
      if (++bits == 8) block.push_back(byte), bits = 0, byte = 0;
    }
    blocks.push_back(block);
  }
  return blocks;
}

struct StatusLog {
  static std::vector<std::string> texts;
  static void record(const char* text, int) { texts.push_back(text); }
};
inline std::vector<std::string> StatusLog::texts;

class Tape : public ::testing::Test {
 protected:
  void SetUp() override {
    tape_clear();
    tape_status = StatusLog::record;
    tape_sound_edge = nullptr;
    StatusLog::texts.clear();
  }
  void TearDown() override {
    tape_clear();
    tape_status = nullptr;
  }
};
