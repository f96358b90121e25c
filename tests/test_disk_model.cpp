// The raw-track disk model: track layouts, parsing, CRCs and the drive record.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "disk_util.h"
#include "media/disk.h"

namespace {

std::unique_ptr<FloppyDrive> new_drive(unsigned cylinders = 10, unsigned sides = 2,
                                       const uint32_t* lengths = nullptr) {
  auto d = std::make_unique<FloppyDrive>();
  create_disk(*d, cylinders, sides, lengths);
  return d;
}

// Fills the cached track's headers: sectors r = 1.., c = cylinder, h = side, data from `data`.
void set_sectors(FloppyDrive& d, unsigned count, uint8_t n, const std::vector<uint8_t>& data) {
  // The headers keep pointers into `data`, so it must live until build_track has run. load_track
  // comes first, since c and h are taken from the cached position.
  TrackCache& t = d.cache;
  t.count = count;
  for (unsigned i = 0; i < count; i++) {
    SectorHeader& s = t.sectors[i];
    s = SectorHeader{};
    s.c = t.cylinder, s.h = t.side, s.r = uint8_t(i + 1), s.n = n;
    s.data = data.data() + i * sector_size(n);
  }
}

// Writes `bytes` from `pos` on the cached track, the positions in `marked` with the marker.
void put_raw(TrackCache& t, uint32_t pos, const std::vector<uint8_t>& bytes, std::vector<uint32_t> marked = {}) {
  // The first pass writes the whole run unmarked, so the marked bytes have to be written again
  // after it. Offsets in `marked` count from `pos`, and positions may run past the track end, as
  // the wrapped data field further down needs.
  for (size_t k = 0; k < bytes.size(); k++) track_write(t, pos + uint32_t(k), bytes[k], false);
  for (uint32_t m : marked) track_write(t, pos + m, bytes[m], true);
}

// An ID field: A1 (marked) FE c h r n and its CRC; returns the bytes (marker at 0).
std::vector<uint8_t> id_field(uint8_t c, uint8_t h, uint8_t r, uint8_t n) {
  std::vector<uint8_t> b{0xA1, 0xFE, c, h, r, n};
  // CRC_AFTER_SYNC already accounts for the three A1 bytes, so the sum starts at FE and covers
  // five bytes. The high byte goes first.
  uint16_t crc = crc_ccitt(CRC_AFTER_SYNC, b.data() + 1, 5);
  b.push_back(uint8_t(crc >> 8)), b.push_back(uint8_t(crc));
  return b;
}

TEST(DiskModel, GeometriesBuildAndParseBack) {
  // 96 is the lead-in checked below, 80 + 12 + 3 + 1 bytes, and 102 is what a sector costs besides
  // its data. Eleven 512-byte sectors would take 96 + 11 × 614 = 6850 bytes that way, too many for
  // a default track, so the compact layout is expected: 4 + 11 × (16 + 512) = 5812.
  struct Case {
    const char* name;
    unsigned count;
    uint8_t n;
    bool compact;
    uint32_t written;  // bytes before the final gap fill
  } cases[] = {
      {"16x256", 16, 1, false, 96 + 16 * (102 + 256)},  // 5824: the TR-DOS track
      {"10x512", 10, 2, false, 6236},
      {"11x512", 11, 2, true, 5812},
      {"5x1024", 5, 3, false, 96 + 5 * (102 + 1024)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = new_drive();
    std::vector<uint8_t> data = pattern_bytes(c.count * sector_size(c.n), c.count);
    load_track(*d, 5, 1, false);
    set_sectors(*d, c.count, c.n, data);
    ASSERT_EQ(build_track(*d), 1);
    const TrackCache& t = d->cache;
    if (c.compact) {
      EXPECT_EQ(t.data[0], 0x4E);
      EXPECT_EQ(t.data[1], 0x00);
      EXPECT_TRUE(track_marked(t, 2));
      EXPECT_EQ(t.data[2], 0xC2);
      EXPECT_EQ(t.data[3], 0xFC);
    } else {
      for (int k = 0; k < 80; k++) ASSERT_EQ(t.data[k], 0x4E) << k;
      for (int k = 80; k < 92; k++) ASSERT_EQ(t.data[k], 0x00) << k;
      for (int k = 92; k < 95; k++) EXPECT_TRUE(track_marked(t, k) && t.data[k] == 0xC2) << k;
      EXPECT_EQ(t.data[95], 0xFC);
    }
    // Parsing replaces the headers set by hand, so the checks below see what is really on the
    // track.
    load_track(*d, 5, 1, true);
    ASSERT_EQ(t.count, c.count);
    for (unsigned i = 0; i < c.count; i++) {
      const SectorHeader& s = t.sectors[i];
      EXPECT_EQ((std::vector<int>{s.c, s.h, s.r, s.n}), (std::vector<int>{5, 1, int(i + 1), c.n}));
      EXPECT_EQ(s.id_crc_state, CRC_OK);
      EXPECT_EQ(s.data_crc_state, CRC_OK);
      EXPECT_EQ(s.data_mark, 0xFB);
      std::vector<uint8_t> got(s.data_len);
      read_sector_data(t, s, got.data());
      EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin() + i * sector_size(c.n)));
    }
    const SectorHeader& last = t.sectors[c.count - 1];
    EXPECT_EQ(uint32_t(last.data_pos) + last.data_len + 2, c.written);
    for (uint32_t k = c.written; k < t.length; k++) ASSERT_EQ(t.data[k], 0x4E) << k;
  }
}

TEST(DiskModel, TrackThatCannotHoldItsSectorsIsRefusedUnchanged) {
  auto d = new_drive();
  std::vector<uint8_t> data = pattern_bytes(12 * 1024, 3);
  load_track(*d, 0, 0, false);
  set_sectors(*d, 4, 1, data);
  ASSERT_EQ(build_track(*d), 1);
  std::vector<uint8_t> before(d->cache.data, d->cache.data + d->cache.length);
  // This changes the cached headers only. Their 12 × 1024 bytes of data exceed the track in either
  // layout, and the raw bytes must stay as the first build left them.
  set_sectors(*d, 12, 3, data);
  EXPECT_EQ(build_track(*d), 0);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), d->cache.data));
}

TEST(DiskModel, CrcStatesWhenBuilding) {
  auto d = new_drive();
  std::vector<uint8_t> data = pattern_bytes(3 * 256, 9);
  load_track(*d, 2, 0, false);
  set_sectors(*d, 3, 1, data);
  // ID and data CRCs are steered separately: spoiling one must leave the other in the same sector
  // correct. An inverted CRC and a wrong stored one both parse back as CRC_WRONG.
  d->cache.sectors[0].data_crc_state = CRC_INVERT;
  d->cache.sectors[1].id_crc_state = CRC_INVERT;
  d->cache.sectors[2].data_crc_state = CRC_STORED;  // stored bytes 0x12 0x34: wrong
  d->cache.sectors[2].data_crc[0] = 0x12, d->cache.sectors[2].data_crc[1] = 0x34;
  ASSERT_EQ(build_track(*d), 1);
  load_track(*d, 2, 0, true);
  const TrackCache& t = d->cache;
  ASSERT_EQ(t.count, 3u);
  EXPECT_EQ(t.sectors[0].data_crc_state, CRC_WRONG);
  EXPECT_EQ(t.sectors[0].id_crc_state, CRC_OK);
  EXPECT_EQ(t.sectors[1].id_crc_state, CRC_WRONG);
  EXPECT_EQ(t.sectors[1].data_crc_state, CRC_OK);
  EXPECT_EQ(t.sectors[2].data_crc_state, CRC_WRONG);
  EXPECT_EQ((std::vector<int>{t.sectors[2].data_crc[0], t.sectors[2].data_crc[1]}), (std::vector<int>{0x12, 0x34}));
}

// The ID CRCs written equal Python's binascii.crc_hqx over A1 A1 A1, the mark and the ID.
TEST(DiskModel, IdCrcMatchesPythonCrcHqx) {
  REQUIRE_TOOL("python3");
  auto d = new_drive();
  std::vector<uint8_t> data = pattern_bytes(16 * 256, 1);
  load_track(*d, 7, 1, false);
  set_sectors(*d, 16, 1, data);
  for (unsigned i = 0; i < 16; i++) {
    SectorHeader& s = d->cache.sectors[i];
    // Varied IDs keep the CRC from being confirmed on one pattern alone. They are set after
    // set_sectors, which fills in the cylinder and side.
    s.c = uint8_t(i * 17), s.h = uint8_t(0xFF - i * 9), s.r = uint8_t(i * 31 + 7);
  }
  ASSERT_EQ(build_track(*d), 1);
  load_track(*d, 7, 1, true);
  std::ostringstream script, ours;
  // The first line checks the value the CRC reaches after the three sync bytes, 0xCDB4 from a
  // start of 0xFFFF.
  script << "import binascii\nprint('%04x' % binascii.crc_hqx(b'\\xa1\\xa1\\xa1', 0xFFFF))\n";
  ours << "cdb4\n";
  for (unsigned i = 0; i < d->cache.count; i++) {
    const SectorHeader& s = d->cache.sectors[i];
    char line[160];
    snprintf(line, sizeof line, "print('%%04x' %% binascii.crc_hqx(bytes([0xa1,0xa1,0xa1,0xfe,%d,%d,%d,%d]), 0xFFFF))\n",
             s.c, s.h, s.r, s.n);
    script << line;
    snprintf(line, sizeof line, "%02x%02x\n", s.id_crc[0], s.id_crc[1]);
    ours << line;
  }
  TempDir dir;
  // The temporary stream closes at the end of this statement, so the script is complete before
  // Python opens it.
  std::ofstream(dir.file("crc.py")) << script.str();
  std::string out;
  ASSERT_EQ(run_captured({"python3", dir.file("crc.py")}, &out), 0);
  EXPECT_EQ(out, ours.str());
}

TEST(DiskModel, RawTrackParsingEdges) {
  auto d = new_drive();
  load_track(*d, 1, 0, false);
  TrackCache& t = d->cache;
  // The track starts as plain gap with no markers, one marker bit per byte, so the parser can find
  // only what is planted below.
  std::memset(t.data, 0x4E, t.length);
  std::memset(t.markers, 0, (t.length + 7) / 8);

  // An ID whose data mark follows 50 bytes after the ID's sync byte has data; 51: none.
  std::vector<uint8_t> data_field(256 + 4, 0x55);
  data_field[0] = 0xA1, data_field[1] = 0xFB;
  // Data begins two bytes after its own sync byte, so the field at 450 must be reported at 452.
  put_raw(t, 400, id_field(1, 0, 1, 1), {0});
  put_raw(t, 450, data_field, {0});
  put_raw(t, 1000, id_field(1, 0, 2, 1), {0});
  put_raw(t, 1051, data_field, {0});

  // An ID near the end whose data field runs over the track end into its first 240 bytes.
  uint32_t wrap_id = t.length - 40;
  put_raw(t, wrap_id, id_field(1, 0, 3, 1), {0});
  std::vector<uint8_t> wrap(2 + 256 + 2);
  wrap[0] = 0xA1, wrap[1] = 0xFB;
  for (int k = 0; k < 256; k++) wrap[2 + k] = uint8_t(k);
  uint16_t crc = crc_ccitt(CRC_AFTER_SYNC, wrap.data() + 1, 257);
  wrap[258] = uint8_t(crc >> 8), wrap[259] = uint8_t(crc);
  // The field starts 20 bytes before the track end, so its 260 bytes take those 20 and the first
  // 240, short of the ID at 400.
  put_raw(t, wrap_id + 20, wrap, {0});

  load_track(*d, 1, 0, true);
  ASSERT_EQ(t.count, 3u);
  EXPECT_EQ(t.sectors[0].r, 1);
  EXPECT_EQ(t.sectors[0].data_pos, 452);
  EXPECT_EQ(t.sectors[1].r, 2);
  EXPECT_EQ(t.sectors[1].data_pos, -1);
  const SectorHeader& w = t.sectors[2];
  EXPECT_EQ(w.r, 3);
  ASSERT_EQ(w.data_pos, int32_t(wrap_id + 22));
  EXPECT_EQ(w.data_crc_state, CRC_OK);
  std::vector<uint8_t> got(256);
  read_sector_data(t, w, got.data());
  for (int k = 0; k < 256; k++) ASSERT_EQ(got[k], k);

  // More than 256 IDs on one track: the first 256 are kept.
  for (uint32_t k = 0; k < 300; k++) put_raw(t, k * 20, id_field(1, 0, uint8_t(k), 0), {0});
  // The IDs stand 20 bytes apart and end within 6000 bytes, so the sector limit stops the count
  // and not the track length.
  load_track(*d, 1, 0, true);
  EXPECT_EQ(t.count, TRACK_MAX_SECTORS);
  EXPECT_EQ(t.sectors[255].r, 255);
}

TEST(DiskModel, TracksShorterThanAnIdParseToNothing) {
  // Lengths go in the order cylinder × 2 + side. An ID with its CRC takes 8 bytes, so the first
  // track holds a cut one and the second exactly one; both must give no sector.
  const uint32_t lengths[4] = {5, 8, 9, 6400};
  auto d = new_drive(2, 2, lengths);
  for (unsigned cyl = 0; cyl < 2; cyl++) {
    for (unsigned side = 0; side < 2; side++) {
      load_track(*d, cyl, side, false);
      std::vector<uint8_t> id = id_field(0, 0, 1, 1);
      for (uint32_t k = 0; k < d->cache.length; k++) track_write(d->cache, k, id[k % 8], k % 8 == 0);
      load_track(*d, cyl, side, true);
      if (d->cache.length <= 8) {
        EXPECT_EQ(d->cache.count, 0u) << d->cache.length;
      }
    }
  }
  load_track(*d, 1, 1, true);
  EXPECT_EQ(d->cache.byte_time, 109u);  // 3500000 / (5 × 6400)
  load_track(*d, 0, 0, true);
  // This is 140000, more than 16 bits can hold.
  EXPECT_EQ(d->cache.byte_time, 3500000u / 25);
}

TEST(DiskModel, GeometryLimitsAndEject) {
  struct Case {
    unsigned cylinders, sides;
    int ok;
  } cases[] = {{0, 2, 0}, {87, 2, 0}, {255, 2, 0}, {80, 0, 0}, {80, 3, 0}, {86, 2, 1}, {40, 1, 1}};
  for (const Case& c : cases) {
    FloppyDrive d{};
    EXPECT_EQ(create_disk(d, c.cylinders, c.sides), c.ok) << c.cylinders << "x" << c.sides;
    if (c.ok) {
      EXPECT_EQ(d.storage.size() % 4096, 0u);
      // A default track takes 6250 bytes of data and 782 of markers, one bit per byte rounded up.
      // Its byte time, checked below, is 3500000 / (5 × 6250) = 112.
      EXPECT_GE(d.storage.size(), size_t(c.cylinders) * c.sides * 7032);
    }
  }
  auto d = new_drive(86, 2);
  load_track(*d, 85, 1, true);
  EXPECT_NE(d->cache.data, nullptr);
  EXPECT_EQ(d->cache.byte_time, 112u);
  load_track(*d, 86, 0, true);  // the head can reach 86: no track there
  EXPECT_EQ(d->cache.data, nullptr);
  // Non-zero values, so that the reset done by eject_disk shows.
  d->head = 40, d->motor_off = 1234, d->changed = 3;
  std::strcpy(d->file_name, "x.trd");
  eject_disk(*d);
  EXPECT_FALSE(has_disk(*d));
  EXPECT_EQ((std::vector<uint64_t>{d->head, d->motor_off, d->changed, d->cylinders, d->sides}),
            (std::vector<uint64_t>{0, 0, 0, 0, 0}));
  EXPECT_EQ(d->file_name[0], 0);
  EXPECT_EQ(d->cache.byte_time, 112u);
  load_track(*d, 0, 0, true);
  EXPECT_EQ(d->cache.data, nullptr);
}

TEST(DiskModel, SectorWriteAndLookup) {
  auto d = new_drive();
  std::vector<uint8_t> data = pattern_bytes(16 * 256, 5);
  load_track(*d, 3, 0, false);
  set_sectors(*d, 16, 1, data);
  // The lookup needs the cylinder in the ID to match the track's own. This sector is on the track,
  // yet it is not found and a write to it reports 0 bytes.
  d->cache.sectors[4].c = 9;  // r = 5 carries another cylinder
  ASSERT_EQ(build_track(*d), 1);
  load_track(*d, 3, 0, true);
  EXPECT_EQ(find_sector(d->cache, 5), nullptr);
  EXPECT_EQ(write_sector_data(*d, 5, data.data()), 0u);
  ASSERT_NE(find_sector(d->cache, 6), nullptr);
  std::vector<uint8_t> fresh = pattern_bytes(256, 77);
  EXPECT_EQ(write_sector_data(*d, 6, fresh.data()), 256u);
  // Parsing again shows that the write put both the new data and a matching CRC on the track
  // itself.
  load_track(*d, 3, 0, true);
  const SectorHeader* s = find_sector(d->cache, 6);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->data_crc_state, CRC_OK);
  std::vector<uint8_t> got(256);
  read_sector_data(d->cache, *s, got.data());
  EXPECT_EQ(got, fresh);
}

}  // namespace
