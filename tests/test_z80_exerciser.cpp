// Whole CP/M programs on the processor: the instruction exercisers and a small fixture.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/cpm_z80.h"
#include "core/z80_tables.h"
#include "test_util.h"

namespace {

// Runs whole CP/M programs on the processor and judges them by the text they print. run_program
// loads an image into a new processor, and cpm_run hands printed text to append along with a
// context pointer, which is the output string itself. The tests then compare or search that
// string, and one also checks the t-states cpm_run returns.
void append(const char* text, size_t length, void* context) {
  static_cast<std::string*>(context)->append(text, length);
}

std::string run_program(const std::vector<uint8_t>& image, uint64_t* tstates = nullptr) {
  build_flag_tables();
  auto z = std::make_unique<TCpmZ80>();
  EXPECT_TRUE(cpm_load(*z, image.data(), image.size()));
  std::string output;
  uint64_t t = cpm_run(*z, append, &output);
  if (tstates) *tstates = t;
  return output;
}

TEST(Z80Cpm, BdosPrintsCharactersAndStringsAndEndsAtZero) {
  // The image starts at 0100h, so the 8 + 7 + 3 bytes of code put the string at 0112h, the address
  // loaded into DE.
  const std::vector<uint8_t> image = {
      0x0E, 0x09, 0x11, 0x12, 0x01, 0xCD, 0x05, 0x00,  // LD C,9; LD DE,0112h; CALL 5
      0x0E, 0x02, 0x1E, 0x21, 0xCD, 0x05, 0x00,        // LD C,2; LD E,'!'; CALL 5
      0xC3, 0x00, 0x00,                                // JP 0
      'H', 'i', '$'};
  uint64_t t = 0;
  EXPECT_EQ(run_program(image, &t), "Hi!");
  // 7 + 10 + 17, the BDOS RET 10, 7 + 7 + 17, RET 10, JP 10
  EXPECT_EQ(t, 34u + 10u + 31u + 10u + 10u);
}

TEST(Z80Cpm, RefusesAnImageThatDoesNotFit) {
  auto z = std::make_unique<TCpmZ80>();
  std::vector<uint8_t> image(0xF000);
  EXPECT_FALSE(cpm_load(*z, image.data(), image.size()));
}

void run_exerciser(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // ASSERT returns from the enclosing function, which must therefore be void. A file that cannot
  // be opened also gives an empty vector and stops here.
  ASSERT_FALSE(image.empty());
  std::string output = run_program(image);
  EXPECT_NE(output.find("Tests complete"), std::string::npos) << output;
  EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
  size_t groups = 0;
  for (size_t at = output.find("OK"); at != std::string::npos; at = output.find("OK", at + 2)) groups++;
  EXPECT_EQ(groups, 67u) << output;
}

TEST(Z80ExerciserLong, Zexdoc) {
  REQUIRE_TESTDATA(path, "z80/cpm/zexdoc.com");
  run_exerciser(path);
}

TEST(Z80ExerciserLong, Zexall) {
  REQUIRE_TESTDATA(path, "z80/cpm/zexall.com");
  run_exerciser(path);
}

}  // namespace
