// The command-line tools answer --help and --version as velmor does, and tell a wrong
// command line by the status 2 and the usage on stderr.
#include <gtest/gtest.h>

#include "tool_util.h"

namespace {

const char* const kTools[] = {"velmor-cpm", "velmor-disk", "velmor-z80"};

TEST(ToolOptions, HelpAndVersion) {
  for (const char* tool : kTools) {
    SCOPED_TRACE(tool);
    for (const char* help : {"--help", "-h"}) {
      std::string out, err;
      EXPECT_EQ(run_captured({built_program(tool), help}, &out, "", &err), 0) << help;
      EXPECT_EQ(out.rfind(std::string("Usage: ") + tool + " ", 0), 0u) << out;
      EXPECT_NE(out.find("--version"), std::string::npos) << out;
      EXPECT_EQ(err, "");
    }
    std::string out, err;
    EXPECT_EQ(run_captured({built_program(tool), "--version"}, &out, "", &err), 0);
    EXPECT_EQ(out, std::string(tool) + " " + VELMOR_VERSION + "\n");
    EXPECT_EQ(run_captured({built_program(tool)}, &out, "", &err), 2);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err.rfind(std::string("Usage: ") + tool + " ", 0), 0u) << err;
  }
}

}  // namespace
