// The disks as the free DOS serves them: sectors, the catalogue and its files, and the
// programs loaded into BASIC.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "media/free_dos_service.h"
#include "media/wd1793.h"

namespace free_dos {

// Moves data between the floppy drives and the emulated machine's memory, a sector at a time, and
// answers with DOS_* codes that error_text turns into words. The drive comes from the low two bits
// of DOS_DRIVE, and a file is found by a nine-byte key matched against the catalogue. Sector
// transfers and program loads that succeed leave the sector after the last one in DOS_SECTOR and
// DOS_TRACK. The catalogue is gathered as text in the shared record fd, while load_basic and
// insert_dos_area rewrite BASIC's own pointers along with the memory they change.
FloppyDrive& dos_drive() { return drives[peek(DOS_DRIVE) & 3]; }

// Both parts count from 0: with 16 sectors a track, logical sector 37 is sector 5 of track 2.
void set_position(unsigned logical) {
  poke(DOS_SECTOR, uint8_t(logical % TRDOS_SECTORS_PER_TRACK));
  poke(DOS_TRACK, uint8_t(logical / TRDOS_SECTORS_PER_TRACK));
}

// The last sector may be used in part: 600 bytes take 256, 256 and 88 from three sectors, and
// memory after them is left alone. A length of 0 reads nothing but still sets the position to
// `first`.
uint8_t read_bytes(FloppyDrive& d, unsigned first, uint16_t address, uint32_t length) {
  if (!has_disk(d)) return DOS_NO_DISK;
  uint8_t sector[TRDOS_SECTOR];
  unsigned logical = first;
  for (uint32_t done = 0; done < length; logical++) {
    if (!trdos_read_sector(d, logical, sector)) {
      // The position names the sector that failed; the bytes of the sectors before it are already
      // in memory.
      set_position(logical);
      return DOS_DISK_ERROR;
    }
    uint32_t n = std::min<uint32_t>(TRDOS_SECTOR, length - done);
    for (uint32_t k = 0; k < n; k++) poke(address + done + k, sector[k]);
    done += n;
  }
  disk_read_count = 16;
  set_position(logical);
  return DOS_OK;
}

uint8_t write_sectors(FloppyDrive& d, unsigned first, uint16_t address, unsigned count) {
  if (!has_disk(d)) return DOS_NO_DISK;
  if (conf.trdos_wp[drive_index(d)]) return DOS_WRITE_PROTECTED;
  uint8_t sector[TRDOS_SECTOR];
  unsigned logical = first;
  for (; logical < first + count; logical++, address += TRDOS_SECTOR) {
    for (unsigned k = 0; k < TRDOS_SECTOR; k++) sector[k] = peek(address + k);
    if (!trdos_write_sector(d, logical, sector)) {
      set_position(logical);
      return DOS_DISK_ERROR;
    }
    // Marked after each sector, so that a failure further on still leaves the disk known as
    // changed.
    d.changed |= CHANGED_SECTOR;
  }
  disk_write_count = 16;
  set_position(logical);
  return DOS_OK;
}

// DOS_OK means that the catalogue could be read, not that the file is there: callers must look at
// `index` too. The first match wins, and without one `found` is left as it was.
uint8_t find_file(FloppyDrive& d, const uint8_t key[9], int& index, TrdosEntry& found) {
  std::vector<TrdosEntry> files;
  index = -1;
  if (!has_disk(d)) return DOS_NO_DISK;
  if (!trdos_catalogue(d, files)) return DOS_DISK_ERROR;
  for (size_t i = 0; i < files.size() && index < 0; i++)
    if (!std::memcmp(files[i].bytes, key, 9)) index = int(i), found = files[i];
  return DOS_OK;
}

void make_key(uint8_t key[9], const char* name, uint8_t type) {
  // Padding with spaces and cutting at eight characters lets find_file compare the key byte for
  // byte with a catalogue entry.
  std::memset(key, ' ', 8);
  std::memcpy(key, name, std::min<size_t>(8, strlen(name)));
  key[8] = type;
}

void store_descriptor(const TrdosEntry& e) {
  for (unsigned k = 0; k < 16; k++) poke(DOS_DESCRIPTOR + k, e.bytes[k]);
}

// The checks come before the first write, so a save refused by them leaves the disk unchanged.
uint8_t save_code(FloppyDrive& d, const uint8_t key[9], uint16_t start, uint16_t length) {
  uint8_t sys[TRDOS_SECTOR];
  int index;
  TrdosEntry e;
  if (uint8_t error = find_file(d, key, index, e)) return error;
  if (conf.trdos_wp[drive_index(d)]) return DOS_WRITE_PROTECTED;
  if (!trdos_read_sector(d, 8, sys)) return DOS_DISK_ERROR;
  if (index >= 0) return DOS_FILE_EXISTS;
  // Rounds up to whole sectors: 256 bytes take one, 257 take two.
  unsigned sectors = (length + TRDOS_SECTOR - 1) / TRDOS_SECTOR;
  if (sys[SYS_FILES] >= TRDOS_MAX_FILES) return DOS_DIRECTORY_FULL;
  if (unsigned(sys[SYS_FREE] | sys[SYS_FREE + 1] << 8) < sectors) return DOS_NO_SPACE;
  uint8_t entry[14];
  std::memcpy(entry, key, 9);
  entry[9] = uint8_t(start), entry[10] = uint8_t(start >> 8);
  entry[11] = uint8_t(length), entry[12] = uint8_t(length >> 8);
  entry[13] = uint8_t(sectors);
  // The zeros fill the last sector beyond the end of the file.
  std::vector<uint8_t> data(size_t(sectors) * TRDOS_SECTOR, 0);
  for (unsigned k = 0; k < length; k++) data[k] = peek(start + k);
  std::string error;
  if (!add_trdos_file(d, entry, data.data(), error)) return DOS_DISK_ERROR;
  d.changed |= CHANGED_SECTOR;
  disk_write_count = 16;
  // The entry is looked up again because the file's place on the disk is known only once it has
  // been added.
  if (find_file(d, key, index, e) == DOS_OK && index >= 0) {
    store_descriptor(e);
    set_position(e.first_logical() + sectors);
  }
  return DOS_OK;
}

const char* error_text(uint8_t error) {
  switch (error) {
    case DOS_NO_FILE: return "no such file";
    case DOS_FILE_EXISTS: return "the file exists";
    case DOS_NO_SPACE: return "the disk is full";
    case DOS_DIRECTORY_FULL: return "the catalogue is full";
    case DOS_NO_DISK: return "no disk";
    case DOS_WRITE_PROTECTED: return "the disk is write protected";
    default: return "disk error";
  }
}

namespace {

void text_add(const char* s) {
  // Text beyond the room left in fd.text is cut off; print_len gives the length, as no terminating
  // zero is stored.
  size_t n = std::min(strlen(s), sizeof fd.text - fd.print_len);
  std::memcpy(fd.text + fd.print_len, s, n);
  fd.print_len = uint16_t(fd.print_len + n);
}

// A name from the disk as the screen can show it.
std::string shown(const uint8_t* bytes, size_t n) {
  std::string s;
  for (size_t k = 0; k < n; k++) s += bytes[k] >= 0x20 && bytes[k] < 0x80 ? char(bytes[k]) : '?';
  return s;
}

}  // namespace

// The catalogue as text: two files a line, then the counts.
uint8_t catalogue_text(FloppyDrive& d) {
  std::vector<TrdosEntry> files;
  uint8_t sys[TRDOS_SECTOR];
  if (!has_disk(d)) return DOS_NO_DISK;
  if (!trdos_catalogue(d, files) || !trdos_read_sector(d, 8, sys)) return DOS_DISK_ERROR;
  char line[64];
  // Reset only after the disk has been read, so an error return leaves the earlier text in place.
  fd.print_len = fd.print_pos = 0;
  snprintf(line, sizeof line, "\rDrive %c: %s\r\r", 'A' + drive_index(d), shown(sys + SYS_LABEL, 8).c_str());
  text_add(line);
  unsigned erased = 0, column = 0;
  for (const TrdosEntry& e : files) {
    // A first byte of 1 marks an erased file: it is counted but not listed, so `column` ends as
    // the number of files listed.
    if (e.bytes[0] == 1) {
      erased++;
      continue;
    }
    // Name, space, type and a four-place size make 14 characters; two files and the gap between
    // them take 30 of the screen's 32 columns.
    snprintf(line, sizeof line, "%s %s%4u", shown(e.bytes, 8).c_str(), shown(e.bytes + 8, 1).c_str(), e.sectors());
    text_add(line);
    text_add(column++ % 2 ? "\r" : "  ");
  }
  if (column % 2) text_add("\r");
  snprintf(line, sizeof line, "\r%u file(s), %u erased, %u free\r", column, erased,
           unsigned(sys[SYS_FREE] | sys[SYS_FREE + 1] << 8));
  text_add(line);
  if (fd.cat_note) text_add("No \"boot\" file on this disk\r");
  fd.cat_note = 0;
  return DOS_OK;
}

// --- BASIC programs ---

// A program file as LOAD "name" loads it: program and variables at PROG, then an empty
// edit line, or the edit line being run when BASIC goes on with it. `run` jumps to the
// autostart line or else the first line, as RUN does; LOAD jumps only to an autostart line.
uint8_t load_basic(FloppyDrive& d, const TrdosEntry& e, bool run, BasicLoad& out) {
  out = BasicLoad{};
  // The larger of the two fields is taken as program plus variables and the smaller as the program
  // alone, so VARS falls at prog + prog_length.
  uint32_t total = std::max(e.start(), e.length()), prog_length = std::min(e.start(), e.length());
  uint32_t available = uint32_t(e.sectors()) * TRDOS_SECTOR;
  if (total > available) return DOS_DISK_ERROR;
  std::vector<uint8_t> data(available);
  for (unsigned k = 0; k < e.sectors(); k++)
    if (!trdos_read_sector(d, e.first_logical() + k, data.data() + k * TRDOS_SECTOR)) return DOS_DISK_ERROR;
  int autostart = -1;
  if (total + 4 <= available && data[total] == 0x80 && data[total + 1] == 0xAA) {
    unsigned line = data[total + 2] | data[total + 3] << 8;
    if (line < 10000) autostart = int(line);
  }
  bool jump = out.jump = run || autostart >= 0;
  uint16_t prog = peek16(PROG), old_edit = peek16(E_LINE), end = peek16(STKEND), ch_add = peek16(CH_ADD);
  bool in_edit_line = ch_add >= old_edit && ch_add < peek16(WORKSP);
  bool go_on = out.go_on = !jump && in_edit_line;
  uint32_t edit = go_on ? uint32_t(end - old_edit) : 2;
  // The extra byte is the 0x80 that ends the variables: with PROG at 24000 and 300 bytes, the edit
  // line starts at 24301.
  uint32_t new_edit = prog + total + 1;
  // Checked before memory is touched, so a program that is too big leaves the one in BASIC intact.
  if (new_edit + edit + ROOM_MARGIN > std::min<uint32_t>(cpu.sp & 0xFFFF, peek16(RAMTOP))) {
    out.too_big = true;
    return DOS_NO_SPACE;
  }
  // The edit line is copied out first because the new program may overwrite it where it stands.
  std::vector<uint8_t> kept;
  if (go_on)
    for (uint32_t a = old_edit; a < end; a++) kept.push_back(peek(a));
  for (uint32_t k = 0; k < total; k++) poke(prog + k, data[k]);
  poke(prog + total, 0x80);
  poke16(VARS, prog + prog_length);
  poke16(DATADD, prog - 1);
  poke16(E_LINE, new_edit);
  if (go_on) {
    for (uint32_t k = 0; k < kept.size(); k++) poke(new_edit + k, kept[k]);
    int32_t delta = int32_t(new_edit) - old_edit;
    // Pointers into the old edit line and workspace move by the same distance as the bytes;
    // others, such as a zero X_PTR, keep their value. `end` itself counts, since STKEND holds it.
    for (uint16_t p : {K_CUR, CH_ADD, X_PTR, WORKSP, STKBOT, STKEND}) {
      uint16_t v = peek16(p);
      if (v >= old_edit && v <= end) poke16(p, uint32_t(v + delta));
    }
  } else {
    poke(new_edit, 0x0D);
    poke(new_edit + 1, 0x80);
    // The expression that called the DOS ends at this 0x0D; BASIC then takes the jump.
    for (uint16_t p : {K_CUR, CH_ADD}) poke16(p, new_edit);
    poke16(X_PTR, 0);
    for (uint16_t p : {WORKSP, STKBOT, STKEND}) poke16(p, new_edit + 2);
  }
  if (jump) {
    poke16(NEWPPC, autostart >= 0 ? unsigned(autostart) : 0);
    poke(NSPPC, 0);
  }
  disk_read_count = 16;
  set_position(e.first_logical() + e.sectors());
  return DOS_OK;
}

bool dos_area_free() {
  uint16_t chans = peek16(CHANS);
  return chans < CHANS_48K || chans >= CHANS_DOS;
}

// Expects CHANS between CHANS_48K and CHANS_DOS, that is, dos_area_free() false. With CHANS at
// 0x5CB6 everything moves up by 0x70 bytes; when false is returned nothing has moved.
bool insert_dos_area() {
  uint16_t at = peek16(CHANS), end = peek16(STKEND);
  uint16_t n = uint16_t(CHANS_DOS - at);
  if (uint32_t(end) + n + ROOM_MARGIN > (cpu.sp & 0xFFFF) || end < at) return false;
  // Copied from the top down because the two areas overlap: going upwards would overwrite bytes
  // not yet moved.
  for (uint32_t a = end; a-- > at;) poke(a + n, peek(a));
  // The variables themselves lie below the moved block, so they can be corrected in place after
  // the copy.
  for (uint16_t p = VARS; p <= STKEND; p += 2) {
    uint16_t v = peek16(p);
    if (v >= at && v <= end) poke16(p, v + n);
  }
  for (uint32_t a = CHANS_48K; a < CHANS_DOS; a++) poke(a, 0);
  poke(DOS_RET, 0xC9);
  return true;
}

}  // namespace free_dos
