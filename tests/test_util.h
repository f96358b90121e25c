// Helpers shared by the tests: locating the shared test data.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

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
