// Settings whose wrong values would hang or break the machine: out of range, they are replaced
// with a message; the run with them still finishes its frames.
#include "test_config_util.h"
#include "velmor_process.h"

#include "app/apply_config.h"
#include "app/emul.h"
#include "config/save.h"
#include "config/limits.h"

using ConfigLimits = ConfigDir;

// A rejected value gives way to the default, not to the nearest bound: Line=100000 becomes 224,
// not 4096. Text that is no number reads as 0 and is judged as 0, which is why int=fifty is
// reported as int=0.
TEST_F(ConfigLimits, TimingValuesOutOfRangeAreReplacedWithTheirDefaults) {
  struct Case {
    const char* line;
    uint32_t EmulatorConfig::*field;
    uint32_t expected;
    const char* message;  // null: accepted without a word
  } cases[] = {
      {"int=0", &EmulatorConfig::int_rate, 50, "[ULA] int=0 is out of range (10-1000), 50 used"},
      {"int=fifty", &EmulatorConfig::int_rate, 50, "[ULA] int=0 is out of range (10-1000), 50 used"},
      {"int=99999999999", &EmulatorConfig::int_rate, 50, "[ULA] int=2147483647 is out of range (10-1000), 50 used"},
      {"int=60", &EmulatorConfig::int_rate, 60, nullptr},
      {"Frame=-1", &EmulatorConfig::frame_tstates, 71680, "[ULA] Frame=-1 is out of range (0-1048576), 71680 used"},
      {"Frame=2147483647", &EmulatorConfig::frame_tstates, 71680, "[ULA] Frame=2147483647 is out of range (0-1048576), 71680 used"},
      {"Frame=1000", &EmulatorConfig::frame_tstates, 1000, nullptr},  // the timing set-up raises it
      {"Frame=143360", &EmulatorConfig::frame_tstates, 143360, nullptr},
      {"Paper=-5", &EmulatorConfig::paper, 17989, "[ULA] Paper=-5 is out of range (0-1048576), 17989 used"},
      {"Line=100000", &EmulatorConfig::line, 224, "[ULA] Line=100000 is out of range (0-4096), 224 used"},
      {"intlen=-1", &EmulatorConfig::int_length, 32, "[ULA] intlen=-1 is out of range (0-1024), 32 used"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Messages of an earlier case would satisfy said() or spoil the check that an accepted value
    // is silent.
    config_messages.clear();
    load_ok(std::string("[ULA]\n") + c.line + "\n");
    EXPECT_EQ(conf.*c.field, c.expected);
    if (c.message) EXPECT_TRUE(said(c.message)) << (config_messages.empty() ? "" : config_messages[0]);
    else EXPECT_TRUE(config_messages.empty());
  }
}

TEST_F(ConfigLimits, TimingPresetValuesAreCheckedToo) {
  // The preset lists Frame, Paper, Line, int and intlen first, so the -1 is its Frame and the 0 in
  // fourth place its int.
  load_ok("[ULA]\npreset=bad\nPRESET.bad=-1,17989,224,0,32,0,0\n");
  // Applying the preset runs the same range checks as the [ULA] keys, but the messages name the
  // preset so the user can find the line.
  ASSERT_EQ(read_timing_preset(0), 1);
  EXPECT_EQ(conf.frame_tstates, 71680u);
  EXPECT_EQ(conf.int_rate, 50u);
  EXPECT_TRUE(said("[ULA PRESET.bad] Frame=-1 is out of range (0-1048576), 71680 used"));
  EXPECT_TRUE(said("[ULA PRESET.bad] int=0 is out of range (10-1000), 50 used"));
}

// Unlike the timing values, the rate moves to the nearest bound. The upper bound grows with the
// interrupt rate: 8192 samples a frame give 8192 * 50 = 409600 and 8192 * 100 = 819200.
TEST_F(ConfigLimits, SoundRateIsClampedToWhatAFrameOfTheMixingRingHolds) {
  struct Case {
    const char* ini;
    uint32_t expected;
    const char* message;
  } cases[] = {
      {"[SOUND]\nFq=48000\n", 48000, nullptr},
      {"[SOUND]\nFq=1000000\n", 409600, "[SOUND] Fq=1000000 is out of range (8000-409600 at int=50), 409600 used"},
      {"[ULA]\nint=100\n[SOUND]\nFq=1000000\n", 819200, "[SOUND] Fq=1000000 is out of range (8000-819200 at int=100), 819200 used"},
      {"[SOUND]\nFq=0\n", 8000, "[SOUND] Fq=0 is out of range (8000-409600 at int=50), 8000 used"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    config_messages.clear();
    load_ok(c.ini);
    EXPECT_EQ(conf.sound_fq, c.expected);
    if (c.message) EXPECT_TRUE(said(c.message)) << (config_messages.empty() ? "" : config_messages[0]);
    else EXPECT_TRUE(config_messages.empty());
    // This is the rule behind the bound: samples per frame, here at most 409600 / 50 = 8192, must
    // fit the ring's limit whatever int is.
    EXPECT_LE(conf.sound_fq / conf.int_rate, FRAME_SAMPLES_MAX);
  }
}

TEST_F(ConfigLimits, MouseScaleAndHelpPathOutOfRange) {
  // 40 falls back to 0, not to the bound 8; negative values down to -8 are valid.
  load_ok("[INPUT]\nMouseScale=40\n");
  EXPECT_EQ(conf.mouse_scale, 0);
  EXPECT_TRUE(said("[INPUT] MouseScale=40 is out of range (-8-8), 0 used"));
  load_ok("[INPUT]\nMouseScale=-3\n");
  EXPECT_EQ(conf.mouse_scale, -3);

  // The count of one message below needs a list without the MouseScale message.
  config_messages.clear();
  load_ok("[MISC]\nHelp=" + std::string(600, 'h') + ".html\n");
  EXPECT_EQ(conf.help[0], 0);  // a cut name might open another file
  ASSERT_EQ(config_messages.size(), 1u);
  // Only the start is compared, since the rest of the message depends on the path.
  EXPECT_EQ(config_messages[0].rfind("path too long in [MISC] Help: ", 0), 0u);
}

// The values that made a frame never end (or take 2e9 sound ticks) still give a run that
// finishes its frames.
TEST_F(ConfigLimits, RunWithHangingTimingsFinishes) {
  write("hang.ini", default_ini_with({{"ULA", "int", "0"}, {"ULA", "Frame", "-1"},
                                      {"SOUND", "Fq", "2000000"}, {"SOUND", "Saa1099", "1"}}));
  // A child process with a time limit turns an endless frame into timed_out instead of hanging the
  // test program itself.
  VelmorRun run = run_velmor_process({"-i", file("hang.ini"), "--headless", "--frames", "50"}, 60);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("[ULA] int=0 is out of range"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("[ULA] Frame=-1 is out of range"), std::string::npos);
  EXPECT_NE(run.output.find("[SOUND] Fq=2000000 is out of range"), std::string::npos);
}

// Values a settings page sets are applied within the same ranges.
TEST_F(ConfigLimits, AppliedSettingsAreCheckedToo) {
  load_ok("");
  // These writes bypass the file loader, so only apply_config_parts can correct them.
  conf.int_rate = 0;
  conf.sound_fq = 5000000;
  std::string error;
  // The sound bound depends on int_rate, so the 0 has to become 50 before the rate is limited to
  // 8192 * 50 = 409600.
  ASSERT_EQ(apply_config_parts(APPLY_TIMING, error), 1) << error;
  EXPECT_EQ(conf.int_rate, 50u);
  EXPECT_EQ(conf.sound_fq, 409600u);
  EXPECT_TRUE(said("[ULA] int=0 is out of range (10-1000), 50 used"));
}
