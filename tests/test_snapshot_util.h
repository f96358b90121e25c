// Helpers of the snapshot tests: little-endian words and the SNA of the running machine.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "media/snapshot.h"

inline void put16(std::vector<uint8_t>& b, unsigned v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); }

// Writes the SNA of the current machine into memory through a temporary file.
inline std::vector<uint8_t> saved_sna() {
  FILE* f = tmpfile();
  EXPECT_NE(f, nullptr);
  if (!f) return {};
  EXPECT_EQ(write_sna(f), 1);
  std::vector<uint8_t> out(size_t(ftell(f)));
  rewind(f);
  EXPECT_EQ(fread(out.data(), 1, out.size(), f), out.size());
  fclose(f);
  return out;
}
