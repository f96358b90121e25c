/*
 * Treats a raw-track disk as a TR-DOS volume of 256-byte logical sectors. Reads and writes go
 * through logical_sector, which loads the right track into the drive's cache. On top of that stand
 * formatting, the directory and the adding of files, which all rely on the system sector at
 * logical sector 8 for the file count, the free space and the next free position. A disk must have
 * that sector before a file can be added.
 */
#include "media/disk_trdos.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/config.h"

namespace {
// Physical order of the sector numbers on a track, one row per conf.il value. Successive numbers
// lie next to each other, two slots apart or three slots apart. Each row must hold every number
// from 1 to 16 once, or a sector would be missing from the track.
constexpr uint8_t interleave[3][TRDOS_SECTORS_PER_TRACK] = {
    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
    {1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 8, 16},
    {1, 12, 7, 2, 13, 8, 3, 14, 9, 4, 15, 10, 5, 16, 11, 6},
};

// The parsed sector that holds logical sector L, with its track loaded; null when absent.
const SectorHeader* logical_sector(FloppyDrive& d, unsigned logical) {
  // Logical sector 37 is cylinder 1, side 0, sector 6: 37 / 32 = 1, 37 / 16 = 2 is even, and 37 &
  // 15 = 5. The result points into d.cache, so it is good only until another track is loaded.
  load_track(d, logical / 32, (logical / 16) & 1, true);
  const SectorHeader* s = find_sector(d.cache, uint8_t((logical & 15) + 1));
  return s && s->data_pos >= 0 ? s : nullptr;
}

// TR-DOS system sector present: track 0 sector 9 with data, read into `sys`.
bool read_system_sector(FloppyDrive& d, uint8_t sys[TRDOS_SECTOR]) {
  return has_disk(d) && trdos_read_sector(d, 8, sys);
}
}  // namespace

int trdos_read_sector(FloppyDrive& d, unsigned logical, uint8_t out[TRDOS_SECTOR]) {
  const SectorHeader* s = logical_sector(d, logical);
  if (!s) return 0;
  uint8_t field[1024];
  read_sector_data(d.cache, *s, field);
  // Other sector sizes are allowed: a shorter one is padded with zeros and a longer one cut to 256
  // bytes. When the sector is absent, `out` is not touched.
  std::memset(out, 0, TRDOS_SECTOR);
  std::memcpy(out, field, std::min<uint32_t>(s->data_len, TRDOS_SECTOR));
  return 1;
}

int trdos_write_sector(FloppyDrive& d, unsigned logical, const uint8_t in[TRDOS_SECTOR]) {
  const SectorHeader* s = logical_sector(d, logical);
  if (!s) return 0;
  uint8_t field[1024];
  // The old contents are read first so that a sector longer than 256 bytes keeps its tail.
  read_sector_data(d.cache, *s, field);
  std::memcpy(field, in, std::min<uint32_t>(s->data_len, TRDOS_SECTOR));
  return write_sector_data(d, s->r, field) != 0;
}

void build_trdos_track(FloppyDrive& d, unsigned cylinder, unsigned side,
                       const uint8_t* const data[TRDOS_SECTORS_PER_TRACK]) {
  load_track(d, cylinder, side, false);
  TrackCache& t = d.cache;
  t.count = TRDOS_SECTORS_PER_TRACK;
  for (unsigned i = 0; i < TRDOS_SECTORS_PER_TRACK; i++) {
    SectorHeader& s = t.sectors[i];
    s = SectorHeader{};
    s.c = uint8_t(cylinder);
    s.h = 0;
    // The slot decides the position and the number decides the data. With conf.il at 1, slot 1
    // gets sector 9 and so data[8]. Values of 3 and above use the plain order.
    s.r = interleave[conf.il < 3 ? conf.il : 0][i];
    s.n = 1;
    s.data = data[s.r - 1];
  }
  build_track(d);  // 16 × 256 bytes always fit the normal layout
}

void format_trdos_disk(FloppyDrive& d) {
  create_disk(d, DISK_MAX_CYLINDERS, 2);
  const uint8_t* zeros[TRDOS_SECTORS_PER_TRACK];
  for (const uint8_t*& z : zeros) z = SECTOR_ZEROS;
  for (unsigned track = 0; track < DISK_TRACKS; track++) build_trdos_track(d, track / 2, track % 2, zeros);
}

void new_trdos_disk(FloppyDrive& d) {
  format_trdos_disk(d);
  uint8_t sys[TRDOS_SECTOR] = {};
  sys[SYS_FIRST_SECTOR] = 0;
  sys[SYS_FIRST_TRACK] = 1;
  sys[SYS_DISK_TYPE] = TRDOS_DS_80;
  // 160 tracks of 16 sectors less track 0 make 2544. The disk itself is formatted with more
  // cylinders, but TR-DOS is told of 80 only.
  sys[SYS_FREE] = 2544 & 0xFF;
  sys[SYS_FREE + 1] = 2544 >> 8;
  sys[SYS_ID] = TRDOS_ID;
  std::memset(sys + SYS_RESERVED, ' ', 9);
  std::memset(sys + SYS_LABEL, ' ', 8);
  trdos_write_sector(d, 8, sys);
}

int add_trdos_file(FloppyDrive& d, const uint8_t entry[14], const uint8_t* data, std::string& error) {
  uint8_t sys[TRDOS_SECTOR];
  if (!read_system_sector(d, sys)) {
    error = "the disk has no TR-DOS system sector";
    return 0;
  }
  unsigned files = sys[SYS_FILES];
  unsigned sectors = entry[13];
  unsigned free = sys[SYS_FREE] | sys[SYS_FREE + 1] << 8;
  unsigned first = sys[SYS_FIRST_SECTOR] + TRDOS_SECTORS_PER_TRACK * sys[SYS_FIRST_TRACK];
  uint8_t dir[TRDOS_SECTOR];
  if (files >= TRDOS_MAX_FILES) {
    error = "the TR-DOS directory is full";
    return 0;
  }
  if (!trdos_read_sector(d, files / 16, dir)) {
    error = "the TR-DOS directory sector is missing";
    return 0;
  }
  if (free < sectors) {
    error = "not enough free sectors on the disk (" + std::to_string(free) + " free, " +
            std::to_string(sectors) + " needed)";
    return 0;
  }
  // Every target sector is looked up before the first write, so a disk with a damaged or missing
  // track is refused while its directory is still intact.
  for (unsigned k = 0; k < sectors; k++) {
    if (!logical_sector(d, first + k)) {
      error = "the disk has no sector for logical sector " + std::to_string(first + k);
      return 0;
    }
  }
  // With 20 files present the new entry goes to directory sector 20 / 16 = 1, at offset 320 % 256
  // = 64. Names are not compared, so a second file of the same name is added as well.
  uint8_t* e = dir + (files * 16) % TRDOS_SECTOR;
  std::memcpy(e, entry, 14);
  e[14] = sys[SYS_FIRST_SECTOR];
  e[15] = sys[SYS_FIRST_TRACK];
  trdos_write_sector(d, files / 16, dir);
  // From sector 5 of track 1, `first` is 21; a file of 30 sectors moves the next free position to
  // 51, which is sector 3 of track 3.
  unsigned next = first + sectors;
  sys[SYS_FILES] = uint8_t(files + 1);
  sys[SYS_FREE] = uint8_t(free - sectors);
  sys[SYS_FREE + 1] = uint8_t((free - sectors) >> 8);
  sys[SYS_FIRST_SECTOR] = uint8_t(next % TRDOS_SECTORS_PER_TRACK);
  sys[SYS_FIRST_TRACK] = uint8_t(next / TRDOS_SECTORS_PER_TRACK);
  trdos_write_sector(d, 8, sys);
  for (unsigned k = 0; k < sectors; k++) trdos_write_sector(d, first + k, data + k * TRDOS_SECTOR);
  return 1;
}

std::vector<TrdosEntry> directory_entries(const uint8_t* block, size_t size) {
  std::vector<TrdosEntry> files;
  for (size_t at = 0; at + 16 <= size && files.size() < TRDOS_MAX_FILES; at += 16) {
    // A zero first byte ends the directory. Erased entries start with 1 and are therefore
    // included; callers filter them.
    if (block[at] == 0) break;
    TrdosEntry e;
    std::memcpy(e.bytes, block + at, 16);
    files.push_back(e);
  }
  return files;
}

int trdos_catalogue(FloppyDrive& d, std::vector<TrdosEntry>& files) {
  uint8_t dir[TRDOS_DIRECTORY_BYTES];
  if (!has_disk(d)) return 0;
  for (unsigned k = 0; k < 8; k++)
    if (!trdos_read_sector(d, k, dir + k * TRDOS_SECTOR)) return 0;
  files = directory_entries(dir, sizeof dir);
  return 1;
}

std::vector<TrdosEntry> scl_entries(const uint8_t* file, size_t size) {
  std::vector<TrdosEntry> files;
  if (size < 9 || std::memcmp(file, "SINCLAIR", 8) != 0) return files;
  // SCL entries carry no position, so one is worked out as if the files lay back to back from
  // track 1, as they do on a newly made disk.
  unsigned next = TRDOS_SECTORS_PER_TRACK;
  for (unsigned i = 0; i < file[8] && i < TRDOS_MAX_FILES && 9 + 14 * (i + 1) <= size; i++) {
    TrdosEntry e{};
    std::memcpy(e.bytes, file + 9 + 14 * i, 14);
    e.bytes[14] = uint8_t(next % TRDOS_SECTORS_PER_TRACK);
    e.bytes[15] = uint8_t(next / TRDOS_SECTORS_PER_TRACK);
    next += e.sectors();
    files.push_back(e);
  }
  return files;
}

int add_boot_file(FloppyDrive& d, const char* path, std::string& error) {
  uint8_t sys[TRDOS_SECTOR];
  if (!read_system_sector(d, sys)) return 0;
  const SectorHeader* s = logical_sector(d, 8);
  // Only a plain TR-DOS disk qualifies. These refusals return 0 with `error` untouched, which sets
  // them apart from a boot file that cannot be used. `s` cannot be null, as the system sector has
  // just been read.
  if (s->n != 1 || sys[0] != 0 || sys[SYS_ID] != TRDOS_ID) return 0;
  bool blanks = true, zeros = true;
  for (unsigned k = 0; k < 9; k++) {
    blanks = blanks && sys[SYS_RESERVED + k] == ' ';
    zeros = zeros && sys[SYS_RESERVED + k] == 0;
  }
  if (!blanks && !zeros) return 0;
  if (sys[SYS_DISK_TYPE] < 0x16 || sys[SYS_DISK_TYPE] > 0x19) return 0;
  uint8_t dir[TRDOS_DIRECTORY_BYTES];
  for (unsigned k = 0; k < 8; k++)
    if (!trdos_read_sector(d, k, dir + k * TRDOS_SECTOR)) return 0;
  // All 128 slots are compared, even those after the end of the directory. An erased boot file
  // does not match, because its first character has been replaced.
  for (unsigned at = 0; at < sizeof dir; at += 16)
    if (std::memcmp(dir + at, "boot    B", 9) == 0) return 0;

  FILE* f = fopen(path, "rb");
  if (!f) {
    error = std::string("cannot open the boot file ") + path;
    return 0;
  }
  // Room for the largest Hobeta file: the header and 255 sectors, plus one byte.
  std::vector<uint8_t> file(17 + 255 * TRDOS_SECTOR + 1);
  size_t size = fread(file.data(), 1, file.size(), f);
  fclose(f);
  if (size < 17 || file[14] == 0 || size < 17 + size_t(file[14]) * TRDOS_SECTOR) {
    error = std::string("the boot file is not a Hobeta file: ") + path;
    return 0;
  }
  // Moves the sector count to where a directory entry has it, so the header can be passed as the
  // entry.
  file[13] = file[14];
  return add_trdos_file(d, file.data(), file.data() + 17, error);
}
