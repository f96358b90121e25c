// The disk image readers and writers: every format round-trips, bad images are refused
// and leave the drive as it was, and the TR-DOS file operations.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "config/config.h"
#include "disk_util.h"
#include "media/disk_image.h"
#include "media/disk_trdos.h"
#include "media/lzhuf.h"

namespace {

using Drive = std::unique_ptr<FloppyDrive>;
Drive empty_drive() { return std::make_unique<FloppyDrive>(); }

// A failed read is recorded with the reader's message but does not stop the caller, because the
// ASSERT macros need a void function.
Drive read_image(FileType type, const std::vector<uint8_t>& bytes) {
  Drive d = empty_drive();
  std::string message;
  EXPECT_EQ(read_disk_image(*d, type, bytes.data(), bytes.size(), message), 1) << message;
  return d;
}

std::vector<uint8_t> write_image(FloppyDrive& d, FileType type) {
  std::vector<uint8_t> out;
  std::string message;
  EXPECT_EQ(write_disk_image(d, type, out, message), 1) << message;
  return out;
}

// A disk of the kinds of track the general formats carry: 40 cylinders, 6400-byte tracks
// with 16 × 256, 9 × 512, 5 × 1024 or 18 × 128 sectors, IDs of another cylinder or head,
// one data field with a CRC error and one ID without data on every track, and a comment.
Drive mixed_disk() {
  // One length per track, in the order cylinder × 2 + side, the same split the loop below makes of
  // `track`.
  std::vector<uint32_t> lengths(80, 6400);
  Drive d = empty_drive();
  create_disk(*d, 40, 2, lengths.data());
  static const struct { unsigned count; uint8_t n; } kinds[] = {{16, 1}, {9, 2}, {5, 3}, {18, 0}};
  // The sector headers point into this buffer, so it has to outlive build_track. Each track uses
  // its own 6400-byte slice, and the largest kind takes 5 × 1024 = 5120 bytes of it.
  static std::vector<uint8_t> data = pattern_bytes(80 * 6400, 42);
  for (unsigned track = 0; track < 80; track++) {
    load_track(*d, track / 2, track % 2, false);
    TrackCache& t = d->cache;
    const auto& kind = kinds[track % 4];
    t.count = kind.count;
    for (unsigned i = 0; i < kind.count; i++) {
      SectorHeader& s = t.sectors[i];
      s = SectorHeader{};
      // On side 1 the head number alternates 0, 1, 0, 1 with the sector index; on side 0 it stays
      // 0. Index 2 then gets cylinder 100 to 179, which this disk does not have, so a format that
      // rebuilt IDs from the track position would be caught.
      s.c = uint8_t(track / 2), s.h = uint8_t(track % 2 ? i & 1 : 0), s.r = uint8_t(i + 1), s.n = kind.n;
      if (i == 2) s.c = uint8_t(track + 100);
      s.data = data.data() + track * 6400 + i * sector_size(kind.n);
    }
    // The smallest kind has five sectors, so index 1 (bad CRC), index 2 (foreign cylinder) and the
    // last index (no data) are three different sectors on every track.
    t.sectors[1].data_crc_state = CRC_INVERT;
    t.sectors[kind.count - 1].data = nullptr;
    EXPECT_EQ(build_track(*d), 1);
  }
  std::strcpy(d->comment, "made by the disk tests");
  return d;
}

// Each case goes from a source disk to written bytes and back to a second disk, and the two disks
// are compared sector by sector.
TEST(DiskFormats, RoundTripTable) {
  conf = EmulatorConfig{};
  std::vector<TrdosFile> files;
  for (unsigned k = 0; k < 5; k++) {
    TrdosFile f{};
    std::memcpy(f.entry, "file0   C", 9);
    f.entry[4] = uint8_t('0' + k);
    f.entry[13] = uint8_t(k * 7 + 1);
    // The length in bytes, low byte first and ten short of full sectors: for k = 1 it is 8 × 256 -
    // 10 = 2038 = 0x07F6, stored as F6 07.
    f.entry[11] = uint8_t(f.entry[13] * 256 - 10), f.entry[12] = uint8_t((f.entry[13] * 256 - 10) >> 8);
    f.data = pattern_bytes(f.entry[13] * 256, k);
    files.push_back(f);
  }
  struct Case {
    const char* name;
    FileType type;
    std::function<Drive()> source;
    std::vector<uint8_t> file;  // when the source is read from a file: the bytes written must equal it
  };
  // 655360 is 80 cylinders × 2 sides × 16 × 256. 700416 is 171 tracks of 4096 bytes, so cylinder
  // 85 has side 0 only, and the writer must return that odd size without rounding it up to a whole
  // cylinder.
  std::vector<uint8_t> trd = pattern_bytes(655360, 1), trd86 = pattern_bytes(700416, 2);
  std::vector<uint8_t> isd = pattern_bytes(819200, 3), pro = pattern_bytes(819200, 4);
  std::vector<uint8_t> scl = scl_image(files);
  const Case cases[] = {
      {"TRD 655360", FT_TRD, [&] { return read_image(FT_TRD, trd); }, trd},
      {"TRD 700416 keeps cylinders 80-85", FT_TRD, [&] { return read_image(FT_TRD, trd86); }, trd86},
      {"SCL", FT_SCL, [&] { return read_image(FT_SCL, scl); }, scl},
      {"FDI", FT_FDI, mixed_disk, {}},
      {"TD0", FT_TD0, mixed_disk, {}},
      {"UDI", FT_UDI, mixed_disk, {}},
      {"ISD", FT_ISD, [&] { return read_image(FT_ISD, isd); }, isd},
      {"PRO", FT_PRO, [&] { return read_image(FT_PRO, pro); }, pro},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Drive source = c.source();
    std::vector<uint8_t> written = write_image(*source, c.type);
    if (!c.file.empty()) {
      EXPECT_TRUE(written == c.file) << written.size() << " bytes written";
    }
    Drive back = read_image(c.type, written);
    std::vector<SectorRecord> want = disk_sectors(*source), got = disk_sectors(*back);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) ASSERT_TRUE(got[i] == want[i]) << "sector " << i;
    if (c.type == FT_FDI || c.type == FT_TD0 || c.type == FT_UDI) {
      EXPECT_STREQ(back->comment, "made by the disk tests");
    }
    // Writing the disk read back must give identical bytes. The byte time of 109 is 3500000 / (5 ×
    // 6400) rounded down, which shows that the track length survived too.
    if (c.type == FT_UDI) {
      EXPECT_TRUE(write_image(*back, FT_UDI) == written);
      load_track(*back, 3, 1, true);
      EXPECT_EQ(back->cache.byte_time, 109u);
    }
  }
}

TEST(DiskFormats, TrdosImagesAndHobeta) {
  conf = EmulatorConfig{};
  TrdosFile f{};
  std::memcpy(f.entry, "helmet  B", 9);
  f.entry[11] = 0x00, f.entry[12] = 0x03, f.entry[13] = 3;
  f.data = pattern_bytes(3 * 256, 8);
  std::vector<uint8_t> hob = hobeta_image(f);

  Drive d = read_image(FT_HOBETA, hob);  // into an empty drive: a new disk with that file
  std::vector<TrdosEntry> cat;
  ASSERT_EQ(trdos_catalogue(*d, cat), 1);
  ASSERT_EQ(cat.size(), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(cat[0].bytes), 9), "helmet  B");
  // The 16 sectors of track 0 come first, so file data starts at logical sector 16; the second
  // copy follows three sectors later, at 19.
  EXPECT_EQ(cat[0].first_logical(), 16u);
  EXPECT_EQ(d->format, FT_TRD);
  std::string message;
  ASSERT_EQ(read_disk_image(*d, FT_HOBETA, hob.data(), hob.size(), message), 1) << message;
  ASSERT_EQ(trdos_catalogue(*d, cat), 1);
  ASSERT_EQ(cat.size(), 2u);  // appended
  EXPECT_EQ(cat[1].first_logical(), 19u);
  uint8_t sector[256], sys[256];
  ASSERT_EQ(trdos_read_sector(*d, 19 + 2, sector), 1);
  EXPECT_TRUE(std::equal(sector, sector + 256, f.data.begin() + 512));
  ASSERT_EQ(trdos_read_sector(*d, 8, sys), 1);
  EXPECT_EQ(sys[SYS_FILES], 2);
  // A blank disk has 80 × 2 × 16 - 16 = 2544 free sectors, and two files of three use 6. The next
  // free one is 16 + 6 = 22, kept as track 1, sector 6.
  EXPECT_EQ(sys[SYS_FREE] | sys[SYS_FREE + 1] << 8, 2544 - 6);
  EXPECT_EQ(sys[SYS_FIRST_TRACK] * 16 + sys[SYS_FIRST_SECTOR], 22);

  // A new disk in interleave 2 puts sector 9 second on each track.
  conf.il = 1;
  // The interleave comes from the global conf while the blank disk for the Hobeta file is laid
  // out, so it must be set before this call.
  Drive il = read_image(FT_HOBETA, hob);
  load_track(*il, 4, 1, true);
  EXPECT_EQ(il->cache.sectors[1].r, 9);
  EXPECT_EQ(il->cache.sectors[1].h, 0);  // TR-DOS disks carry head 0 on both sides
  conf.il = 0;
}

// With the 16 sectors of track 0 the files need 2616 sectors, 56 more than 80 cylinders hold, so
// the reader has to make a larger disk.
TEST(DiskFormats, SclBeyondEightyCylinders) {
  conf = EmulatorConfig{};
  std::vector<TrdosFile> files;
  for (unsigned k = 0; k < 13; k++) {  // 13 × 200 = 2600 sectors
    TrdosFile f{};
    std::memcpy(f.entry, "big     C", 9);
    f.entry[3] = uint8_t('a' + k);
    f.entry[13] = 200;
    f.data = pattern_bytes(200 * 256, 100 + k);
    files.push_back(f);
  }
  Drive d = read_image(FT_SCL, scl_image(files));
  uint8_t sys[256];
  ASSERT_EQ(trdos_read_sector(*d, 8, sys), 1);
  // The free count stops at 0; a plain 2544 - 2600 would wrap to a large 16-bit number.
  EXPECT_EQ(sys[SYS_FREE] | sys[SYS_FREE + 1] << 8, 0);
  std::vector<uint8_t> trd = write_image(*d, FT_TRD);
  // The image ends on a whole track: 2616 sectors round up to 2624, which is 164 tracks or 671744
  // bytes.
  EXPECT_EQ(trd.size(), size_t(16 + 2600 + 15) / 16 * 16 * 256);
  // The last file begins at 16 + 12 × 200 = 2416 and runs to 2615, so this comparison crosses the
  // 80-cylinder limit at 2560.
  EXPECT_TRUE(std::equal(files[12].data.begin(), files[12].data.end(), trd.begin() + (16 + 2400) * 256));
}

TEST(DiskFormats, BootFileAddedOnce) {
  conf = EmulatorConfig{};
  TempDir dir;
  TrdosFile boot{};
  std::memcpy(boot.entry, "boot    B", 9);
  boot.entry[13] = 1;
  boot.data = pattern_bytes(256, 5);
  write_bytes(dir.file("boot.$b"), hobeta_image(boot));
  Drive d = empty_drive();
  new_trdos_disk(*d);
  std::string message;
  EXPECT_EQ(add_boot_file(*d, dir.file("boot.$b").c_str(), message), 1) << message;
  EXPECT_EQ(add_boot_file(*d, dir.file("boot.$b").c_str(), message), 0);
  // A result of 0 with an empty message means there was nothing to do; the cut boot file below
  // gives 0 with a message.
  EXPECT_EQ(message, "");
  std::vector<TrdosEntry> cat;
  ASSERT_EQ(trdos_catalogue(*d, cat), 1);
  EXPECT_EQ(cat.size(), 1u);
  Drive isd = read_image(FT_ISD, pattern_bytes(819200, 1));  // not a TR-DOS disk
  EXPECT_EQ(add_boot_file(*isd, dir.file("boot.$b").c_str(), message), 0);
  // A fresh disk is needed here: `d` already has a boot file, and the 0 could come from that
  // instead of the cut file.
  Drive other = empty_drive();
  new_trdos_disk(*other);
  std::vector<uint8_t> hob = hobeta_image(boot);
  hob.resize(100);
  write_bytes(dir.file("short.$b"), hob);
  EXPECT_EQ(add_boot_file(*other, dir.file("short.$b").c_str(), message), 0);
  EXPECT_NE(message, "");
}

// Little-endian helpers for the bad-image fixtures.
void le16(std::vector<uint8_t>& v, size_t at, unsigned x) { v[at] = uint8_t(x), v[at + 1] = uint8_t(x >> 8); }

// Callers put the start of the data area at offset 10 and append 7-byte track headers and 7-byte
// sector entries as the case needs.
std::vector<uint8_t> fdi_header(unsigned cylinders, unsigned sides) {
  std::vector<uint8_t> v(14, 0);
  std::memcpy(v.data(), "FDI", 3);
  le16(v, 4, cylinders), le16(v, 6, sides);
  return v;
}

// A TD0 body: header "TD" v21 with one track of one sector whose data block is `block`.
std::vector<uint8_t> td0_one_sector(std::vector<uint8_t> block, uint8_t n = 1, uint8_t cylinder = 0) {
  // Twelve header bytes (version at 4), four of track header, six of sector header with the size
  // code at 19, then the block length, low byte first. The first byte of `block` selects its
  // encoding, and the closing 255 stands where the next track would begin and ends the list.
  std::vector<uint8_t> v{'T', 'D', 0, 0, 21, 0, 2, 0, 0, 1, 0, 0, 1, cylinder, 0, 0, cylinder, 0, 1, n, 0, 0};
  v.push_back(uint8_t(block.size())), v.push_back(uint8_t(block.size() >> 8));
  v.insert(v.end(), block.begin(), block.end());
  v.push_back(255);
  return v;
}

TEST(DiskFormats, BadImagesAreRefusedAndTheDriveKeepsItsDisk) {
  conf = EmulatorConfig{};
  std::vector<uint8_t> scl_ok = scl_image({TrdosFile{{'a', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 'C', 0, 0, 0, 1, 1},
                                                     std::vector<uint8_t>(256, 7)}});
  std::vector<uint8_t> fdi_outside = fdi_header(1, 1);
  le16(fdi_outside, 10, 100);
  fdi_outside.insert(fdi_outside.end(), {0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 3, 0x08, 0, 0});
  fdi_outside.resize(100 + 128);  // only 128 bytes of a 1024-byte field
  std::vector<uint8_t> fdi_crowded = fdi_header(1, 1);
  // The data area starts at 161, right after the sector entries. All twenty entries have data
  // offset 0 and share the one kilobyte added at the end, so the data lies inside the file and
  // what is left to refuse is 20 × 1024 = 20480 bytes on one track.
  le16(fdi_crowded, 10, 14 + 7 + 7 * 20);
  fdi_crowded.insert(fdi_crowded.end(), {0, 0, 0, 0, 0, 0, 20});
  for (int i = 0; i < 20; i++) fdi_crowded.insert(fdi_crowded.end(), {0, 0, uint8_t(i), 3, 0x08, 0, 0});
  fdi_crowded.resize(fdi_crowded.size() + 1024);
  // Sixteen header bytes, a three-byte track header (type, then length) and four closing bytes.
  // Each copy below changes a single byte, so its message has one cause. Byte 9 holds the last
  // cylinder number: 89 means 90 cylinders.
  std::vector<uint8_t> udi(16 + 3 + 4, 0);
  std::memcpy(udi.data(), "UDI!", 4);
  std::vector<uint8_t> udi_big = udi, udi_type = udi, udi_track = udi, udi_version = udi, udi_ext = udi;
  udi_big[9] = 89;
  udi_type[16] = 1;
  udi_track[17] = 0x10;  // a 16-byte track in a file that ends after its header
  udi_version[8] = 1;
  udi_ext[12] = 0xFF;
  std::vector<uint8_t> td0_version = td0_one_sector({0});
  td0_version[4] = 9;
  // One encoding byte and 256 raw ones. Cutting 20 removes the end mark and 19 bytes of data,
  // while the block length still says 257.
  std::vector<uint8_t> td0_cut = td0_one_sector(std::vector<uint8_t>(257, 0));
  td0_cut.resize(td0_cut.size() - 20);
  std::vector<uint8_t> td0_no_end = td0_one_sector({0});
  td0_no_end.pop_back();
  std::vector<uint8_t> hob_cut = hobeta_image(TrdosFile{{'x', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 'C', 0, 0, 0, 5, 5},
                                                       std::vector<uint8_t>(5 * 256, 1)});
  hob_cut.resize(17 + 2 * 256);

  // Inputs are sized to reach the check they are meant for. The 200-file SCL has its full 9 + 14 ×
  // 200 bytes, and 2000 bytes hold FDI track tables of 87 × 2 × 7 or 80 × 3 × 7. The overlong TD0
  // blocks aim at a 256-byte sector: 257 raw bytes, 129 × 2 from a pattern, 200 × 2 from a run.
  // For TRD, 704512 bytes are exactly 86 cylinders, and the case adds one sector.
  struct Bad {
    const char* name;
    FileType type;
    std::vector<uint8_t> bytes;
    const char* message;  // a part of the message
  } cases[] = {
      {"TRD empty", FT_TRD, {}, "empty"},
      {"TRD over 86 cylinders", FT_TRD, std::vector<uint8_t>(704512 + 256, 0), "86 cylinders"},
      {"SCL garbage", FT_SCL, pattern_bytes(300, 1), "not an SCL"},
      {"SCL catalogue cut", FT_SCL, std::vector<uint8_t>(scl_ok.begin(), scl_ok.begin() + 15), "catalogue"},
      {"SCL data cut", FT_SCL, std::vector<uint8_t>(scl_ok.begin(), scl_ok.begin() + 100), "truncated"},
      {"SCL 200 files", FT_SCL, [] { auto v = scl_image({}); v[8] = 200; v.resize(9 + 14 * 200); return v; }(), "128"},
      {"Hobeta short", FT_HOBETA, std::vector<uint8_t>(10, 0), "header"},
      {"Hobeta cut", FT_HOBETA, hob_cut, "truncated"},
      {"FDI garbage", FT_FDI, pattern_bytes(100, 2), "not an FDI"},
      {"FDI 87 cylinders", FT_FDI, [] { auto v = fdi_header(87, 2); v.resize(2000); return v; }(), "87 cylinders"},
      {"FDI 3 sides", FT_FDI, [] { auto v = fdi_header(80, 3); v.resize(2000); return v; }(), "3 sides"},
      {"FDI track table cut", FT_FDI, [] { auto v = fdi_header(2, 2); v.resize(30); return v; }(), "track table"},
      {"FDI data outside", FT_FDI, fdi_outside, "outside the file"},
      {"FDI sectors do not fit", FT_FDI, fdi_crowded, "do not fit"},
      {"TD0 garbage", FT_TD0, pattern_bytes(100, 3), "not a TD0"},
      {"TD0 version", FT_TD0, td0_version, "version 9"},
      {"TD0 sector cut", FT_TD0, td0_cut, "past the file end"},
      {"TD0 no end", FT_TD0, td0_no_end, "end of track list"},
      {"TD0 unknown encoding", FT_TD0, td0_one_sector({3, 1, 2}), "unknown block type"},
      {"TD0 unknown run", FT_TD0, td0_one_sector({2, 5, 1, 0, 0}), "unknown RLE block type"},
      {"TD0 raw too long", FT_TD0, td0_one_sector(std::vector<uint8_t>(258, 0)), "does not fit"},
      {"TD0 pattern too long", FT_TD0, td0_one_sector({1, 0x81, 0, 1, 2}), "does not fit"},
      {"TD0 run too long", FT_TD0, td0_one_sector({2, 1, 200, 1, 2}), "does not fit"},
      {"TD0 90 cylinders", FT_TD0, td0_one_sector({0}, 1, 89), "90 cylinders"},
      {"UDI garbage", FT_UDI, pattern_bytes(100, 4), "not a UDI"},
      {"UDI version", FT_UDI, udi_version, "version 1"},
      {"UDI 90 cylinders", FT_UDI, udi_big, "90 cylinders"},
      {"UDI FM track", FT_UDI, udi_type, "type 1"},
      {"UDI track outside", FT_UDI, udi_track, "outside"},
      {"UDI extension outside", FT_UDI, udi_ext, "extension"},
      {"ISD short", FT_ISD, pattern_bytes(819199, 5), "819200"},
      {"PRO long", FT_PRO, pattern_bytes(819201, 5), "819200"},
  };
  Drive original = read_image(FT_TRD, pattern_bytes(655360, 11));
  std::vector<SectorRecord> before = disk_sectors(*original);
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    // A new drive for each case keeps damage done by one image out of the next; the same seed
    // makes its sectors equal to `before`.
    Drive d = read_image(FT_TRD, pattern_bytes(655360, 11));
    std::string message;
    EXPECT_EQ(read_disk_image(*d, c.type, c.bytes.data(), c.bytes.size(), message), 0);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_TRUE(disk_sectors(*d) == before);
  }
  // A Hobeta file does not go onto a disk that is not TR-DOS, or onto a full one.
  Drive isd = read_image(FT_ISD, pattern_bytes(819200, 6));
  std::vector<SectorRecord> isd_before = disk_sectors(*isd);
  std::vector<uint8_t> hob = hobeta_image(TrdosFile{{'x', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 'C', 0, 0, 0, 5, 5},
                                                   std::vector<uint8_t>(5 * 256, 1)});
  std::string message;
  EXPECT_EQ(read_disk_image(*isd, FT_HOBETA, hob.data(), hob.size(), message), 0);
  EXPECT_NE(message.find("no sector"), std::string::npos) << message;
  EXPECT_TRUE(disk_sectors(*isd) == isd_before);
  Drive full = empty_drive();
  new_trdos_disk(*full);
  uint8_t sys[256];
  trdos_read_sector(*full, 8, sys);
  // The first free sector is 171 × 16 + 14 = 2750, and 2752 is the first past 86 × 2 × 16. Five
  // sectors would need 2750 to 2754, so the room has to be judged by the tracks and not by the
  // free count.
  sys[SYS_FIRST_TRACK] = 171, sys[SYS_FIRST_SECTOR] = 14;  // two sectors left, free count says more
  trdos_write_sector(*full, 8, sys);
  std::vector<SectorRecord> full_before = disk_sectors(*full);
  EXPECT_EQ(read_disk_image(*full, FT_HOBETA, hob.data(), hob.size(), message), 0);
  EXPECT_NE(message.find("logical sector 2752"), std::string::npos) << message;
  EXPECT_TRUE(disk_sectors(*full) == full_before);  // nothing written before the check
}

TEST(DiskFormats, WritersRefuseWhatTheFormatCannotHold) {
  conf = EmulatorConfig{};
  std::string message;
  std::vector<uint8_t> out;
  Drive trdos = read_image(FT_TRD, pattern_bytes(655360, 1));
  EXPECT_EQ(write_disk_image(*trdos, FT_ISD, out, message), 0);  // 256-byte sectors
  EXPECT_NE(message.find("1024-byte"), std::string::npos) << message;
  Drive none = empty_drive();
  EXPECT_EQ(write_disk_image(*none, FT_TRD, out, message), 0);
  // Hobeta holds one file and not a disk, so it can be read into a drive but not written from one.
  EXPECT_EQ(write_disk_image(*trdos, FT_HOBETA, out, message), 0);
  Drive isd = read_image(FT_ISD, pattern_bytes(819200, 6));
  EXPECT_EQ(write_disk_image(*isd, FT_SCL, out, message), 0);  // no TR-DOS directory sectors
  EXPECT_NE(message.find("directory"), std::string::npos) << message;
}

// A UDI whose tracks are all empty is still a disk in the drive (with no track to read).
TEST(DiskFormats, UdiOfEmptyTracks) {
  std::vector<uint8_t> udi(16 + 2 * 3, 0);
  std::memcpy(udi.data(), "UDI!", 4);
  udi[10] = 1;  // two sides of one cylinder, both of length 0
  udi.resize(udi.size() + 4);
  Drive d = read_image(FT_UDI, udi);
  EXPECT_TRUE(has_disk(*d));
  load_track(*d, 0, 1, true);
  EXPECT_EQ(d->cache.data, nullptr);
  EXPECT_EQ(write_image(*d, FT_UDI).size(), udi.size());
}

TEST(DiskFormats, LzhufOutputIsBounded) {
  std::vector<uint8_t> in = pattern_bytes(4000, 9), out;
  // The input is not a real archive; this run under a generous limit measures how much it decodes
  // to.
  ASSERT_EQ(lzhuf_decode(in.data(), in.size(), out, 1 << 20), 1);
  size_t full = out.size();
  ASSERT_GT(full, 100u);
  // One byte too few must fail, and even then the output may not have grown past the limit.
  EXPECT_EQ(lzhuf_decode(in.data(), in.size(), out, full - 1), 0);
  EXPECT_LE(out.size(), full - 1);
}

}  // namespace
