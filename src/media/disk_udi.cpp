// UDI: raw MFM tracks of any length with their marker bits, a comment and a CRC-32.
#include <cstring>

#include "core/byte_order.h"
#include "media/disk_image.h"

namespace {
constexpr size_t HEADER = 16;

// The two inversions cancel between bytes, so this is the reflected CRC-32 with its register
// starting at 0 instead of all ones, inverted at the end. A stock CRC-32 routine gives other
// values: here a run of zero bytes still yields 0xFFFFFFFF.
uint32_t udi_crc(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFF;
  while (n--) {
    crc ^= ~uint32_t(*p++);
    for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320 : 0);
    crc = ~crc;
  }
  return crc;
}

// One marker bit per track byte, rounded up to whole bytes: 6250 track bytes take 782.
uint32_t marker_bytes(uint32_t length) { return (length + 7) / 8; }
}  // namespace

int read_udi(FloppyDrive& d, const uint8_t* data, size_t size, std::string& message) {
  if (size < HEADER + 4 || std::memcmp(data, "UDI!", 4) != 0) {
    message = "not a UDI image";
    return 0;
  }
  if (data[8] != 0) {
    message = "UDI version " + std::to_string(data[8]) + " is not supported";
    return 0;
  }
  unsigned cylinders = data[9] + 1u, sides = data[10] + 1u;
  size_t end = size - 4;  // the CRC
  size_t pos = HEADER;
  // Compared by subtraction, so a huge extension length cannot wrap the sum; the size test above
  // keeps end - pos from going negative.
  if (rd32(data + 12) > end - pos) {
    message = "UDI extension header runs past the file end";
    return 0;
  }
  pos += rd32(data + 12);
  if (cylinders > DISK_MAX_CYLINDERS || sides > 2) {
    message = "UDI geometry of " + std::to_string(cylinders) + " cylinders and " +
              std::to_string(sides) + " sides is not supported (at most 86 and 2)";
    return 0;
  }
  // The first pass only measures and checks. The drive is not touched until every track has
  // passed, so a bad image leaves the old disk in place.
  std::vector<uint32_t> lengths(cylinders * sides);
  std::vector<size_t> starts(cylinders * sides);
  for (unsigned i = 0; i < cylinders * sides; i++) {
    if (pos + 3 > end) {
      message = "UDI track " + std::to_string(i) + " lies outside the file";
      return 0;
    }
    if (data[pos] != 0) {
      message = "UDI track " + std::to_string(i) + " is of type " + std::to_string(data[pos]) +
                " (only MFM tracks are read)";
      return 0;
    }
    uint32_t length = rd16(data + pos + 1);
    if (length + marker_bytes(length) > end - pos - 3) {
      message = "UDI track " + std::to_string(i) + " lies outside the file";
      return 0;
    }
    lengths[i] = length;
    starts[i] = pos + 3;
    pos += 3 + length + marker_bytes(length);
  }
  create_disk(d, cylinders, sides, lengths.data());
  for (unsigned i = 0; i < cylinders * sides; i++) {
    // The track table has two slots per cylinder even for a one-sided disk: track 5 goes to slot
    // 10 with one side and to slot 5 with two.
    const TrackEntry& e = d.tracks[(i / sides) * 2 + i % sides];
    // An image of empty tracks has no storage at all.
    if (e.length) std::memcpy(d.storage.data() + e.offset, data + starts[i], e.length + marker_bytes(e.length));
  }
  // With bit 0 set, the text after the last track is the comment, cut at its zero byte, at the CRC
  // or at the room in d.comment.
  if (data[11] & 1) {
    size_t k = 0;
    while (pos + k < end && data[pos + k] && k < sizeof d.comment - 1) k++;
    std::memcpy(d.comment, data + pos, k);
    d.comment[k] = 0;
  }
  d.format = FT_UDI;
  return 1;
}

int write_udi(FloppyDrive& d, std::vector<uint8_t>& out, std::string&) {
  size_t comment = std::strlen(d.comment);
  out.assign(HEADER, 0);
  std::memcpy(out.data(), "UDI!", 4);
  out[9] = uint8_t(d.cylinders - 1);
  out[10] = uint8_t(d.sides - 1);
  out[11] = comment ? 1 : 0;
  for (unsigned cyl = 0; cyl < d.cylinders; cyl++) {
    for (unsigned side = 0; side < d.sides; side++) {
      const TrackEntry& e = d.tracks[cyl * 2 + side];
      uint8_t head[3] = {0, 0, 0};
      put16(head + 1, e.length);
      out.insert(out.end(), head, head + 3);
      const uint8_t* track = d.storage.data() + e.offset;
      out.insert(out.end(), track, track + e.length + marker_bytes(e.length));
    }
  }
  if (comment) out.insert(out.end(), d.comment, d.comment + comment + 1);
  // The stored size counts the comment but not the CRC, which is what file_type_of compares with
  // size - 4. It must be in place before the CRC is taken, since the CRC covers it.
  put32(out.data() + 4, uint32_t(out.size()));
  uint8_t crc[4];
  put32(crc, udi_crc(out.data(), out.size()));
  out.insert(out.end(), crc, crc + 4);
  return 1;
}
