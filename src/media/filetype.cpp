/*
 * Reads a file into the shared load buffer and decides its type from size, extension and
 * signature. Apart from the early TZX answer, a later match replaces an earlier one, so the order
 * of the tests is part of the result.
 */
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "core/byte_order.h"
#include "host/read_file.h"
#include "media/fileload.h"
#include "media/snapshot.h"

// Not cleared between files: bytes past load_size may belong to an earlier, longer one.
uint8_t load_buffer[LOAD_BUFFER_SIZE];
size_t load_size;

namespace {

// The four bytes after the last '.', each ORed with 0x20 ("TAP" and "tap" both give "tap ").
void extension_of(const char* path, char ext[5]) {
  memset(ext, 0, 5);
  const char* dot = strrchr(path, '.');
  if (!dot) return;
  for (int i = 0; i < 4 && dot[1 + i]; i++) ext[i] = char(dot[1 + i] | 0x20);
  for (int i = int(strlen(ext)); i < 4; i++) ext[i] = ' ';
}

// The space in the fourth place demands exactly three characters, so "tape" does not pass as
// "tap".
bool ext_is(const char ext[5], const char* three) { return !memcmp(ext, three, 3) && ext[3] == ' '; }

// The Beta 128 image rules, in order, each later match overriding the type so far.
FileType disk_type(const uint8_t* d, size_t size, const char ext[5], FileType type) {
  // A 17-byte header and whole sectors: a count of 3 needs exactly 785 bytes. The fixed offsets
  // here rely on the caller having refused files under 32 bytes.
  if (d[13] == 0 && d[14] != 0 && size == size_t(d[14]) * 256 + 17) type = FT_HOBETA;
  if (size >= 8192) {
    if (size % 256 == 0 && ext_is(ext, "trd")) type = FT_TRD;
    else if (ext_is(ext, "isd")) type = FT_ISD;
    else if (ext_is(ext, "pro")) type = FT_PRO;
  }
  if (!memcmp(d, "SINCLAIR", 8)) {
    size_t n = d[8], sectors = 0;
    // Adds up the sector counts of the 14-byte entries, stopping at the file end if d[8] claims
    // too many. Two entries of 10 and 5 sectors need 9 + 28 + 3840 = 3877 bytes; more is accepted.
    for (size_t i = 0; i < n && 9 + 14 * i + 13 < size; i++) sectors += d[9 + 14 * i + 13];
    if (size >= 9 + 14 * n + 256 * sectors) type = FT_SCL;
  }
  if (!memcmp(d, "FDI", 3) && rd16(d + 4) <= 86 && rd16(d + 6) <= 2) type = FT_FDI;
  if (!strncasecmp(reinterpret_cast<const char*>(d), "TD", 2) && d[4] >= 10 && d[4] <= 21 && d[9] <= 2)
    type = FT_TD0;
  if (!memcmp(d, "UDI!", 4) && rd32(d + 4) == size - 4 && d[9] < 86 && d[10] < 2 && d[8] == 0)
    type = FT_UDI;
  return type;
}

}  // namespace

FileType file_type_of(const uint8_t* d, size_t size, const char* path) {
  // A full buffer cannot be told from a longer file cut short, so exactly 2 MiB is refused too.
  if (size >= LOAD_BUFFER_SIZE) return FT_TOO_LARGE;
  char ext[5];
  extension_of(path, ext);
  // The signature overrides every other rule, so a short tape (a lone block) is one too.
  if (size > 10 && !memcmp(d, "ZXTape!\x1A", 8)) return FT_TZX;
  if (size < 32) return FT_UNKNOWN;
  FileType type = size == SNA128_SIZE || size == SNA128_LONG_SIZE ? FT_SNA128 : FT_UNKNOWN;
  if (ext_is(ext, "tap")) type = FT_TAP;
  else if (ext_is(ext, "z80")) type = FT_Z80;
  else if (size == SNA48_SIZE) type = FT_SNA48;
  if (conf.beta128) type = disk_type(d, size, ext, type);
  if (size > 34 && !memcmp(d, "Compressed Square Wave\x1A", 23)) type = FT_CSW;
  if (d[0] == 'S' && d[1] == 'P' && size == size_t(rd16(d + 2)) + SP_HEADER) type = FT_SP;
  if (!memcmp(d, "ZXST", 4)) type = FT_SZX;
  return type;
}

int detect_error;

FileType detect_type(const char* path) {
  load_size = 0;
  FILE* f = open_regular_file(path, detect_error);
  if (!f) return FT_CANNOT_OPEN;
  load_size = fread(load_buffer, 1, LOAD_BUFFER_SIZE, f);
  bool failed = ferror(f);
  // errno is saved before fclose, which may change it.
  detect_error = failed ? errno : 0;
  fclose(f);
  if (failed) return FT_CANNOT_OPEN;
  return file_type_of(load_buffer, load_size, path);
}

