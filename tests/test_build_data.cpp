// The build's copy of data/ beside the executable: the configuration is copied when none is
// there, refreshed while it is the untouched copy, and kept once someone changed it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "test_util.h"
#include "tool_util.h"

namespace {

// Runs the copy_data.cmake script against a temporary data directory and a temporary build
// directory. ship rewrites the source velmor.ini, and build runs the script once and returns what
// it printed. Each step starts from the files the step before it left, so the order of the calls
// is part of the test.
TEST(BuildData, ConfigurationBesideTheExecutableIsRefreshedUntilChanged) {
  if (tool_path("cmake").empty()) GTEST_SKIP() << "cmake is not installed";
  TempDir dir;
  std::filesystem::create_directories(dir.file("data"));
  std::filesystem::create_directories(dir.file("build"));
  auto ship = [&](const std::string& text) {
    std::ofstream(dir.file("data/velmor.ini"), std::ios::binary) << text;
  };
  auto build = [&] {
    std::string output;
    EXPECT_EQ(run_captured({"cmake", "-DSRC=" + dir.file("data"), "-DDST=" + dir.file("build"), "-P",
                            std::string(VELMOR_SOURCE_DIR) + "/scripts/copy_data.cmake"},
                           &output, "", &output), 0) << output;
    return output;
  };
  const std::string ini = dir.file("build/velmor.ini");
  ship("[*]\nv=1\n");
  build();
  EXPECT_EQ(read_text(ini), "[*]\nv=1\n");
  ship("[*]\nv=2\n");
  build();
  EXPECT_EQ(read_text(ini), "[*]\nv=2\n") << "the untouched copy follows the shipped file";

  // The extra line makes the copy differ from both the v=2 and the v=3 text, so it can't pass for
  // an untouched copy.
  std::ofstream(ini, std::ios::binary) << "[*]\nv=2\nmine=1\n";
  ship("[*]\nv=3\n");
  EXPECT_NE(build().find("holds changes and is kept"), std::string::npos);
  EXPECT_EQ(read_text(ini), "[*]\nv=2\nmine=1\n");
  // Nothing was shipped since the last run, so the v=3 file was already reported.
  EXPECT_EQ(build().find("holds changes"), std::string::npos) << "said once per shipped change";
  EXPECT_EQ(read_text(ini), "[*]\nv=2\nmine=1\n");
  std::filesystem::remove(ini);
  build();
  EXPECT_EQ(read_text(ini), "[*]\nv=3\n") << "a removed one comes back";
}

}  // namespace
