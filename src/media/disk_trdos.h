// The TR-DOS disk layout: 16 sectors of 256 bytes per track, the directory in sectors 1-8
// of track 0 and the system sector 9; new disks, files added to them, the catalogue.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "media/disk.h"

constexpr unsigned TRDOS_SECTOR = 256;
constexpr unsigned TRDOS_SECTORS_PER_TRACK = 16;
constexpr unsigned TRDOS_MAX_FILES = 128;
constexpr unsigned TRDOS_DIRECTORY_BYTES = 8 * TRDOS_SECTOR;

// Fields of the system sector (track 0, sector 9).
enum : unsigned {
  SYS_FIRST_SECTOR = 0xE1, SYS_FIRST_TRACK = 0xE2, SYS_DISK_TYPE = 0xE3, SYS_FILES = 0xE4,
  SYS_FREE = 0xE5, SYS_ID = 0xE7, SYS_RESERVED = 0xEA, SYS_LABEL = 0xF5,
};
constexpr uint8_t TRDOS_ID = 0x10;
constexpr uint8_t TRDOS_DS_80 = 0x16;  // disk type: 80 cylinders, two sides

// Directory entry: 0-7 name, 8 type, 9-10 start, 11-12 length, 13 sectors, 14 first
// sector, 15 first track. An SCL or Hobeta entry is its first 14 bytes.
struct TrdosEntry {
  uint8_t bytes[16];
  uint16_t start() const { return uint16_t(bytes[9] | bytes[10] << 8); }
  uint16_t length() const { return uint16_t(bytes[11] | bytes[12] << 8); }
  uint8_t sectors() const { return bytes[13]; }
  unsigned first_logical() const { return bytes[14] + TRDOS_SECTORS_PER_TRACK * bytes[15]; }
};

// Logical sector L: cylinder L / 32, side (L / 16) & 1, sector (L & 15) + 1; the first
// 256 bytes of its data. 0 when the sector (with c = its cylinder) has no data field.
int trdos_read_sector(FloppyDrive& d, unsigned logical, uint8_t out[TRDOS_SECTOR]);
int trdos_write_sector(FloppyDrive& d, unsigned logical, const uint8_t in[TRDOS_SECTOR]);

// Builds one TR-DOS track in the interleave of [Beta128] IL: sector r gets data[r - 1]
// (SECTOR_ZEROS for an empty one). The track must exist.
void build_trdos_track(FloppyDrive& d, unsigned cylinder, unsigned side,
                       const uint8_t* const data[TRDOS_SECTORS_PER_TRACK]);
// 86 cylinders, two sides, every sector zero.
void format_trdos_disk(FloppyDrive& d);
// The formatted disk with an empty directory: 2544 free sectors from track 1, blank label.
void new_trdos_disk(FloppyDrive& d);

// Adds a file: the 14-byte entry (its sector count in byte 13) and that many sectors of
// data. Every target sector is checked before anything is written; 0 with `error` set
// when the disk has no TR-DOS system sector, a full directory or too little room.
int add_trdos_file(FloppyDrive& d, const uint8_t entry[14], const uint8_t* data, std::string& error);

// The directory entries up to the first one whose name starts with 0 (erased ones, name
// starting with 1, included). 0 when track 0 has no readable directory.
int trdos_catalogue(FloppyDrive& d, std::vector<TrdosEntry>& files);
// The entries in a directory block of 16-byte entries (the first 2048 bytes of a TRD).
std::vector<TrdosEntry> directory_entries(const uint8_t* block, size_t size);
// The catalogue held in the start of an SCL file (its 14-byte entries, first sector and
// track counted on from track 1 as an SCL to TRD conversion places them).
std::vector<TrdosEntry> scl_entries(const uint8_t* file, size_t size);

// The [Beta128] BOOT file added to a TR-DOS disk that has no "boot" BASIC file yet. 1 when
// it was added; 0 when the disk does not take it (not TR-DOS, a boot file present) or the
// file is not a Hobeta file that fits (`error` then says why).
int add_boot_file(FloppyDrive& d, const char* path, std::string& error);
