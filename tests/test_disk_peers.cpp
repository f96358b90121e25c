// Disk images checked against programs nobody here wrote: scl2trd (fuse-emulator-utils)
// for SCL to TRD, floptool (mame-tools) for Teledisk, Python's zlib for the UDI CRC.
#include <gtest/gtest.h>

#include <memory>

#include "config/config.h"
#include "disk_util.h"
#include "media/disk_image.h"
#include "media/lzhuf.h"
#include "test_util.h"

namespace {

std::unique_ptr<FloppyDrive> read_file_image(FileType type, const std::string& path) {
  auto d = std::make_unique<FloppyDrive>();
  std::vector<uint8_t> bytes = read_bytes(path);
  std::string message;
  EXPECT_EQ(read_disk_image(*d, type, bytes.data(), bytes.size(), message), 1) << message;
  return d;
}

// The free tape's blocks as TR-DOS files.
std::vector<TrdosFile> helmet_files(const std::string& tap) {
  std::vector<TrdosFile> files = tap_trdos_files(read_bytes(tap));
  EXPECT_GE(files.size(), 3u);
  return files;
}

// The SCL of the tape's files goes through `velmor-disk convert` and through scl2trd; the
// two TRDs agree in every catalogue entry, file sector and system sector field both set.
TEST(DiskPeers, SclConvertedLikeScl2trd) {
  REQUIRE_TESTDATA(tap, "software/helmet_en.tap");
  REQUIRE_TOOL("scl2trd");
  TempDir dir;
  std::vector<TrdosFile> files = helmet_files(tap);
  write_bytes(dir.file("helmet.scl"), scl_image(files));
  ASSERT_EQ(run_captured({built_program("velmor-disk"), "convert", dir.file("helmet.scl"), dir.file("ours.trd")}), 0);
  ASSERT_EQ(run_captured({"scl2trd", dir.file("helmet.scl"), dir.file("peer.trd")}), 0);
  std::vector<uint8_t> ours = read_bytes(dir.file("ours.trd")), peer = read_bytes(dir.file("peer.trd"));
  ASSERT_EQ(ours.size(), 655360u);
  ASSERT_GE(peer.size(), 16 * 256u);
  for (size_t i = 0; i < files.size(); i++) {
    SCOPED_TRACE("file " + std::to_string(i));
    const uint8_t* e = ours.data() + 16 * i;
    EXPECT_TRUE(std::equal(e, e + 16, peer.data() + 16 * i));
    EXPECT_TRUE(std::equal(e, e + 14, files[i].entry));
    size_t at = (e[15] * 16 + e[14]) * 256, n = e[13] * 256;
    ASSERT_LE(at + n, peer.size());
    EXPECT_TRUE(std::equal(ours.begin() + at, ours.begin() + at + n, peer.begin() + at));
    EXPECT_TRUE(std::equal(files[i].data.begin(), files[i].data.end(), ours.begin() + at));
  }
  EXPECT_EQ(ours[16 * files.size()], 0);  // the catalogue ends
  const uint8_t* sys = ours.data() + 8 * 256;
  const uint8_t* peer_sys = peer.data() + 8 * 256;
  for (unsigned field : {0xE1u, 0xE2u, 0xE3u, 0xE4u, 0xE5u, 0xE6u, 0xE7u})
    EXPECT_EQ(sys[field], peer_sys[field]) << std::hex << field;
}

// An LZHUF encoder for the test (greedy matches over hash chains), sharing only the code
// tree with the decoder: what it writes must decode the same in floptool.
std::vector<uint8_t> lzhuf_encode(const std::vector<uint8_t>& in) {
  auto tree = std::make_unique<LzhufTree>();
  std::vector<uint8_t> out;
  size_t symbols = 0;
  uint32_t bits = 0;
  unsigned nbits = 0;
  auto put = [&](uint32_t code, unsigned n) {
    while (n--) {
      bits = bits << 1 | ((code >> n) & 1);
      if (++nbits == 8) out.push_back(uint8_t(bits)), nbits = 0, bits = 0;
    }
  };
  auto put_symbol = [&](unsigned symbol) {
    std::vector<unsigned> path;
    for (unsigned k = tree->parent[symbol + LZHUF_NODES]; k != LZHUF_ROOT; k = tree->parent[k]) path.push_back(k & 1);
    for (size_t i = path.size(); i-- > 0;) put(path[i], 1);
    tree->update(symbol);
    symbols++;
  };
  // Distance codes: 1, 3, 8, 12, 24, 16 values of 3-8 bits, in order.
  uint32_t code[64], length[64];
  static const unsigned counts[6] = {1, 3, 8, 12, 24, 16};
  for (unsigned len = 3, value = 0, prefix = 0; len <= 8; len++)
    for (unsigned k = 0; k < counts[len - 3]; k++, value++, prefix += 256 >> len)
      code[value] = prefix >> (8 - len), length[value] = len;
  std::vector<int> head(1 << 16, -1), chain(in.size(), -1);
  auto hash = [&](size_t i) { return (in[i] << 8 ^ in[i + 1] << 4 ^ in[i + 2]) & 0xFFFF; };
  for (size_t i = 0; i < in.size();) {
    size_t best = 0, distance = 0;
    if (i + 3 <= in.size()) {
      int tries = 64;
      for (int j = head[hash(i)]; j >= 0 && i - j < LZHUF_WINDOW && tries--; j = chain[j]) {
        size_t n = 0;
        while (n < LZHUF_LOOKAHEAD && i + n < in.size() && in[j + n] == in[i + n]) n++;
        if (n > best) best = n, distance = i - j;
      }
    }
    size_t step = best > LZHUF_THRESHOLD ? best : 1;
    if (step > 1) {
      put_symbol(unsigned(255 - LZHUF_THRESHOLD + best));
      unsigned back = unsigned(distance - 1);
      put(code[back >> 6], length[back >> 6]);
      put(back & 0x3F, 6);
    } else {
      put_symbol(in[i]);
    }
    for (size_t k = 0; k < step; k++, i++) {
      if (i + 3 > in.size()) continue;
      chain[i] = head[hash(i)];
      head[hash(i)] = int(i);
    }
  }
  put(0, (8 - nbits) % 8);
  EXPECT_GT(symbols, 0x8000u);
  return out;
}

// Our TD0 (plain and "td" compressed) converts with floptool to the TRD we write ourselves,
// and our reader gives back the disk we wrote.
TEST(DiskPeers, Td0ReadByFloptool) {
  REQUIRE_TESTDATA(tap, "software/helmet_en.tap");
  REQUIRE_TOOL("floptool");
  conf = EmulatorConfig{};
  TempDir dir;
  auto d = std::make_unique<FloppyDrive>();
  // The tape's files and 240 sectors of bytes that do not compress: over 32768 codes, so
  // the code tree is rebuilt (its counts halved) on the way.
  std::vector<TrdosFile> files = helmet_files(tap);
  TrdosFile noise{{'n', 'o', 'i', 's', 'e', ' ', ' ', ' ', 'C', 0, 0, 0, 0, 240}, pattern_bytes(240 * 256, 7)};
  files.push_back(noise);
  std::vector<uint8_t> scl = scl_image(files), td0, trd;
  std::string message;
  ASSERT_EQ(read_disk_image(*d, FT_SCL, scl.data(), scl.size(), message), 1) << message;
  std::strcpy(d->comment, "helmet");
  ASSERT_EQ(write_disk_image(*d, FT_TD0, td0, message), 1) << message;
  ASSERT_EQ(write_disk_image(*d, FT_TRD, trd, message), 1) << message;
  std::vector<uint8_t> packed(td0.begin(), td0.begin() + 12);
  packed[0] = 't', packed[1] = 'd';
  std::vector<uint8_t> body = lzhuf_encode(std::vector<uint8_t>(td0.begin() + 12, td0.end()));
  packed.insert(packed.end(), body.begin(), body.end());
  EXPECT_LT(packed.size(), td0.size() / 3);
  write_bytes(dir.file("plain.td0"), td0);
  write_bytes(dir.file("packed.td0"), packed);
  for (const char* name : {"plain", "packed"}) {
    SCOPED_TRACE(name);
    std::string td0_path = dir.file(std::string(name) + ".td0"), trd_path = dir.file(std::string(name) + ".trd");
    ASSERT_EQ(run_captured({"floptool", "flopconvert", "td0", "trd", td0_path, trd_path}), 0);
    EXPECT_TRUE(read_bytes(dir.file(std::string(name) + ".trd")) == trd);
    auto back = read_file_image(FT_TD0, dir.file(std::string(name) + ".td0"));
    EXPECT_STREQ(back->comment, "helmet");
    std::vector<SectorRecord> want = disk_sectors(*d), got = disk_sectors(*back);
    want.resize(got.size());  // the empty cylinders beyond 80 are not written
    EXPECT_EQ(got.size(), 80u * 2 * 16);
    EXPECT_TRUE(got == want);
  }
}

TEST(DiskPeers, UdiCrcIsZlibCrc32) {
  REQUIRE_TOOL("python3");
  conf = EmulatorConfig{};
  TempDir dir;
  auto d = std::make_unique<FloppyDrive>();
  std::vector<uint8_t> trd = pattern_bytes(655360, 21), udi;
  std::string message;
  ASSERT_EQ(read_disk_image(*d, FT_TRD, trd.data(), trd.size(), message), 1);
  std::strcpy(d->comment, "crc check");
  ASSERT_EQ(write_disk_image(*d, FT_UDI, udi, message), 1);
  write_bytes(dir.file("x.udi"), udi);
  std::string script = "import zlib,sys\nd=open(sys.argv[1],'rb').read()\n"
                       "print(zlib.crc32(d[:-4],0xFFFFFFFF)==int.from_bytes(d[-4:],'little'), len(d))\n";
  std::ofstream(dir.file("crc.py")) << script;
  std::string out;
  ASSERT_EQ(run_captured({"python3", dir.file("crc.py"), dir.file("x.udi")}, &out), 0);
  EXPECT_EQ(out, "True " + std::to_string(udi.size()) + "\n");
}

}  // namespace
