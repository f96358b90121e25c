// Helpers of the disk tests: the sectors of a drive as comparable records, and TR-DOS
// files made from the blocks of a free tape.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/disk.h"
#include "media/disk_trdos.h"
#include "tool_util.h"

// One sector as a test compares it: where it sits, its ID, CRC states and data.
struct SectorRecord {
  unsigned cylinder, side;
  uint8_t c, h, r, n, id_crc_state, data_crc_state;
  bool has_data;
  std::vector<uint8_t> data;
  bool operator==(const SectorRecord&) const = default;
};

inline std::vector<SectorRecord> disk_sectors(FloppyDrive& d) {
  std::vector<SectorRecord> list;
  for (unsigned cyl = 0; cyl < d.cylinders; cyl++) {
    for (unsigned side = 0; side < d.sides; side++) {
      load_track(d, cyl, side, true);
      for (unsigned i = 0; i < d.cache.count; i++) {
        const SectorHeader& s = d.cache.sectors[i];
        SectorRecord r{cyl, side, s.c, s.h, s.r, s.n, s.id_crc_state, s.data_crc_state, s.data_pos >= 0, {}};
        if (r.has_data) {
          r.data.resize(s.data_len);
          read_sector_data(d.cache, s, r.data.data());
        }
        list.push_back(std::move(r));
      }
    }
  }
  return list;
}

// Bytes that differ from image to image but repeat for a seed.
inline std::vector<uint8_t> pattern_bytes(size_t size, uint32_t seed) {
  std::vector<uint8_t> v(size);
  for (size_t i = 0; i < size; i++) {
    seed = seed * 1103515245u + 12345u;
    v[i] = uint8_t(seed >> 16);
  }
  return v;
}

// A TR-DOS file: its 14-byte entry and data padded to whole sectors.
struct TrdosFile {
  uint8_t entry[14];
  std::vector<uint8_t> data;
};

// The data blocks of a TAP file (flag 0xFF blocks, without flag and checksum) as TR-DOS
// files: a header block names the data block that follows it ("B" for a program, "C" for
// code, start and length from the header).
inline std::vector<TrdosFile> tap_trdos_files(const std::vector<uint8_t>& tap) {
  std::vector<TrdosFile> files;
  const uint8_t* header = nullptr;
  for (size_t pos = 0; pos + 2 <= tap.size();) {
    size_t len = tap[pos] | tap[pos + 1] << 8;
    const uint8_t* block = tap.data() + pos + 2;
    pos += 2 + len;
    if (pos > tap.size() || len < 2) break;
    if (block[0] == 0x00 && len == 19) {
      header = block + 1;
      continue;
    }
    TrdosFile f{};
    size_t size = len - 2;
    std::memset(f.entry, ' ', 8);
    if (header) {
      std::memcpy(f.entry, header + 1, 8);
      f.entry[8] = header[0] == 0 ? 'B' : 'C';
      uint32_t start = header[0] == 0 ? (header[11] | header[12] << 8) : (header[13] | header[14] << 8);
      f.entry[9] = uint8_t(start), f.entry[10] = uint8_t(start >> 8);
    } else {
      std::memcpy(f.entry, "block", 5);
      f.entry[8] = 'C';
    }
    f.entry[11] = uint8_t(size), f.entry[12] = uint8_t(size >> 8);
    f.entry[13] = uint8_t((size + 255) / 256);
    f.data.assign(block + 1, block + 1 + size);
    f.data.resize(size_t(f.entry[13]) * 256, 0);
    files.push_back(f);
    header = nullptr;
  }
  return files;
}

// An SCL image of the files, with its byte sum.
inline std::vector<uint8_t> scl_image(const std::vector<TrdosFile>& files) {
  std::vector<uint8_t> out{'S', 'I', 'N', 'C', 'L', 'A', 'I', 'R', uint8_t(files.size())};
  for (const TrdosFile& f : files) out.insert(out.end(), f.entry, f.entry + 14);
  for (const TrdosFile& f : files) out.insert(out.end(), f.data.begin(), f.data.end());
  uint32_t sum = 0;
  for (uint8_t b : out) sum += b;
  for (int k = 0; k < 4; k++) out.push_back(uint8_t(sum >> (8 * k)));
  return out;
}

// A Hobeta file of one TR-DOS file.
inline std::vector<uint8_t> hobeta_image(const TrdosFile& f) {
  std::vector<uint8_t> out(f.entry, f.entry + 13);
  out.push_back(0);
  out.push_back(f.entry[13]);
  out.push_back(0), out.push_back(0);
  out.insert(out.end(), f.data.begin(), f.data.end());
  return out;
}
