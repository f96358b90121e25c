// velmor-disk as a script runs it: the catalogue listing, files added to a new or existing
// image, conversions, and failures that exit non-zero with a message and leave no file.
#include <gtest/gtest.h>

#include "disk_util.h"
#include "media/disk_image.h"

namespace {

struct ToolRun {
  int status;
  std::string out, err;
};
// Takes `args` by value because the program's path goes in at the front of its own copy; the
// caller's list, such as `c.args` in the failure loop, stays free of it.
ToolRun velmor_disk(std::vector<std::string> args) {
  args.insert(args.begin(), built_program("velmor-disk"));
  ToolRun r;
  r.status = run_captured(args, &r.out, "", &r.err);
  return r;
}

TEST(VelmorDisk, AddThenList) {
  TempDir dir;
  TrdosFile f{};
  // Copies exactly nine bytes: the name padded to eight and the type in byte 8, without the
  // terminating zero.
  std::memcpy(f.entry, "loader  B", 9);
  // Both words are stored low byte first: 0x34, 0x12 is start 0x1234, listed as 4660, and 0x00,
  // 0x02 is length 0x0200, listed as 512. Byte 13 is the sector count, 512 / 256 = 2.
  f.entry[9] = 0x34, f.entry[10] = 0x12, f.entry[11] = 0x00, f.entry[12] = 0x02, f.entry[13] = 2;
  f.data = pattern_bytes(512, 1);
  write_bytes(dir.file("loader.$b"), hobeta_image(f));
  write_bytes(dir.file("code.bin"), pattern_bytes(1000, 2));
  // No new.trd exists yet, so the tool has to create it. The Hobeta file carries its own catalogue
  // entry, while the raw code.bin gets one from the options placed before it.
  ToolRun add = velmor_disk({"add", dir.file("new.trd"), dir.file("loader.$b"), "--name", "code", "--type", "C",
                         "--start", "0x8000", dir.file("code.bin")});
  ASSERT_EQ(add.status, 0) << add.err;
  std::vector<uint8_t> trd = read_bytes(dir.file("new.trd"));
  ASSERT_EQ(trd.size(), 655360u);
  // Files start after the 16 sectors of track 0, 256 bytes each. The loader takes two sectors, so
  // the code begins at sector 18; its 1000 bytes round up to 4 sectors, leaving 2560 - 16 - 6 =
  // 2538 free.
  EXPECT_TRUE(std::equal(f.data.begin(), f.data.end(), trd.begin() + 16 * 256));
  std::vector<uint8_t> code = pattern_bytes(1000, 2);
  EXPECT_TRUE(std::equal(code.begin(), code.end(), trd.begin() + 18 * 256));

  ToolRun list = velmor_disk({"list", dir.file("new.trd")});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out,
            "Name     Type Start Length Sectors Track Sector\n"
            "loader   B     4660    512       2     1      0\n"
            "code     C    32768   1000       4     1      2\n"
            "2538 free sectors, label \"        \"\n");
  // The same files in another format read back alike.
  ASSERT_EQ(velmor_disk({"convert", dir.file("new.trd"), dir.file("new.scl")}).status, 0);
  ToolRun from_scl = velmor_disk({"list", dir.file("new.scl")});
  EXPECT_EQ(from_scl.out, list.out);
  // The second loader lands after the six sectors already used, at track 1 sector 6; a repeated
  // name is no error.
  ASSERT_EQ(velmor_disk({"add", dir.file("new.scl"), dir.file("loader.$b")}).status, 0);  // an existing image
  EXPECT_NE(velmor_disk({"list", dir.file("new.scl")}).out.find("loader   B     4660    512       2     1      6\n"),
            std::string::npos);
}

TEST(VelmorDisk, FailuresExitNonZeroAndLeaveNoFile) {
  TempDir dir;
  // The ninth byte announces 5 files but no entries follow, so reading fails in the catalogue.
  write_bytes(dir.file("bad.scl"), std::vector<uint8_t>{'S', 'I', 'N', 'C', 'L', 'A', 'I', 'R', 5});
  write_bytes(dir.file("good.trd"), pattern_bytes(655360, 3));
  write_bytes(dir.file("raw.bin"), pattern_bytes(100, 4));
  // Larger than the 65280 bytes named in the expected message, which is 255 sectors of 256.
  write_bytes(dir.file("big.bin"), pattern_bytes(70000, 4));
  struct Case {
    std::vector<std::string> args;
    const char* message;  // part of what stderr says
    int status;
  } cases[] = {
      {{"convert", dir.file("bad.scl"), dir.file("out.trd")}, "catalogue", 1},
      {{"convert", dir.file("missing.trd"), dir.file("out.trd")}, "cannot open", 1},
      {{"convert", dir.file("good.trd"), dir.file("out.txt")}, "no format", 1},
      {{"convert", dir.file("good.trd"), dir.file("out.isd")}, "1024-byte", 1},
      {{"convert", dir.file("good.trd"), dir.file("no/such/dir/out.trd")}, "cannot write", 1},
      {{"add", dir.file("out.trd"), dir.file("raw.bin")}, "not a Hobeta file", 1},
      {{"add", dir.file("out.trd"), "--name", "toolongname", "--type", "C", "--start", "1", dir.file("raw.bin")},
       "--name", 1},
      {{"add", dir.file("out.trd"), "--name", "x", "--type", "C", "--start", "70000", dir.file("raw.bin")},
       "bad start", 1},
      {{"add", dir.file("out.trd"), "--name", "x", "--type", "C", "--start", "1", dir.file("big.bin")}, "65280", 1},
      {{"list", dir.file("good.trd"), "extra"}, "Usage", 2},
      {{"frobnicate"}, "Usage", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    ToolRun r = velmor_disk(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.trd")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.isd")));
    size_t files = 0;  // nothing beside the four inputs, not even a temporary
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) files++, (void)e;
    EXPECT_EQ(files, 4u);
  }
  // A failed conversion leaves the old output as it was.
  write_bytes(dir.file("keep.trd"), pattern_bytes(655360, 8));
  // keep.trd is created only now because the loop above insists on exactly four files.
  EXPECT_EQ(velmor_disk({"convert", dir.file("bad.scl"), dir.file("keep.trd")}).status, 1);
  EXPECT_TRUE(read_bytes(dir.file("keep.trd")) == pattern_bytes(655360, 8));
}

}  // namespace
