// Floppy disks as raw MFM track images: every track is the byte stream the head sees
// (gaps, sync bytes, address marks, CRCs) with one marker bit per byte for the sync bytes
// written with a missing clock. Image formats convert to and from this model; the disk
// controller streams it byte by byte.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr unsigned DISK_MAX_CYLINDERS = 86;
constexpr unsigned DISK_TRACKS = DISK_MAX_CYLINDERS * 2;  // the track table, cylinder × 2 + side
constexpr uint32_t TRACK_NOMINAL = 6250;                  // one revolution at 250 kbit/s, 300 rpm
constexpr unsigned TRACK_MAX_SECTORS = 256;
constexpr uint32_t TRACK_MAX_LENGTH = 65535;              // what a UDI track length field holds
constexpr uint32_t BYTE_TIME_NOMINAL = 112;               // t-states per byte of a 6250-byte track
constexpr uint16_t CRC_AFTER_SYNC = 0xCDB4;               // CRC-CCITT of A1 A1 A1 from 0xFFFF

// CRC states. After parsing: CRC_OK or CRC_WRONG. When building: CRC_COMPUTE, CRC_STORED
// (write the stored bytes), CRC_INVERT (write the computed CRC inverted, a CRC error).
enum : uint8_t { CRC_WRONG = 0, CRC_OK = 1, CRC_COMPUTE = 0, CRC_STORED = 1, CRC_INVERT = 2 };

// Data source of a header being built that stands for a zero-filled field.
extern const uint8_t* const SECTOR_ZEROS;

struct SectorHeader {
  uint8_t c, h, r, n;        // the ID; the data size is 128 << (n & 3)
  uint8_t id_crc[2];         // as on the track, high byte first
  uint8_t id_crc_state;      // see the CRC states
  uint8_t data_crc_state;
  uint8_t data_mark;         // parsed: 0xFB or 0xF8 (deleted); a built track always has 0xFB
  uint8_t data_crc[2];       // parsed: as on the track; build: used with CRC_STORED
  const uint8_t* data;       // build: the source (SECTOR_ZEROS, or null for no data field)
  int32_t id_pos;            // parsed: position of the c byte
  int32_t data_pos;          // parsed: first data byte, -1 when there is no data field
  uint32_t data_len;         // parsed: 128 << (n & 3) when there is a data field
};

// The length and place of one track in the disk storage; its marker bits follow its data.
struct TrackEntry {
  uint32_t offset;
  uint32_t length;  // 0: no track
};

// The view of one track of a drive. A write through `data`/`markers` must clear `parsed`.
struct TrackCache {
  bool valid;             // the fields below describe (cylinder, side, parse)
  uint8_t cylinder, side;
  bool parse;             // the load asked for the sector list
  uint32_t length;        // 0 with data null: no track under the head
  uint8_t* data;
  uint8_t* markers;
  uint32_t byte_time;     // t-states per byte
  bool parsed;            // the sector list below was built from the current bytes
  unsigned count;
  SectorHeader sectors[TRACK_MAX_SECTORS];
};

struct FloppyDrive {
  uint64_t motor_off;     // absolute t-state at which the motor stops; 0 = stopped
  uint8_t head;           // physical cylinder under the head, 0-86
  std::vector<uint8_t> storage;  // empty: no disk
  unsigned cylinders, sides;
  TrackEntry tracks[DISK_TRACKS];
  uint8_t changed;        // bit 0 a sector was written, bit 1 a track was written
  uint8_t format;         // FileType of the loaded image (SCL and Hobeta loads count as TRD)
  TrackCache cache;
  char file_name[4096];   // the image's path; "" when it has none (or it was too long)
  char comment[512];      // FDI/TD0/UDI comment text
};

enum : uint8_t { CHANGED_SECTOR = 1, CHANGED_TRACK = 2 };

extern FloppyDrive drives[4];

inline bool has_disk(const FloppyDrive& d) { return !d.storage.empty(); }
inline int drive_index(const FloppyDrive& d) { return int(&d - drives); }
inline uint32_t sector_size(uint8_t n) { return 128u << (n & 3); }

// CRC-CCITT (0x1021, MSB first) of `n` bytes continued from `crc`.
uint16_t crc_ccitt(uint16_t crc, const uint8_t* p, size_t n);

// Ejects the current disk and makes one of `cylinders` × `sides` tracks of `lengths[i]`
// bytes each (index cylinder × sides + side; null: all 6250), bytes and marker bits zero.
// 0 when the geometry does not fit the track table (cylinders 1-86, sides 1-2).
int create_disk(FloppyDrive& d, unsigned cylinders, unsigned sides, const uint32_t* lengths = nullptr);
// Releases the disk and clears the drive record (motor stopped, head at 0, no track).
void eject_disk(FloppyDrive& d);

// Brings a track into the drive's cache, with its sector list when `parse` is set. Beyond
// the disk's cylinders, on a missing side or an empty drive the cache holds no track.
void load_track(FloppyDrive& d, unsigned cylinder, unsigned side, bool parse);
// Forgets the cached track (head moved, drive selected, disk replaced).
inline void invalidate_track(FloppyDrive& d) {
  d.cache.valid = false;
  d.cache.byte_time = BYTE_TIME_NOMINAL;
}
// Rewrites the cached track from its sector headers (the normal layout, or the compact
// one when the estimate does not fit). 0 when the sectors do not fit the track even so
// (the track is left as it was).
int build_track(FloppyDrive& d);

// Track byte access at any position (taken modulo the track length, as the disk turns).
uint8_t track_byte(const TrackCache& t, uint32_t pos);
bool track_marked(const TrackCache& t, uint32_t pos);
void track_write(TrackCache& t, uint32_t pos, uint8_t value, bool marked);
// CRC of `n` track bytes from `pos`, wrapping around the track end.
uint16_t track_crc(const TrackCache& t, uint16_t crc, uint32_t pos, uint32_t n);

// The first header with sector number r whose c is the cached cylinder, or null.
const SectorHeader* find_sector(const TrackCache& t, uint8_t r);
// Copies a parsed sector's data field (data_len bytes) to `out`.
void read_sector_data(const TrackCache& t, const SectorHeader& s, uint8_t* out);
// For the first sector r (c = cached cylinder) with a data field: stores `source` over
// the data and rewrites the data CRC after it. Returns the data length, or 0.
uint32_t write_sector_data(FloppyDrive& d, uint8_t r, const uint8_t* source);

// The cylinders that hold something: all of them, less the trailing ones beyond 80 whose
// tracks carry nothing but zero-filled sectors (TR-DOS disks are made with 86 cylinders).
unsigned used_cylinders(FloppyDrive& d);

// t-states per byte for a track of `length` bytes (3500000 / (5 × length)).
inline uint32_t byte_time_of(uint32_t length) {
  return length ? 3500000u / (length * 5u) : BYTE_TIME_NOMINAL;
}
