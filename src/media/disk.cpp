/*
 * Holds the four drives' disks as raw track bytes plus one marker bit per byte, and turns them
 * into sector lists and back. create_disk lays the tracks out in one storage vector; load_track
 * points the drive's single cache at one of them, and parse_track lists its sectors. Image readers
 * go the other way: they load a track, fill the cached headers and call build_track. The cache
 * points into the storage, so whatever replaces the storage must also invalidate the cache. The
 * last part saves and restores all four drives as one block of machine state.
 */
#include "media/disk.h"

#include <algorithm>
#include <cstring>

#include "core/state.h"

FloppyDrive drives[4];

static const uint8_t zero_byte = 0;
// Recognised by its address: there is a single zero byte behind it, so code that copies sector
// data must test for this pointer first, as build_track does, and not read a sector's length from
// it.
const uint8_t* const SECTOR_ZEROS = &zero_byte;

namespace {
struct CrcTable {
  uint16_t entry[256];
  constexpr CrcTable() : entry() {
    for (unsigned b = 0; b < 256; b++) {
      uint16_t crc = uint16_t(b << 8);
      for (int k = 0; k < 8; k++) crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
      entry[b] = crc;
    }
  }
};
constexpr CrcTable crc_table;
}  // namespace

// Takes a byte per step: the high byte of the running CRC, XORed with the next input byte, selects
// the table entry. The result can be passed in again as `crc`, so a field may be summed in pieces.
uint16_t crc_ccitt(uint16_t crc, const uint8_t* p, size_t n) {
  while (n--) crc = uint16_t(crc << 8 ^ crc_table.entry[(crc >> 8) ^ *p++]);
  return crc;
}

// Data bytes plus marker bits rounded up to whole bytes: a 6250-byte track takes 6250 + 782 = 7032
// bytes of storage.
static uint32_t slot_size(uint32_t length) { return length + (length + 7) / 8; }

int create_disk(FloppyDrive& d, unsigned cylinders, unsigned sides, const uint32_t* lengths) {
  // The geometry is tested before the eject, so a refused call leaves the drive's present disk
  // alone.
  if (cylinders < 1 || cylinders > DISK_MAX_CYLINDERS || sides < 1 || sides > 2) return 0;
  eject_disk(d);
  size_t total = 0;
  for (unsigned i = 0; i < cylinders * sides; i++) {
    uint32_t length = lengths ? std::min(lengths[i], TRACK_MAX_LENGTH) : TRACK_NOMINAL;
    // The table keeps two entries per cylinder even for one-sided disks, while `lengths` is
    // packed. With one side, i = 5 goes to entry 10; with two sides it goes to entry 5 (cylinder
    // 2, side 1).
    TrackEntry& e = d.tracks[(i / sides) * 2 + i % sides];
    e.offset = uint32_t(total);
    e.length = length;
    total += slot_size(length);
  }
  // At least one block: a disk of empty tracks is still a disk in the drive.
  d.storage.assign(std::max<size_t>((total + 4095) & ~size_t(4095), 4096), 0);
  d.cylinders = cylinders;
  d.sides = sides;
  return 1;
}

void eject_disk(FloppyDrive& d) {
  d.motor_off = 0;
  d.head = 0;
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<uint8_t>().swap(d.storage);
  d.cylinders = d.sides = 0;
  std::memset(d.tracks, 0, sizeof d.tracks);
  d.changed = 0;
  d.format = 0;
  d.file_name[0] = 0;
  d.comment[0] = 0;
  d.cache.count = 0;
  invalidate_track(d);
}

// The cache must hold a track here and in the other position-based helpers: a length of 0 would
// divide by zero.
uint8_t track_byte(const TrackCache& t, uint32_t pos) { return t.data[pos % t.length]; }

bool track_marked(const TrackCache& t, uint32_t pos) {
  pos %= t.length;
  return (t.markers[pos / 8] >> (pos & 7)) & 1;
}

void track_write(TrackCache& t, uint32_t pos, uint8_t value, bool marked) {
  pos %= t.length;
  t.data[pos] = value;
  uint8_t bit = uint8_t(1 << (pos & 7));
  if (marked) t.markers[pos / 8] |= bit;
  else t.markers[pos / 8] &= uint8_t(~bit);
  // The sector list may no longer match the bytes, so the next load_track with `parse` set scans
  // the track again, even when it is already cached.
  t.parsed = false;
}

uint16_t track_crc(const TrackCache& t, uint16_t crc, uint32_t pos, uint32_t n) {
  pos %= t.length;
  while (n) {
    // Sums up to the track end, then goes on from position 0. On a 6250-byte track, 5 bytes from
    // 6248 are taken as a run of 2 and a run of 3.
    uint32_t run = std::min(n, t.length - pos);
    crc = crc_ccitt(crc, t.data + pos, run);
    n -= run;
    pos = 0;
  }
  return crc;
}

// The ID address marks (a marked A1 followed by FE) and the data field each one has.
static void parse_track(TrackCache& t) {
  t.count = 0;
  t.parsed = true;
  // The length is unsigned, so `t.length - 8` would wrap to a huge bound on a shorter track. The
  // same bound keeps the reads up to b[i + 7] inside the track.
  if (t.length <= 8) return;
  const uint8_t* b = t.data;
  for (uint32_t i = 0; i < t.length - 8; i++) {
    if (b[i] != 0xA1 || b[i + 1] != 0xFE || !track_marked(t, i)) continue;
    if (t.count == TRACK_MAX_SECTORS) return;  // the first 256 IDs are kept
    SectorHeader& s = t.sectors[t.count++];
    s = SectorHeader{};
    s.id_pos = int32_t(i + 2);
    s.c = b[i + 2], s.h = b[i + 3], s.r = b[i + 4], s.n = b[i + 5];
    s.id_crc[0] = b[i + 6], s.id_crc[1] = b[i + 7];
    // The ID CRC covers FE and the four ID bytes; the starting value already accounts for the
    // three A1 sync bytes.
    uint16_t crc = crc_ccitt(CRC_AFTER_SYNC, b + i + 1, 5);
    s.id_crc_state = crc == (b[i + 6] << 8 | b[i + 7]) ? CRC_OK : CRC_WRONG;
    s.data_pos = -1;
    // The data mark must begin within 43 bytes after the ID CRC. In the normal layout of
    // build_track, 22 gap bytes and 12 zeros put the last A1 at i + 44, inside the limit of i +
    // 51.
    uint32_t end = std::min(t.length - 8, i + 51);
    for (uint32_t j = i + 8; j < end; j++) {
      // Of a run of sync bytes, just the last one passes, since the others are followed by another
      // marked byte.
      if (b[j] != 0xA1 || !track_marked(t, j) || track_marked(t, j + 1)) continue;
      uint8_t mark = b[j + 1];
      if (mark == 0xF8 || mark == 0xFB) {
        s.data_mark = mark;
        s.data_pos = int32_t(j + 2);
        s.data_len = sector_size(s.n);
        // A data field may run past the end of the track, so its CRC bytes and its contents are
        // read through the wrapping helpers.
        uint32_t after = j + 2 + s.data_len;
        s.data_crc[0] = track_byte(t, after);
        s.data_crc[1] = track_byte(t, after + 1);
        uint16_t dcrc = track_crc(t, CRC_AFTER_SYNC, j + 1, s.data_len + 1);
        s.data_crc_state = dcrc == (s.data_crc[0] << 8 | s.data_crc[1]) ? CRC_OK : CRC_WRONG;
      }
      // The first sync run after the ID settles the matter. If it introduces something other than
      // F8 or FB, such as the next ID, the sector keeps data_pos -1.
      break;
    }
  }
}

void load_track(FloppyDrive& d, unsigned cylinder, unsigned side, bool parse) {
  TrackCache& t = d.cache;
  // The `parse` flag is part of the match: asking for the same track with the other setting
  // reloads it and resets the sector count.
  if (t.valid && t.cylinder == cylinder && t.side == side && t.parse == parse) {
    if (parse && !t.parsed && t.data) parse_track(t);
    return;
  }
  t.valid = true;
  t.cylinder = uint8_t(cylinder);
  t.side = uint8_t(side);
  t.parse = parse;
  t.count = 0;
  t.parsed = false;
  t.length = 0;
  // Cleared first, so that a missing disk, cylinder, side or zero-length track leaves a valid
  // cache entry with null data. Callers test `data` or `length`.
  t.data = t.markers = nullptr;
  if (has_disk(d) && cylinder < d.cylinders && side < d.sides) {
    const TrackEntry& e = d.tracks[cylinder * 2 + side];
    if (e.length) {
      t.length = e.length;
      t.data = d.storage.data() + e.offset;
      t.markers = t.data + e.length;
    }
  }
  t.byte_time = byte_time_of(t.length);
  if (parse && t.data) parse_track(t);
}

namespace {
struct Layout {
  uint32_t index_gap, zeros, syncs, id_gap, data_gap;
};
constexpr Layout normal_layout = {80, 12, 3, 40, 22};
constexpr Layout compact_layout = {1, 1, 1, 1, 1};

// Bytes and their markers for a track being built; what runs past the end is counted.
struct TrackWriter {
  uint8_t* bytes;
  uint8_t* marks;
  uint32_t capacity;
  uint32_t size = 0;
  // `size` keeps growing past `capacity` while the bytes are dropped, which lets build_track see
  // an overflow after the fact without checking each write.
  void put(uint8_t value, uint32_t count = 1, bool marked = false) {
    for (uint32_t k = 0; k < count; k++, size++) {
      if (size >= capacity) continue;
      bytes[size] = value;
      marks[size] = marked;
    }
  }
  void put_crc(uint16_t computed, uint8_t state, const uint8_t stored[2]) {
    // CRC_STORED has the same value as CRC_OK, and CRC_COMPUTE the same as CRC_WRONG, so headers
    // that came from parsing mean something else here. Set the states anew before building.
    if (state == CRC_STORED) {
      put(stored[0]), put(stored[1]);
      return;
    }
    if (state == CRC_INVERT) computed = uint16_t(~computed);
    put(uint8_t(computed >> 8)), put(uint8_t(computed));
  }
};
}  // namespace

int build_track(FloppyDrive& d) {
  TrackCache& t = d.cache;
  if (!t.data) return 0;
  // These constants are the overhead of the normal layout: 80 + 12 + 3 + 1 = 96 before the first
  // sector, then 62 for an ID and 40 around its data, 102 together. Ten 512-byte sectors give 96 +
  // 10 × 614 = 6236 and stay normal; eleven give 6850 and use the compact layout, where they need
  // 4 + 11 × 528 = 5812 bytes.
  uint32_t estimate = 96;
  for (unsigned i = 0; i < t.count; i++)
    estimate += 102 + (t.sectors[i].data ? sector_size(t.sectors[i].n) : 0);
  const Layout& l = estimate < TRACK_NOMINAL ? normal_layout : compact_layout;

  // Everything is assembled in scratch buffers, because the real track may be touched only once
  // the size is known to fit.
  std::vector<uint8_t> bytes(t.length), marks(t.length);
  TrackWriter w{bytes.data(), marks.data(), t.length};
  w.put(0x4E, l.index_gap);
  w.put(0x00, l.zeros);
  w.put(0xC2, l.syncs, true);
  w.put(0xFC);
  for (unsigned i = 0; i < t.count; i++) {
    const SectorHeader& s = t.sectors[i];
    w.put(0x4E, l.id_gap);
    w.put(0x00, l.zeros);
    w.put(0xA1, l.syncs, true);
    const uint8_t id[5] = {0xFE, s.c, s.h, s.r, s.n};
    for (uint8_t b : id) w.put(b);
    w.put_crc(crc_ccitt(CRC_AFTER_SYNC, id, 5), s.id_crc_state, s.id_crc);
    // An ID without a data field: the next sector's gap follows its CRC directly.
    if (!s.data) continue;
    w.put(0x4E, l.data_gap);
    w.put(0x00, l.zeros);
    w.put(0xA1, l.syncs, true);
    const uint8_t mark = 0xFB;
    w.put(mark);
    uint32_t size = sector_size(s.n);
    uint16_t crc = crc_ccitt(CRC_AFTER_SYNC, &mark, 1);
    if (s.data == SECTOR_ZEROS) {
      w.put(0, size);
      // Fed one byte at a time, as there is no zero buffer of sector size to hand to crc_ccitt.
      for (uint32_t k = 0; k < size; k++) crc = crc_ccitt(crc, &zero_byte, 1);
    } else {
      for (uint32_t k = 0; k < size; k++) w.put(s.data[k]);
      crc = crc_ccitt(crc, s.data, size);
    }
    w.put_crc(crc, s.data_crc_state, s.data_crc);
  }
  if (w.size > t.length) return 0;
  // The loop below can only set marker bits, so the old ones have to go first. The rest of the
  // track becomes 4E gap bytes.
  std::memset(t.markers, 0, (t.length + 7) / 8);
  std::memcpy(t.data, bytes.data(), w.size);
  std::memset(t.data + w.size, 0x4E, t.length - w.size);
  for (uint32_t k = 0; k < w.size; k++)
    if (marks[k]) t.markers[k / 8] |= uint8_t(1 << (k & 7));
  t.parsed = false;
  return 1;
}

const SectorHeader* find_sector(const TrackCache& t, uint8_t r) {
  for (unsigned i = 0; i < t.count; i++) {
    if (t.sectors[i].r != r) continue;
    return t.sectors[i].c == t.cylinder ? &t.sectors[i] : nullptr;
  }
  return nullptr;
}

void read_sector_data(const TrackCache& t, const SectorHeader& s, uint8_t* out) {
  for (uint32_t k = 0; k < s.data_len; k++) out[k] = track_byte(t, uint32_t(s.data_pos) + k);
}

uint32_t write_sector_data(FloppyDrive& d, uint8_t r, const uint8_t* source) {
  TrackCache& t = d.cache;
  const SectorHeader* s = nullptr;
  for (unsigned i = 0; i < t.count && !s; i++)
    if (t.sectors[i].r == r && t.sectors[i].c == t.cylinder && t.sectors[i].data_pos >= 0)
      s = &t.sectors[i];
  if (!s) return 0;
  // The header still describes the old data while the bytes change; position and length are all
  // that is needed from it.
  uint32_t pos = uint32_t(s->data_pos), len = s->data_len;
  for (uint32_t k = 0; k < len; k++) track_write(t, pos + k, source[k], false);
  // Starts one byte before the data to include the mark, F8 or FB, which is left as it is.
  uint16_t crc = track_crc(t, CRC_AFTER_SYNC, pos - 1, len + 1);
  track_write(t, pos + len, uint8_t(crc >> 8), false);
  track_write(t, pos + len + 1, uint8_t(crc), false);  // the next load re-parses
  return len;
}

// Whether a track holds anything but sectors of zeros (raw bytes outside sectors aside).
static bool track_in_use(FloppyDrive& d, unsigned cylinder, unsigned side) {
  load_track(d, cylinder, side, true);
  const TrackCache& t = d.cache;
  for (unsigned i = 0; i < t.count; i++) {
    const SectorHeader& s = t.sectors[i];
    // A sector without data or with a CRC error counts as content, since dropping its track would
    // lose that trait.
    if (s.data_pos < 0 || s.data_crc_state != CRC_OK) return true;
    for (uint32_t k = 0; k < s.data_len; k++)
      if (track_byte(t, uint32_t(s.data_pos) + k)) return true;
  }
  return false;
}

// Works backwards from the last cylinder and stops at the first one in use, or at 80. An
// 86-cylinder disk with data on cylinder 82 gives 83. The scan moves the drive's cache to the
// tracks it examines.
unsigned used_cylinders(FloppyDrive& d) {
  unsigned cylinders = d.cylinders;
  while (cylinders > 80) {
    bool used = false;
    for (unsigned side = 0; side < d.sides && !used; side++) used = track_in_use(d, cylinders - 1, side);
    if (used) break;
    cylinders--;
  }
  return cylinders;
}

// ---- the disks as a machine-state section ----

namespace {
// One drive in a saved state, followed by its storage.
struct SavedDrive {
  uint64_t motor_off, storage_size;
  uint32_t head, cylinders, sides, changed, format;
  TrackEntry tracks[DISK_TRACKS];
  char file_name[sizeof FloppyDrive::file_name], comment[sizeof FloppyDrive::comment];
};

void save_drives(StateBytes& out) {
  for (const FloppyDrive& d : drives) {
    SavedDrive s;
    // Clears the padding and the unused fields as well, so no indeterminate bytes reach the saved
    // state.
    std::memset(&s, 0, sizeof s);
    s.motor_off = d.motor_off, s.storage_size = d.storage.size();
    s.head = d.head, s.cylinders = d.cylinders, s.sides = d.sides, s.changed = d.changed, s.format = d.format;
    std::memcpy(s.tracks, d.tracks, sizeof s.tracks);
    std::memcpy(s.file_name, d.file_name, sizeof s.file_name);
    std::memcpy(s.comment, d.comment, sizeof s.comment);
    state_put(out, s);
    state_put(out, d.storage.data(), d.storage.size());
  }
}

// Whether a saved drive describes a disk the model can hold: the geometry of create_disk,
// every track inside the storage.
bool fits(const SavedDrive& s) {
  if (s.head > DISK_MAX_CYLINDERS || s.changed > 3) return false;
  if (!s.storage_size) return s.cylinders == 0 && s.sides == 0;
  if (s.cylinders < 1 || s.cylinders > DISK_MAX_CYLINDERS || s.sides < 1 || s.sides > 2) return false;
  for (unsigned i = 0; i < DISK_TRACKS; i++) {
    const TrackEntry& e = s.tracks[i];
    bool used = i / 2 < s.cylinders && i % 2 < s.sides;
    // Entries outside the geometry must have length 0, as create_disk leaves them.
    if (!used && e.length) return false;
    // The offset is compared first; otherwise the unsigned subtraction after it could wrap and let
    // a track beyond the storage pass.
    if (e.length > TRACK_MAX_LENGTH || e.offset > s.storage_size ||
        s.storage_size - e.offset < e.length + (e.length + 7) / 8)
      return false;
  }
  return s.file_name[sizeof s.file_name - 1] == 0 && s.comment[sizeof s.comment - 1] == 0;
}

// Works in two passes: all four drives are read and checked before the first one is changed, so a
// bad block returns 0 with the current disks intact. The storage pointers refer to `data`, which
// has to stay in place until the second pass has copied from it.
int restore_drives(const uint8_t* data, size_t size) {
  SavedDrive saved[4];
  const uint8_t* storage[4];
  StateReader in{data, size};
  for (unsigned k = 0; k < 4; k++) {
    if (!in.get(saved[k]) || !fits(saved[k]) || in.left < saved[k].storage_size) return 0;
    storage[k] = in.at;
    in.at += saved[k].storage_size;
    in.left -= saved[k].storage_size;
  }
  // Bytes left over after the fourth drive mean the block is not what save_drives wrote.
  if (in.left) return 0;
  for (unsigned k = 0; k < 4; k++) {
    FloppyDrive& d = drives[k];
    const SavedDrive& s = saved[k];
    d.storage.assign(storage[k], storage[k] + s.storage_size);
    d.motor_off = s.motor_off;
    d.head = uint8_t(s.head), d.cylinders = s.cylinders, d.sides = s.sides;
    d.changed = uint8_t(s.changed), d.format = uint8_t(s.format);
    std::memcpy(d.tracks, s.tracks, sizeof d.tracks);
    std::memcpy(d.file_name, s.file_name, sizeof d.file_name);
    std::memcpy(d.comment, s.comment, sizeof d.comment);
    // Assigning the storage may have moved it, which would leave the cached track pointers
    // dangling.
    invalidate_track(d);
  }
  return 1;
}
}  // namespace

// A machine reset leaves the disks in their drives.
static StateRegistration disks_state({.name = "disks", .save = save_drives, .restore = restore_drives});
