// ISD and PRO: 80 cylinders, two sides, five 1024-byte sectors per track, track by track.
#include <cstring>

#include "media/disk_image.h"

namespace {
constexpr unsigned CYLINDERS = 80, SECTORS = 5, SIZE = 1024;
constexpr size_t IMAGE_SIZE = size_t(CYLINDERS) * 2 * SECTORS * SIZE;  // 819200

const uint8_t isd_order[SECTORS] = {1, 2, 3, 4, 9};
const uint8_t pro_order[SECTORS] = {1, 2, 3, 4, 5};

// Builds every track from the file; `pro` numbers the sides and the sectors the PRO way.
int read_five_sector(FloppyDrive& d, const uint8_t* data, size_t size, bool pro, std::string& message) {
  if (size != IMAGE_SIZE) {
    message = std::string(pro ? "PRO" : "ISD") + " image of " + std::to_string(size) +
              " bytes (819200 expected)";
    return 0;
  }
  create_disk(d, CYLINDERS, 2);
  for (unsigned track = 0; track < CYLINDERS * 2; track++) {
    load_track(d, track / 2, track % 2, false);
    TrackCache& t = d.cache;
    t.count = SECTORS;
    const uint8_t* order = pro && track ? pro_order : isd_order;
    for (unsigned k = 0; k < SECTORS; k++) {
      SectorHeader& s = t.sectors[k];
      s = SectorHeader{};
      s.c = uint8_t(track / 2);
      s.h = pro ? uint8_t(track % 2) : 0;
      s.r = order[k];
      s.n = 3;
      s.data = data + (size_t(track) * SECTORS + k) * SIZE;
    }
    build_track(d);  // 5 × 1024 bytes fit the normal layout
  }
  d.format = pro ? FT_PRO : FT_ISD;
  return 1;
}

// The first five sectors of every track in track order; each must be a 1024-byte field.
int write_five_sector(FloppyDrive& d, std::vector<uint8_t>& out, std::string& message) {
  out.assign(IMAGE_SIZE, 0);
  for (unsigned track = 0; track < CYLINDERS * 2; track++) {
    load_track(d, track / 2, track % 2, true);
    const TrackCache& t = d.cache;
    std::string where = "cylinder " + std::to_string(track / 2) + " side " + std::to_string(track % 2);
    if (t.count < SECTORS) {
      message = where + " has " + std::to_string(t.count) + " sectors (5 needed)";
      return 0;
    }
    for (unsigned k = 0; k < SECTORS; k++) {
      const SectorHeader& s = t.sectors[k];
      if (s.data_pos < 0 || s.data_len != SIZE) {
        message = where + " sector " + std::to_string(s.r) + " has no 1024-byte data field";
        return 0;
      }
      read_sector_data(t, s, out.data() + (size_t(track) * SECTORS + k) * SIZE);
    }
  }
  return 1;
}
}  // namespace

int read_isd(FloppyDrive& d, const uint8_t* data, size_t size, std::string& message) {
  return read_five_sector(d, data, size, false, message);
}
int read_pro(FloppyDrive& d, const uint8_t* data, size_t size, std::string& message) {
  return read_five_sector(d, data, size, true, message);
}
int write_isd(FloppyDrive& d, std::vector<uint8_t>& out, std::string& message) {
  return write_five_sector(d, out, message);
}
int write_pro(FloppyDrive& d, std::vector<uint8_t>& out, std::string& message) {
  return write_five_sector(d, out, message);
}
