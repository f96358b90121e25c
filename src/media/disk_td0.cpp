// Teledisk (TD0): a header, an optional comment block, then tracks of sector headers each
// followed by its data block (raw, one repeated pattern, or a list of runs). "td" images
// are LZHUF-compressed after the header.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "core/byte_order.h"
#include "media/disk_image.h"
#include "media/lzhuf.h"

namespace {
// Converts between a Teledisk byte stream and the tracks of a drive. Reading first brings both
// kinds of image into one plain body, then lists and bounds-checks all tracks, and only then
// creates the disk and builds it track by track, because the geometry is known only from the whole
// list. Failures after that point leave a partly built drive, so the reader relies on being given
// a scratch one. Writing walks the used cylinders and stores every data field unpacked.
constexpr unsigned HEADER = 12;
constexpr uint8_t TD0_CRC_ERROR = 0x02;
constexpr uint8_t TD0_DELETED = 0x04;
constexpr uint8_t TD0_SKIPPED = 0x10;  // DOS-unallocated sector, data not kept
constexpr uint8_t TD0_NO_DATA = 0x20;  // ID without a data field
constexpr uint8_t TD0_NO_ID = 0x40;    // data without an ID
constexpr uint8_t TD0_END = 255;

// Plain CRC-16, high bit first, starting from 0. For the single byte 1 the register begins as
// 0x0100, reaches 0x8000 after seven shifts, and the eighth shift drops the top bit and leaves
// 0xA097. The CRCs are computed for writing only; the reader does not compare them.
uint16_t teledisk_crc(const uint8_t* p, size_t n, uint16_t crc = 0) {
  while (n--) {
    crc ^= uint16_t(*p++ << 8);
    for (int k = 0; k < 8; k++) crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ 0xA097 : crc << 1);
  }
  return crc;
}

// Decodes one data block of `length` bytes at `p` into a sector of `size` zero bytes.
int decode_block(const uint8_t* p, size_t length, uint8_t* sector, size_t size, std::string& message) {
  // The length counts the encoding byte, so even an empty payload has length 1.
  if (length == 0) {
    message = "bad TD0 file: empty data block";
    return 0;
  }
  uint8_t encoding = p[0];
  p++, length--;
  size_t filled = 0;
  auto fill = [&](const uint8_t* src, size_t n, size_t times) {
    // `filled` never exceeds `size`, so the subtraction cannot wrap. A run that would overflow the
    // sector is refused before anything is copied; a block that ends early is accepted and the
    // rest stays zero.
    if (n * times > size - filled) return false;
    for (size_t t = 0; t < times; t++, filled += n) std::memcpy(sector + filled, src, n);
    return true;
  };
  bool ok = true;
  switch (encoding) {
    case 0:
      ok = fill(p, length, 1);
      break;
    case 1:
      // A 16-bit repeat count, then a two-byte pattern: a count of 128 fills a 256-byte sector.
      ok = length >= 4 && fill(p + 2, 2, rd16(p));
      break;
    case 2:
      // Each run starts with a type and a count byte. Type 0 copies that many literal bytes; type
      // 1 repeats the next two bytes that many times, so 1, 4, A, B yields ABABABAB. `at` may step
      // past the end after a failed run, but `ok` is tested first and stops the loop.
      for (size_t at = 0; ok && at < length;) {
        if (length - at < 2) {
          ok = false;
        } else if (p[at] == 0) {
          size_t n = p[at + 1];
          ok = length - at - 2 >= n && fill(p + at + 2, n, 1);
          at += 2 + n;
        } else if (p[at] == 1) {
          ok = length - at >= 4 && fill(p + at + 2, 2, p[at + 1]);
          at += 4;
        } else {
          message = "unknown RLE block type\nbad TD0 file";
          return 0;
        }
      }
      break;
    default:
      message = "unknown block type\nbad TD0 file";
      return 0;
  }
  if (!ok) message = "bad TD0 file: a data block does not fit its sector";
  return ok;
}

// Both pointers lead into the image body, so the body must stay alive and unmoved while the track
// list is in use.
struct Td0Sector {
  const uint8_t* id;     // c h r n flags crc
  const uint8_t* block;  // the data block after its length, or null
  size_t block_length;
};
struct Td0Track {
  unsigned cylinder, head;
  std::vector<Td0Sector> sectors;
};

// The track list of an image body (after the header and comment), checked against its end.
int parse_tracks(const uint8_t* p, size_t size, size_t pos, std::vector<Td0Track>& tracks,
                 std::string& message) {
  for (;;) {
    if (pos + 1 > size) {
      message = "bad TD0 file: no end of track list";
      return 0;
    }
    // The end mark takes the place of a sector count, so a track can list at most 254 sectors.
    // Only this one byte is required; whatever follows it is ignored.
    if (p[pos] == TD0_END) return 1;
    if (pos + 4 > size) {
      message = "bad TD0 file: truncated track header";
      return 0;
    }
    Td0Track track{p[pos + 1], p[pos + 2], {}};
    unsigned count = p[pos];
    pos += 4;
    for (unsigned i = 0; i < count; i++) {
      if (pos + 6 > size) {
        message = "bad TD0 file: a sector header runs past the file end";
        return 0;
      }
      Td0Sector s{p + pos, nullptr, 0};
      pos += 6;
      // With either of these flags no length word follows, and the next sector header starts at
      // once.
      if (!(s.id[4] & (TD0_SKIPPED | TD0_NO_DATA))) {
        // The first test guarantees the two length bytes, so the second can read them and its
        // subtraction cannot wrap.
        if (pos + 2 > size || rd16(p + pos) > size - pos - 2) {
          message = "bad TD0 file: a sector runs past the file end";
          return 0;
        }
        s.block_length = rd16(p + pos);
        s.block = p + pos + 2;
        pos += 2 + s.block_length;
      }
      track.sectors.push_back(s);
    }
    tracks.push_back(std::move(track));
  }
}
}  // namespace

int read_td0(FloppyDrive& d, const uint8_t* data, size_t size, std::string& message) {
  if (size < HEADER || strncasecmp(reinterpret_cast<const char*>(data), "TD", 2) != 0) {
    message = "not a TD0 image";
    return 0;
  }
  if (data[4] < 10 || data[4] > 21) {
    message = "TD0 version " + std::to_string(data[4]) + " is not supported";
    return 0;
  }
  std::vector<uint8_t> body;
  // A lower-case first letter marks the compressed kind; the case of the second does not matter.
  if (data[0] == 't') {
    if (!lzhuf_decode(data + HEADER, size - HEADER, body, LOAD_BUFFER_SIZE)) {
      message = "TD0 image decompresses to more than 2 MiB";
      return 0;
    }
    // The 12 header bytes are put back in front, so the offsets below hold for both kinds.
    body.insert(body.begin(), data, data + HEADER);
  } else {
    body.assign(data, data + size);
  }
  const uint8_t* p = body.data();
  size_t pos = HEADER, end = body.size();
  d.comment[0] = 0;
  if (p[7] & 0x80) {
    if (pos + 10 > end || rd16(p + pos + 2) > end - pos - 10) {
      message = "bad TD0 file: truncated comment block";
      return 0;
    }
    // The comment block has 10 bytes of its own before the text. The copy stops at the first zero
    // or when d.comment is full, yet `pos` advances by the full stored length to reach the first
    // track.
    size_t length = rd16(p + pos + 2);
    size_t k = 0;
    while (k < length && p[pos + 10 + k] && k < sizeof d.comment - 1) k++;
    std::memcpy(d.comment, p + pos + 10, k);
    d.comment[k] = 0;
    pos += 10 + length;
  }
  std::vector<Td0Track> tracks;
  if (!parse_tracks(p, end, pos, tracks, message)) return 0;
  unsigned cylinders = 0, heads = 0;
  for (const Td0Track& t : tracks) {
    cylinders = std::max(cylinders, t.cylinder + 1);
    heads = std::max(heads, t.head + 1);
  }
  // Kept aside across create_disk and put back afterwards, so the text does not depend on what
  // that call does to the field.
  std::string comment = d.comment;
  if (!create_disk(d, std::max(cylinders, 1u), std::max(heads, 1u))) {
    message = "TD0 geometry of " + std::to_string(cylinders) + " cylinders and " +
              std::to_string(heads) + " sides is not supported (at most 86 and 2)";
    return 0;
  }
  std::strcpy(d.comment, comment.c_str());
  std::vector<uint8_t> area;
  for (const Td0Track& t : tracks) {
    // One zeroed 1024-byte slot per listed sector, sized before the loop so that the s.data
    // pointers stay valid until build_track has used them.
    area.assign(t.sectors.size() * 1024, 0);
    load_track(d, t.cylinder, t.head, false);
    TrackCache& cache = d.cache;
    cache.count = 0;
    for (size_t i = 0; i < t.sectors.size(); i++) {
      const Td0Sector& in = t.sectors[i];
      // Such sectors are left off the track entirely, so cache.count can end up lower than the
      // number listed.
      if (in.id[4] & (TD0_SKIPPED | TD0_NO_ID)) continue;
      SectorHeader& s = cache.sectors[cache.count++];
      s = SectorHeader{};
      s.c = in.id[0], s.h = in.id[1], s.r = in.id[2], s.n = in.id[3];
      if (!in.block) continue;  // an ID without data
      uint8_t* sector = area.data() + i * 1024;
      if (!decode_block(in.block, in.block_length, sector, sector_size(s.n), message)) return 0;
      s.data = sector;
      // A sector flagged with a CRC error gets a deliberately wrong data CRC, so that it still
      // reads as bad from the built track.
      s.data_crc_state = in.id[4] & TD0_CRC_ERROR ? CRC_INVERT : CRC_COMPUTE;
    }
    if (!build_track(d)) {
      message = "TD0 sectors do not fit on the track of cylinder " + std::to_string(t.cylinder) +
                " side " + std::to_string(t.head);
      return 0;
    }
  }
  d.format = FT_TD0;
  return 1;
}

int write_td0(FloppyDrive& d, std::vector<uint8_t>& out, std::string& message) {
  size_t comment = std::strlen(d.comment);
  out.assign(HEADER, 0);
  out[0] = 'T', out[1] = 'D';
  out[4] = 21;  // version
  out[6] = 2;   // drive type
  out[7] = comment ? 0x80 : 0;
  out[9] = uint8_t(d.sides);
  put16(out.data() + 10, teledisk_crc(out.data(), 10));
  if (comment) {
    std::vector<uint8_t> block(10, 0);
    // The stored length includes the closing zero: "abc" gives length 4 and a block of 14 bytes.
    // The CRC comes last because it covers everything after its own two bytes, the length
    // included.
    put16(block.data() + 2, uint32_t(comment + 1));
    block.insert(block.end(), d.comment, d.comment + comment + 1);
    put16(block.data(), teledisk_crc(block.data() + 2, block.size() - 2));
    out.insert(out.end(), block.begin(), block.end());
  }
  uint8_t field[1024];
  unsigned cylinders = used_cylinders(d);  // Teledisk readers take a real disk's 80
  for (unsigned cyl = 0; cyl < cylinders; cyl++) {
    for (unsigned side = 0; side < d.sides; side++) {
      load_track(d, cyl, side, true);
      const TrackCache& t = d.cache;
      // A count of 255 would read back as the end of the track list.
      if (t.count >= TD0_END) {
        message = "TD0 holds at most 254 sectors per track; cylinder " + std::to_string(cyl) +
                  " side " + std::to_string(side) + " has " + std::to_string(t.count);
        return 0;
      }
      unsigned count = t.count;
      uint8_t head[4] = {uint8_t(count), uint8_t(cyl), uint8_t(side), 0};
      head[3] = uint8_t(teledisk_crc(head, 3));
      out.insert(out.end(), head, head + 4);
      for (unsigned i = 0; i < count; i++) {
        const SectorHeader& s = t.sectors[i];
        // Starts out as an ID without data; the flags and the CRC byte are replaced once a data
        // field has been found.
        uint8_t id[6] = {s.c, s.h, s.r, s.n, TD0_NO_DATA, 0};
        if (s.data_pos < 0) {
          out.insert(out.end(), id, id + 6);
          continue;
        }
        read_sector_data(t, s, field);
        id[4] = uint8_t((s.data_crc_state == CRC_OK ? 0 : TD0_CRC_ERROR) |
                        (s.data_mark == 0xF8 ? TD0_DELETED : 0));
        id[5] = uint8_t(teledisk_crc(field, s.data_len));
        out.insert(out.end(), id, id + 6);
        uint8_t length[3];
        // One more than the data, for the encoding byte: a 256-byte sector is stored with length
        // 257.
        put16(length, s.data_len + 1);
        length[2] = 0;  // raw encoding
        out.insert(out.end(), length, length + 3);
        out.insert(out.end(), field, field + s.data_len);
      }
    }
  }
  const uint8_t end[4] = {TD0_END, 0, 0, 0};
  out.insert(out.end(), end, end + 4);
  return 1;
}
