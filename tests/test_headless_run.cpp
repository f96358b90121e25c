// The velmor executable run headless on the shipped configuration, as a script would run it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/memory.h"
#include "screen_text.h"
#include "velmor_process.h"

namespace {

const char* const kRom = "/usr/share/spectrum-roms/opense.rom";

class HeadlessRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kRom)) GTEST_SKIP() << "OpenSE BASIC ROM not installed";
    rom_ = read_bytes(kRom);
    ASSERT_EQ(rom_.size(), 16384u);
    scr_ = std::filesystem::temp_directory_path() / ("velmor-run-" + std::to_string(getpid()) + ".scr");
    ini_ = scr_.string() + ".ini";
    std::ofstream(ini_) << default_ini_with({});
  }
  void TearDown() override {
    std::filesystem::remove(scr_);
    std::filesystem::remove(ini_);
  }

  // Runs velmor with the arguments on the shipped configuration (the one beside the build
  // may hold someone's changes) unless they name one; its exit status, its output in `output`.
  int run_velmor(std::vector<std::string> args, std::string* output = nullptr) {
    if (std::find(args.begin(), args.end(), "-i") == args.end()) args.insert(args.begin(), {"-i", ini_});
    VelmorRun run = run_velmor_process(args, 120);
    if (output) *output = run.output;
    return run.status;
  }

  std::string screen_after(std::vector<std::string> args) {
    args.push_back("--screenshot");
    args.push_back(scr_.string());
    EXPECT_EQ(run_velmor(args), 0);
    std::vector<uint8_t> scr = read_bytes(scr_.string());
    EXPECT_EQ(scr.size(), 6912u);
    if (scr.size() != 6912) return "";
    return screen_text(scr.data(), rom_.data() + 0x3D00);
  }

  std::vector<uint8_t> rom_;
  std::filesystem::path scr_;
  std::string ini_;
};

TEST_F(HeadlessRun, DefaultConfigurationBootsBasic) {
  std::string text = screen_after({"--headless", "--frames", "150"});
  EXPECT_NE(text.find("Nine Tiles Networks Ltd"), std::string::npos) << text;
}

TEST_F(HeadlessRun, TypedLineRunsInBasic) {
  std::string text = screen_after({"--headless", "--frames", "400", "--type", "PRINT 2+2\\n"});
  // The answer on a line of its own, then the report of a successful line.
  EXPECT_EQ(text.rfind("4" + std::string(31, ' ') + "\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nOK, 0:1 "), std::string::npos) << text;
}

// Each model on the shipped configuration (the free ROM, no service ROM) boots to a BASIC
// that runs a typed line.
TEST_F(HeadlessRun, EveryModelRunsATypedLine) {
  const std::string ini = scr_.string() + ".model.ini";
  for (unsigned m = 0; m < N_MEMORY_MODELS; m++) {
    const char* key = memory_model_keys[m];
    std::ofstream(ini) << default_ini_with({{"MISC", "HIMEM", key}, {"MISC", "RamSize", std::to_string(memory_models[m].default_ram)}});
    std::string screen = screen_after({"-i", ini, "--headless", "--frames", "400", "--type", "PRINT 2+2\\n"});
    EXPECT_EQ(screen.rfind("4" + std::string(31, ' ') + "\n", 0), 0u) << key << "\n" << screen;
    EXPECT_NE(screen.find("\nOK, 0:1 "), std::string::npos) << key;
  }
  std::filesystem::remove(ini);
}

// Help needs no display; a windowed run without one says so and fails at once instead of
// running unseen.
TEST_F(HeadlessRun, HelpAndAMissingDisplay) {
  std::string out;
  for (const char* help : {"-h", "--help"}) {
    EXPECT_EQ(run_velmor({help}, &out), 0) << help;
    EXPECT_NE(out.find("--headless"), std::string::npos) << help;
  }
  EXPECT_EQ(run_velmor({"--frames", "10"}, &out), 1);
  EXPECT_NE(out.find("--headless to run without a window"), std::string::npos) << out;
}

// --save writes the machine at exit in the format its extension names; the SZX loads in a
// later run, which goes on from the typed line's answer. A snapshot that cannot be written
// makes the exit status 1.
TEST_F(HeadlessRun, SaveWritesASnapshotAtExit) {
  std::string base = scr_.string();
  struct Row {
    const char* extension;
    size_t size;  // 0: not fixed
    const char* signature;
  } rows[] = {{".sna", 131103, ""}, {".z80", 0, ""}, {".szx", 0, "ZXST"}};
  for (const Row& r : rows) {
    std::string path = base + r.extension;
    EXPECT_EQ(run_velmor({"--headless", "--frames", "400", "--type", "PRINT 2+2\\n", "--save", path}), 0)
        << r.extension;
    std::vector<uint8_t> file = read_bytes(path);
    if (r.size) EXPECT_EQ(file.size(), r.size) << r.extension;
    EXPECT_GT(file.size(), 1000u) << r.extension;
    if (r.signature[0]) EXPECT_EQ(std::string(file.begin(), file.begin() + 4), r.signature);
  }
  std::string text = screen_after({"--headless", "--frames", "1", base + ".szx"});
  EXPECT_EQ(text.rfind("4" + std::string(31, ' ') + "\n", 0), 0u) << text;
  for (const char* ext : {".sna", ".z80", ".szx"}) std::filesystem::remove(base + ext);

  EXPECT_EQ(run_velmor({"--headless", "--frames", "10", "--save", "/nonexistent/folder/x.szx"}), 3);
  EXPECT_EQ(run_velmor({"--headless", "--frames", "10", "--save", base + ".txt"}), 3);
  EXPECT_FALSE(std::filesystem::exists(base + ".txt"));
  EXPECT_EQ(run_velmor({"--headless", "--save"}), 2) << "the option needs a value";
}

TEST_F(HeadlessRun, MalformedOptionIsRefused) {
  EXPECT_EQ(run_velmor({"--headless", "--frames", "ten"}), 2);
  EXPECT_EQ(run_velmor({"--no-such-option"}), 2);
}

}  // namespace
