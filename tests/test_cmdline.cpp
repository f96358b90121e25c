// The command line: frame counts in range, "--" ending the options, foreign options reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cmdline.h"

namespace {
// Feeds argument lists to parse_command_line and checks its result, the error text and the filled
// RunOptions. parse adds the program name in front and resets the options, so one call's values
// don't reach the next. The argv pointers lead into the local strings and are valid only during
// the call.
int parse(std::vector<std::string> args, RunOptions& options, std::string& error) {
  args.insert(args.begin(), "velmor");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  options = RunOptions{};
  return parse_command_line(int(argv.size()), argv.data(), options, error);
}
}  // namespace

TEST(CommandLine, FrameCountsOutOfRangeAreRefused) {
  // The largest 64-bit long must still pass, while a number beyond it is refused rather than
  // clamped.
  struct Case {
    const char* value;
    long frames;  // -1: refused
  } cases[] = {{"0", 0}, {"150", 150}, {"9223372036854775807", 9223372036854775807L},
               {"99999999999999999999", -1}, {"-1", -1}, {"", -1}, {"12x", -1}, {"ten", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    RunOptions options;
    std::string error;
    int ok = parse({"--frames", c.value}, options, error);
    if (c.frames < 0) {
      EXPECT_EQ(ok, 0);
      EXPECT_EQ(error, std::string("invalid frame count: ") + c.value);
    } else {
      ASSERT_EQ(ok, 1) << error;
      EXPECT_EQ(options.frames, c.frames);
    }
  }
}

TEST(CommandLine, DoubleDashEndsTheOptionsAndForeignOptionsAreReported) {
  RunOptions options;
  std::string error;
  ASSERT_EQ(parse({"-x", "game.tap", "--headless", "--", "-odd.tap", "--frames", "/abs.z80"}, options, error), 1) << error;
  EXPECT_TRUE(options.headless);
  // -1 means no frame count was read: after "--" even "--frames" is a file name.
  EXPECT_EQ(options.frames, -1);
  EXPECT_EQ(options.files, (std::vector<std::string>{"game.tap", "-odd.tap", "--frames", "/abs.z80"}));
  EXPECT_EQ(options.ignored, std::vector<std::string>{"-x"});
  // An unknown name with two dashes fails the parse, unlike "-x", which is only listed as ignored.
  EXPECT_EQ(parse({"--bogus"}, options, error), 0);
  EXPECT_EQ(error, "unknown option: --bogus");
}
