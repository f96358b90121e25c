// The executable against bad surroundings: files that are FIFOs, folders that are missing.
// Each run must end by itself and say what went wrong.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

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
  std::string ini(const std::vector<IniChange>& changes) {
    std::string path = dir + "/run.ini";
    std::ofstream(path) << default_ini_with(changes);
    return path;
  }
  std::string dir;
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
