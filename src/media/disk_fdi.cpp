// FDI: a header, one descriptor per track listing its sectors, a comment and the data.
#include <cstring>

#include "core/byte_order.h"
#include "media/disk_image.h"

namespace {
// Flag bits of a sector descriptor. The low bits, one per size code, tell whether the CRC is right
// for that size.
constexpr uint8_t FDI_NO_DATA = 0x40;
constexpr uint8_t FDI_DELETED = 0x80;

std::string track_name(unsigned cylinder, unsigned side) {
  return "cylinder " + std::to_string(cylinder) + " side " + std::to_string(side);
}
}  // namespace

// Walks the track table and, for each track, turns its descriptors into build headers in the
// drive's cache, which build_track then writes out as raw bytes. The drive's earlier disk is gone
// once create_disk succeeds, so a later failure returns 0 with a partly filled new disk.
int read_fdi(FloppyDrive& d, const uint8_t* data, size_t size, std::string& message) {
  if (size < 14 || std::memcmp(data, "FDI", 3) != 0) {
    message = "not an FDI image";
    return 0;
  }
  unsigned cylinders = data[4], sides = data[6];
  // The track table follows the 14-byte header and an extra block whose length stands at offset
  // 12.
  size_t text = rd16(data + 8), area = rd16(data + 10), pos = 14 + size_t(rd16(data + 12));
  if (!create_disk(d, cylinders, sides)) {
    message = "FDI geometry of " + std::to_string(cylinders) + " cylinders and " +
              std::to_string(sides) + " sides is not supported (at most 86 and 2)";
    return 0;
  }
  if (text < size) {
    // Stops at the terminator, at the end of the file or at 511 characters, leaving room for the
    // closing zero.
    size_t k = 0;
    while (text + k < size && data[text + k] && k < sizeof d.comment - 1) k++;
    std::memcpy(d.comment, data + text, k);
    d.comment[k] = 0;
  }
  for (unsigned cyl = 0; cyl < cylinders; cyl++) {
    for (unsigned side = 0; side < sides; side++) {
      if (pos + 7 > size) {
        message = "FDI track table truncated at " + track_name(cyl, side);
        return 0;
      }
      // Three levels of offsets add up to a sector's data: the data area, the track's 32-bit
      // offset in it and the sector's 16-bit offset in the track.
      size_t track_data = area + rd32(data + pos);
      unsigned count = data[pos + 6];
      pos += 7;
      // Checked for the whole list at once, so the loop below can read its 7-byte entries freely.
      // A track of 16 sectors takes 7 + 112 = 119 bytes of table.
      if (pos + 7 * size_t(count) > size) {
        message = "FDI sector list truncated at " + track_name(cyl, side);
        return 0;
      }
      // Loaded without parsing, since the sector list is about to be filled by hand. The count
      // comes from one byte, so it stays within the 256 cached headers.
      load_track(d, cyl, side, false);
      TrackCache& t = d.cache;
      t.count = count;
      for (unsigned i = 0; i < count; i++, pos += 7) {
        const uint8_t* e = data + pos;
        SectorHeader& s = t.sectors[i];
        s = SectorHeader{};
        s.c = e[0], s.h = e[1], s.r = e[2], s.n = e[3];
        uint8_t flags = e[4];
        // The null `data` makes build_track write the ID alone; the loop header still moves `pos`
        // on.
        if (flags & FDI_NO_DATA) continue;
        size_t at = track_data + rd16(e + 5);
        // Testing `at` against the size first keeps the subtraction from wrapping.
        if (at > size || size - at < sector_size(s.n)) {
          message = "FDI sector " + std::to_string(s.r) + " data lies outside the file at " +
                    track_name(cyl, side);
          return 0;
        }
        // Points into the file buffer without copying; build_track reads it before this track is
        // done.
        s.data = data + at;
        // Size code 1 looks at bit 1: flags 02 give a correct CRC, flags 00 an inverted one, so
        // that the error survives on the built track.
        s.data_crc_state = (flags >> (s.n & 3)) & 1 ? CRC_COMPUTE : CRC_INVERT;
      }
      if (!build_track(d)) {
        message = "FDI sectors do not fit on a track at " + track_name(cyl, side);
        return 0;
      }
    }
  }
  d.format = FT_FDI;
  return 1;
}

// Collects the descriptors and the sector data in two separate buffers, because the header needs
// the final size of the table before either can be placed. The image in `out` is put together once
// all tracks have been read.
int write_fdi(FloppyDrive& d, std::vector<uint8_t>& out, std::string& message) {
  unsigned tracks = d.cylinders * d.sides, sectors = 0;
  std::vector<uint8_t> table, area;
  for (unsigned cyl = 0; cyl < d.cylinders; cyl++) {
    for (unsigned side = 0; side < d.sides; side++) {
      load_track(d, cyl, side, true);
      const TrackCache& t = d.cache;
      // The count has to fit one byte, while the cache can list 256 sectors.
      if (t.count > 255) {
        message = "FDI holds at most 255 sectors per track; " + track_name(cyl, side) + " has " +
                  std::to_string(t.count);
        return 0;
      }
      uint8_t head[7] = {};
      put32(head, uint32_t(area.size()));
      head[6] = uint8_t(t.count);
      table.insert(table.end(), head, head + 7);
      size_t track_start = area.size();
      for (unsigned i = 0; i < t.count; i++) {
        const SectorHeader& s = t.sectors[i];
        uint8_t e[7] = {s.c, s.h, s.r, s.n, 0, 0, 0};
        if (s.data_pos < 0) {
          e[4] = FDI_NO_DATA;
        } else {
          // Limits where a sector starts, not where it ends: its offset in the track is stored in
          // 16 bits.
          if (area.size() - track_start > 0xFFFF) {
            message = "FDI sector offsets overflow at " + track_name(cyl, side);
            return 0;
          }
          // A deleted 256-byte sector with a good CRC gets 02 | 80 = 82.
          e[4] = uint8_t((s.data_crc_state == CRC_OK ? 1 << (s.n & 3) : 0) |
                         (s.data_mark == 0xF8 ? FDI_DELETED : 0));
          put16(e + 5, uint32_t(area.size() - track_start));
          size_t at = area.size();
          area.resize(at + s.data_len);
          read_sector_data(t, s, area.data() + at);
        }
        table.insert(table.end(), e, e + 7);
        sectors++;
      }
    }
  }
  size_t comment = std::strlen(d.comment);
  // 160 tracks of 16 sectors make 2720 descriptors, so the comment starts at 14 + 19040 = 19054
  // and, when it is empty, the data at 19055.
  size_t text = 14 + 7 * size_t(tracks + sectors), start = text + comment + 1;
  if (start > 0xFFFF) {
    message = "FDI header too large for its 16-bit offsets";
    return 0;
  }
  out.assign(14, 0);
  std::memcpy(out.data(), "FDI", 3);
  put16(out.data() + 4, d.cylinders);
  put16(out.data() + 6, d.sides);
  put16(out.data() + 8, uint32_t(text));
  put16(out.data() + 10, uint32_t(start));
  // The order must agree with `text` and `start` above: table, comment with its closing zero,
  // data.
  out.insert(out.end(), table.begin(), table.end());
  out.insert(out.end(), d.comment, d.comment + comment + 1);
  out.insert(out.end(), area.begin(), area.end());
  return 1;
}
