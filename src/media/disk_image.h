// The disk image formats: readers that turn a file's bytes into the raw-track model of a
// drive and writers that turn a drive's disk back into a file's bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "media/disk.h"
#include "media/fileload.h"

// Reads an image of `type` (FT_HOBETA ... FT_PRO) into the drive. 1 when it was understood;
// 0 with `message` saying why, the drive keeping what it had. A Hobeta file is added to
// the drive's TR-DOS disk (a new one when the drive is empty); every other image replaces
// the disk. A 1 may come with a warning in `message`.
int read_disk_image(FloppyDrive& d, FileType type, const uint8_t* data, size_t size, std::string& message);
// The drive's disk as the bytes of an image of `type` (TRD, SCL, FDI, TD0, UDI, ISD, PRO).
// 0 with `message` when the disk cannot be written in that format.
int write_disk_image(FloppyDrive& d, FileType type, std::vector<uint8_t>& out, std::string& message);
bool disk_format_writable(FileType type);
// The format named by a file's extension (".trd", ".scl", ".fdi", ".td0", ".udi", ".isd",
// ".pro", ".$x" Hobeta), FT_UNKNOWN for any other.
FileType disk_format_of_name(const std::string& path);
// "TRD", "SCL", ... for the writable formats and Hobeta; "" for others.
const char* disk_format_name(FileType type);

// The readers and writers of each format, called by the two above on a scratch drive.
int read_trd(FloppyDrive& d, const uint8_t* data, size_t size, std::string& message);
int read_scl(FloppyDrive& d, const uint8_t* data, size_t size, std::string& message);
int read_hobeta(FloppyDrive& d, const uint8_t* data, size_t size, std::string& message);
int read_fdi(FloppyDrive& d, const uint8_t* data, size_t size, std::string& message);
int read_td0(FloppyDrive& d, const uint8_t* data, size_t size, std::string& message);
int read_udi(FloppyDrive& d, const uint8_t* data, size_t size, std::string& message);
int read_isd(FloppyDrive& d, const uint8_t* data, size_t size, std::string& message);
int read_pro(FloppyDrive& d, const uint8_t* data, size_t size, std::string& message);
int write_trd(FloppyDrive& d, std::vector<uint8_t>& out, std::string& message);
int write_scl(FloppyDrive& d, std::vector<uint8_t>& out, std::string& message);
int write_fdi(FloppyDrive& d, std::vector<uint8_t>& out, std::string& message);
int write_td0(FloppyDrive& d, std::vector<uint8_t>& out, std::string& message);
int write_udi(FloppyDrive& d, std::vector<uint8_t>& out, std::string& message);
int write_isd(FloppyDrive& d, std::vector<uint8_t>& out, std::string& message);
int write_pro(FloppyDrive& d, std::vector<uint8_t>& out, std::string& message);
