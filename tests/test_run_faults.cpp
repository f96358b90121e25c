// The executable against bad surroundings: files that are FIFOs, folders that are missing.
// Each run must end by itself and say what went wrong.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "config/ini.h"
#include "test_util.h"
#include "velmor_process.h"

namespace fs = std::filesystem;

namespace {
class RunFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("velmor-faults-" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  // A configuration of its own for each call.
  std::string ini(const std::vector<IniChange>& changes) {
    std::string path = dir + "/run" + std::to_string(++inis) + ".ini";
    std::ofstream(path) << default_ini_with(changes);
    return path;
  }
  std::string dir;
  int inis = 0;
};
}  // namespace

TEST_F(RunFaults, FifosAsTapeOrRomDoNotBlock) {
  std::string fifo = dir + "/pipe.tap";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  VelmorRun tape = run_velmor_process({"-i", ini({}), "--headless", "--frames", "5", fifo}, 60);
  EXPECT_FALSE(tape.timed_out);
  EXPECT_NE(tape.output.find("error loading <" + fifo + ">"), std::string::npos) << tape.output;

  VelmorRun rom = run_velmor_process({"-i", ini({{"ROM.default", "sos", fifo}}), "--headless", "--frames", "5"}, 60);
  EXPECT_FALSE(rom.timed_out);
  EXPECT_NE(rom.output.find("Incorrect ROM file: " + fifo + " (not a regular file)"), std::string::npos) << rom.output;
}

TEST_F(RunFaults, HostErrorLineGivesTheFailingCallsError) {
  // The console output between the failure and the error line must not replace its errno
  // (with stdout a pipe, the colour check leaves "Inappropriate ioctl for device").
  VelmorRun run = run_velmor_process({"-i", ini({{"MISC", "DIR", dir + "/missing"}}), "--headless", "--frames", "2"}, 60);
  EXPECT_NE(run.output.find("can't change to directory <" + dir + "/missing>"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("host error: No such file or directory"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("win32"), std::string::npos);
}

// Fatal start-up errors end with status 1 and write no exit picture (there is no frame).
TEST_F(RunFaults, FatalStartUpFailsWithoutAnExitPicture) {
  std::ofstream(dir + "/version.ini") << "[*]\nVELMOR=0.1.0\n";
  struct Case {
    const char* name;
    std::vector<std::string> config;  // the -i argument
    const char* message;
  } cases[] = {
      {"missing INI", {"-i", dir + "/none.ini"}, "config file not found"},
      {"wrong version", {"-i", dir + "/version.ini"}, "wrong ini-file version"},
      {"missing ROM", {"-i", ini({{"ROM.default", "sos", dir + "/none.rom"}})}, "failed to load BASIC48 ROM"},
      {"bad ROMSET", {"-i", ini({{"ROM", "ROMSET", ""}, {"MISC", "HIMEM", "PENTAGON"}})}, "ROMSET should be defined"},
      {"HDD geometry", {"-i", ini({{"HDD", "CHS0", "100/17/63"}})}, "heads count > 16"},
  };
  for (const Case& c : cases) {
    for (const char* picture : {"x.png", "x.bmp"}) {
      SCOPED_TRACE(std::string(c.name) + " " + picture);
      std::string shot = dir + "/" + picture;
      std::vector<std::string> args = c.config;
      for (const char* a : {"--headless", "--frames", "5", "--screenshot"}) args.push_back(a);
      args.push_back(shot);
      VelmorRun run = run_velmor_process(args, 60);
      EXPECT_EQ(run.signal, 0) << run.output;
      EXPECT_EQ(run.status, 1) << run.output;
      EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
      EXPECT_NE(run.output.find("can't write screenshot <" + shot + ">: the emulator stopped before its first frame"),
                std::string::npos) << run.output;
      EXPECT_FALSE(fs::exists(shot));
    }
  }
}

// A --screenshot or --wav that could not be written makes the run's status 3; done, 0.
TEST_F(RunFaults, OutputOptionsReportTheirFailureInTheStatus) {
  std::string base = ini({});
  VelmorRun shot = run_velmor_process({"-i", base, "--headless", "--frames", "5", "--screenshot", dir + "/no/x.png"}, 60);
  EXPECT_EQ(shot.status, 3) << shot.output;
  EXPECT_NE(shot.output.find("can't write screenshot <" + dir + "/no/x.png>: No such file or directory"),
            std::string::npos) << shot.output;
  VelmorRun wav = run_velmor_process({"-i", base, "--headless", "--frames", "5", "--wav", dir + "/no/x.wav"}, 60);
  EXPECT_EQ(wav.status, 3) << wav.output;
  VelmorRun good = run_velmor_process({"-i", base, "--headless", "--frames", "5", "--screenshot", dir + "/x.png"}, 60);
  EXPECT_EQ(good.status, 0) << good.output;
  EXPECT_GT(fs::file_size(dir + "/x.png"), 100u);
}

// At maximum speed a recording still gets the sound (recorded, not played): a BEEP typed
// into BASIC is in the file, after silence while it is typed.
TEST_F(RunFaults, MaxSpeedRecordsTheSound) {
  std::string wav = dir + "/fast.wav";
  VelmorRun run = run_velmor_process(
      {"-i", ini({}), "--headless", "--max-speed", "--frames", "250", "--type", "BEEP 1,12\n", "--wav", wav}, 60);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("WAV save done"), std::string::npos) << run.output;
  // 250 frames of 44100 / 50 stereo 16-bit samples after the 44-byte header
  std::vector<uint8_t> file = read_bytes(wav);
  ASSERT_NEAR(double(file.size()), 44 + 250 * 882 * 4, 882 * 4);
  auto left = [&](size_t frame) { return int16_t(file[44 + frame * 4] | file[45 + frame * 4] << 8); };
  int lowest = 0, highest = 0, first_sound = -1;
  for (size_t i = 0; i < (file.size() - 44) / 4; i++) {
    lowest = std::min<int>(lowest, left(i));
    highest = std::max<int>(highest, left(i));
    if (first_sound < 0 && left(i) != 0) first_sound = int(i / 882);
  }
  EXPECT_GT(highest - lowest, 2000) << "the beep is not in the recording";
  EXPECT_GT(first_sound, 10) << "sound before anything was typed";
}

// A ROM file that failed to load (and a bad key definition) raises the start-up question
// as a failed command-line file does; headless, it takes its default answer and goes on.
TEST_F(RunFaults, RomAndKeyFailuresAskWhetherToGoOn) {
  const std::string question = "Some files, specified in";
  VelmorRun clean = run_velmor_process({"-i", ini({}), "--headless", "--frames", "2"}, 60);
  EXPECT_EQ(clean.output.find(question), std::string::npos) << clean.output;
  VelmorRun rom = run_velmor_process({"-i", ini({{"ROM.default", "128", dir + "/none.rom"}}), "--headless", "--frames", "2"}, 60);
  EXPECT_NE(rom.output.find(question), std::string::npos) << rom.output;
  EXPECT_EQ(rom.status, 0);
  VelmorRun keys = run_velmor_process({"-i", ini({{"SYSTEM.KEYS", "main.exit", "NOSUCHKEY"}}), "--headless", "--frames", "2"}, 60);
  EXPECT_NE(keys.output.find("bad key: NOSUCHKEY"), std::string::npos) << keys.output;
  EXPECT_NE(keys.output.find(question), std::string::npos) << keys.output;
}

// Headless, no one can answer the question: a command-line file that fails to load ends the
// run with status 1 before any frame, so a script sees the failure.
TEST_F(RunFaults, HeadlessRunLeavesWhenACommandLineFileFails) {
  std::string shot = dir + "/x.png";
  VelmorRun run = run_velmor_process(
      {"-i", ini({}), "--headless", "--frames", "5", "--screenshot", shot, dir + "/nothere.tap"}, 60);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("error loading <" + dir + "/nothere.tap>: not found"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Continue emulation?"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(shot));
}

// The demo configuration of the README runs without a word of complaint.
TEST_F(RunFaults, RecolorDemoConfigurationIsComplete) {
  std::string demo = std::string(VELMOR_BINARY_DIR) + "/recolor-demo";
  VelmorRun run = run_velmor_process({"-i", demo + "/demo.ini", "--headless", "--frames", "2", demo + "/demo.tap"}, 60);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("error"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("keydef"), std::string::npos) << run.output;
  // Its key tables are the default configuration's.
  IniFile demo_ini, default_ini;
  ASSERT_EQ(ini_load(demo + "/demo.ini", demo_ini), 1);
  ASSERT_EQ(ini_load(std::string(VELMOR_SOURCE_DIR) + "/data/velmor.ini", default_ini), 1);
  for (const char* section : {"SYSTEM.KEYS", "ZX.KEYS.default"}) {
    SCOPED_TRACE(section);
    std::vector<IniLine> want = ini_section_lines(default_ini, section, 100000);
    std::vector<IniLine> got = ini_section_lines(demo_ini, section, 100000);
    ASSERT_EQ(got.size(), want.size());
    ASSERT_FALSE(want.empty());
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(got[i].key + "=" + got[i].value, want[i].key + "=" + want[i].value);
  }
}

// Ctrl+C with ConfirmExit asks "Exit ?" as the exit action does.
TEST_F(RunFaults, BreakSignalAsksBeforeLeavingWithConfirmExit) {
  for (int confirm : {0, 1}) {
    SCOPED_TRACE(confirm);
    VelmorRun run = run_velmor_process({"-i", ini({{"MISC", "ConfirmExit", std::to_string(confirm)}}), "--headless"},
                                       60, "", SIGINT, 3.0);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("Exit ?") != std::string::npos, bool(confirm)) << run.output;
  }
}
