// TR-DOS sector and file images: TRD (the logical sectors in order), SCL (a catalogue and
// the files back to back) and Hobeta (one file with a 17-byte header).
#include <cstring>

#include "core/byte_order.h"
#include "media/disk_image.h"
#include "media/disk_trdos.h"

namespace {
// Moves TR-DOS disks between flat files and raw tracks. TRD maps sectors by position alone and
// never looks at the directory, while SCL and Hobeta go file by file through add_trdos_file, which
// assigns the places on the disk. The readers check sizes before they touch the drive, but adding
// a file can still fail later. All of them mark the result as a TRD disk, as it no longer matches
// the file it was read from sector for sector or holds more than that file.
constexpr unsigned TRACK_BYTES = TRDOS_SECTORS_PER_TRACK * TRDOS_SECTOR;
constexpr unsigned TRD_TRACKS_NORMAL = 160;  // 80 cylinders, two sides
constexpr unsigned DISK_SECTORS = DISK_TRACKS * TRDOS_SECTORS_PER_TRACK;

// Whether any byte of a track's TR-DOS sectors is not zero.
bool track_holds_data(FloppyDrive& d, unsigned track) {
  uint8_t sector[TRDOS_SECTOR];
  for (unsigned k = 0; k < TRDOS_SECTORS_PER_TRACK; k++) {
    // A sector that cannot be read counts as empty, so it never makes the written image longer.
    if (!trdos_read_sector(d, track * TRDOS_SECTORS_PER_TRACK + k, sector)) continue;
    for (uint8_t b : sector)
      if (b) return true;
  }
  return false;
}
}  // namespace

int read_trd(FloppyDrive& d, const uint8_t* data, size_t size, std::string& message) {
  if (size == 0) {
    message = "empty TRD image";
    return 0;
  }
  if (size > size_t(DISK_TRACKS) * TRACK_BYTES) {
    message = "TRD image of " + std::to_string(size) + " bytes holds more than 86 cylinders";
    return 0;
  }
  create_disk(d, DISK_MAX_CYLINDERS, 2);
  // One buffer is enough, since only one sector can straddle the end of the file. With 1000 bytes
  // it is the fourth: it starts at 768, takes 232 bytes and keeps 24 zeros.
  uint8_t last[TRDOS_SECTOR] = {};
  for (unsigned track = 0; track < DISK_TRACKS; track++) {
    const uint8_t* sectors[TRDOS_SECTORS_PER_TRACK];
    for (unsigned k = 0; k < TRDOS_SECTORS_PER_TRACK; k++) {
      size_t at = (size_t(track) * TRDOS_SECTORS_PER_TRACK + k) * TRDOS_SECTOR;
      if (at + TRDOS_SECTOR <= size) {
        sectors[k] = data + at;
      } else if (at < size) {  // a short last sector is padded with zeros
        std::memcpy(last, data + at, size - at);
        sectors[k] = last;
      } else {
        sectors[k] = SECTOR_ZEROS;
      }
    }
    build_trdos_track(d, track / 2, track % 2, sectors);
  }
  d.format = FT_TRD;
  return 1;
}

// 80 cylinders, or every track up to the last one beyond them that holds data.
int write_trd(FloppyDrive& d, std::vector<uint8_t>& out, std::string&) {
  unsigned tracks = TRD_TRACKS_NORMAL;
  // The last hit wins, so empty tracks in between are kept: data on track 163 alone gives 164
  // tracks.
  for (unsigned track = TRD_TRACKS_NORMAL; track < d.cylinders * 2; track++)
    if (track_holds_data(d, track)) tracks = track + 1;
  out.assign(size_t(tracks) * TRACK_BYTES, 0);
  for (unsigned l = 0; l < tracks * TRDOS_SECTORS_PER_TRACK; l++)
    trdos_read_sector(d, l, out.data() + size_t(l) * TRDOS_SECTOR);  // a missing sector stays zero
  return 1;
}

int read_scl(FloppyDrive& d, const uint8_t* data, size_t size, std::string& message) {
  if (size < 9 || std::memcmp(data, "SINCLAIR", 8) != 0) {
    message = "not an SCL image";
    return 0;
  }
  unsigned files = data[8];
  // Nine header bytes, then 14 per file, the last of which is its sector count. Two files of 10
  // and 5 sectors put the data at 37 and the end at 37 + 15 × 256 = 3877.
  size_t end = 9 + 14 * size_t(files);
  if (files > TRDOS_MAX_FILES) {
    message = "SCL image lists " + std::to_string(files) + " files; a TR-DOS disk holds 128";
    return 0;
  }
  if (end > size) {
    message = "SCL image truncated in its catalogue";
    return 0;
  }
  unsigned sectors = 0;
  for (unsigned i = 0; i < files; i++) sectors += data[9 + 14 * i + 13];
  size_t data_start = end;
  end += size_t(sectors) * TRDOS_SECTOR;
  if (end > size) {
    message = "SCL image truncated: " + std::to_string(end) + " bytes expected, " +
              std::to_string(size) + " present";
    return 0;
  }
  // Track 0 holds the directory and the system sector, so its 16 sectors are not available to
  // files.
  if (sectors > DISK_SECTORS - TRDOS_SECTORS_PER_TRACK) {
    message = "SCL files need " + std::to_string(sectors) + " sectors; a disk holds " +
              std::to_string(DISK_SECTORS - TRDOS_SECTORS_PER_TRACK);
    return 0;
  }
  new_trdos_disk(d);
  // A new disk declares 2544 free sectors, and add_trdos_file refuses anything beyond the declared
  // number. For 2600 sectors the count is raised to 2600 and reaches 0 with the last file.
  if (sectors >= 2545) {  // room on the cylinders beyond 80
    uint8_t sys[TRDOS_SECTOR];
    trdos_read_sector(d, 8, sys);
    put16(sys + SYS_FREE, sectors);
    trdos_write_sector(d, 8, sys);
  }
  const uint8_t* file = data + data_start;
  for (unsigned i = 0; i < files; i++) {
    const uint8_t* entry = data + 9 + 14 * i;
    if (!add_trdos_file(d, entry, file, message)) return 0;
    file += size_t(entry[13]) * TRDOS_SECTOR;
  }
  // The checksum is optional. It is the sum of all bytes before it, and a mismatch leaves only a
  // warning while the image still loads.
  if (size >= end + 4) {
    uint32_t sum = 0;
    for (size_t k = 0; k < end; k++) sum += data[k];
    if (sum != rd32(data + end)) message = "SCL checksum does not match (image loaded)";
  }
  d.format = FT_TRD;
  return 1;
}

// The catalogue's files (erased ones left out) with their sectors, and the byte sum.
int write_scl(FloppyDrive& d, std::vector<uint8_t>& out, std::string& message) {
  std::vector<TrdosEntry> files;
  if (!trdos_catalogue(d, files)) {
    message = "the disk has no TR-DOS directory";
    return 0;
  }
  // This must come before the count is stored, so that the count, the entries and the data agree.
  std::erase_if(files, [](const TrdosEntry& e) { return e.bytes[0] == 1; });
  out.assign(9, 0);
  std::memcpy(out.data(), "SINCLAIR", 8);
  out[8] = uint8_t(files.size());
  // Only 14 of the 16 directory bytes are stored. The start sector and track are dropped, as the
  // reader places the files anew; the data must therefore follow in the same order as the entries.
  for (const TrdosEntry& e : files) out.insert(out.end(), e.bytes, e.bytes + 14);
  for (const TrdosEntry& e : files) {
    for (unsigned k = 0; k < e.sectors(); k++) {
      uint8_t sector[TRDOS_SECTOR];
      if (!trdos_read_sector(d, e.first_logical() + k, sector)) {
        message = "a sector of file " + std::string(reinterpret_cast<const char*>(e.bytes), 8) +
                  " is missing on the disk";
        return 0;
      }
      out.insert(out.end(), sector, sector + TRDOS_SECTOR);
    }
  }
  uint32_t sum = 0;
  for (uint8_t b : out) sum += b;
  uint8_t tail[4];
  put32(tail, sum);
  out.insert(out.end(), tail, tail + 4);
  return 1;
}

int read_hobeta(FloppyDrive& d, const uint8_t* data, size_t size, std::string& message) {
  if (size < 17) {
    message = "Hobeta file shorter than its header";
    return 0;
  }
  // Byte 14 is the sector count: 3 sectors need 17 + 768 = 785 bytes. Longer files are accepted
  // and the excess is ignored.
  size_t need = 17 + size_t(data[14]) * TRDOS_SECTOR;
  if (size < need) {
    message = "Hobeta file truncated: " + std::to_string(need) + " bytes expected, " +
              std::to_string(size) + " present";
    return 0;
  }
  if (!has_disk(d)) new_trdos_disk(d);
  uint8_t entry[14];
  std::memcpy(entry, data, 13);
  // Header byte 13 is skipped: a directory entry has its sector count there, while the Hobeta
  // header has it one byte later.
  entry[13] = data[14];
  if (!add_trdos_file(d, entry, data + 17, message)) return 0;
  d.format = FT_TRD;
  return 1;
}
