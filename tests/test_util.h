// Helpers shared by the tests: locating the shared test data and reading files.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

// The folder of real inputs (VELMOR_TESTDATA or ../shared/testdata); empty if absent.
inline std::string testdata_dir() {
  const char* env = std::getenv("VELMOR_TESTDATA");
  std::string dir = env && *env ? env : VELMOR_TESTDATA_DEFAULT;
  return std::filesystem::is_directory(dir) ? dir : std::string();
}

#define REQUIRE_TESTDATA(path_var, rel)                                   \
  std::string path_var = testdata_dir();                                  \
  if (path_var.empty() || !std::filesystem::exists(path_var + "/" + rel)) \
    GTEST_SKIP() << "test data not found: " << rel;                       \
  path_var += "/" rel

// The text of a file; empty if it cannot be read.
inline std::string read_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The lines of `after` that differ from `before` at the same place, and the lines added at
// the end.
inline std::vector<std::string> changed_lines(const std::string& before, const std::string& after) {
  std::istringstream a(before), b(after);
  std::vector<std::string> out;
  std::string la, lb;
  while (std::getline(b, lb)) {
    if (!std::getline(a, la)) la.clear();
    if (la != lb) out.push_back(lb);
  }
  return out;
}

// The bytes of a file; empty if it cannot be read.
inline std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
