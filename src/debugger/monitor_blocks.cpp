// Blocks of processor memory to and from files, TR-DOS files and TR-DOS sectors, and a
// block's listing as a text file.
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "debugger/disasm.h"
#include "debugger/monitor.h"
#include "host/atomic_file.h"
#include "host/host.h"
#include "media/disk.h"
#include "media/disk_trdos.h"

namespace {

// Copies blocks of processor memory to and from host files, TR-DOS files and raw TR-DOS sectors,
// and writes a block as disassembly text. blocks_save and blocks_load show a menu and hand over to
// one routine per format, which first collects its answers through the ask_ helpers and then moves
// the bytes with monitor_peek and monitor_poke. The file name, range and drive last accepted stay
// in the shared monitor state and become the defaults of later prompts. Escape at a prompt ends
// the command before memory or a disk is written.
constexpr uint32_t TRDOS_FILE_LIMIT = 0xFF00;  // 255 sectors: the catalogue entry's counts

void error_box(const std::string& text) {
  host.dialogs->message_box("Error", text.c_str(), MSG_OK_ONLY, MSG_ICON_ERROR, MSG_OK);
}

bool ask_file(std::string& name) {
  // The prompt edits a copy, so Escape or an empty entry leaves the remembered name alone.
  std::string text = monitor.block_file;
  if (!prompt_text("block", "file: ", 16, text) || text.empty()) return false;
  name = monitor.block_file = text;
  return true;
}

bool ask_range(uint32_t& start, uint32_t& end) {
  // Both ends are inclusive: 8000 to BFFF is 4000h bytes, and a range holds at least one.
  start = monitor.block_start;
  end = monitor.block_end;
  if (!prompt_range("block", start, end)) return false;
  monitor.block_start = start;
  monitor.block_end = end;
  return true;
}

// A drive letter A-D for a drive that holds a disk; -1 when cancelled or empty.
int ask_drive() {
  std::string letter(1, char('A' + monitor.drive));
  if (!prompt_text("disk", "drive: ", 1, letter) || letter.empty()) return -1;
  int d = toupper(uint8_t(letter[0])) - 'A';
  if (d < 0 || d > 3) return -1;
  if (!has_disk(drives[d])) {
    prompt_message("disk", std::string("no disk in drive ") + char('A' + d));
    return -1;
  }
  // The disk views of the memory pane use this same drive number, so an accepted letter selects
  // their drive too.
  monitor.drive = uint8_t(d);
  return d;
}

std::vector<uint8_t> block_bytes(uint32_t start, uint32_t end) {
  std::vector<uint8_t> bytes;
  // The counter is wider than 16 bits, so a block ending at FFFF stops at 10000h instead of
  // wrapping to 0 and running on.
  for (uint32_t a = start; a <= end; a++) bytes.push_back(monitor_peek(a));
  return bytes;
}

// Consecutive 256-byte sectors from (track, sector), sector 15 followed by sector 0 of the
// next track; `transfer` moves one sector's bytes. An error stops with its message box.
template <typename Transfer>
void for_sectors(FloppyDrive& d, unsigned track, unsigned sector, uint32_t count, Transfer transfer) {
  // `done` is the byte offset into the block. A count of 180h takes two passes, with 256 bytes at
  // offset 0 and then 128 at offset 256. Sectors finished before an error keep their new contents.
  for (uint32_t done = 0; done < count; done += 256) {
    // TR-DOS tracks alternate sides, so track 5 is cylinder 2, side 1.
    load_track(d, track / 2, track & 1, true);
    char text[64];
    if (!d.cache.length) {
      snprintf(text, sizeof text, "track #%02X not found", track);
      return error_box(text);
    }
    // Sector numbers are counted from 0 here but from 1 on the disk: 0F looks for sector 16.
    const SectorHeader* s = find_sector(d.cache, uint8_t(sector + 1));
    if (!s || s->data_pos < 0) {
      snprintf(text, sizeof text, "track #%02X, sector #%02X not found", track, sector);
      return error_box(text);
    }
    if (s->data_len != 256) {
      snprintf(text, sizeof text, "track #%02X, sector #%02X is not 256 bytes", track, sector);
      return error_box(text);
    }
    transfer(*s, done, count - done < 256 ? count - done : 256);
    if (++sector == 16) sector = 0, track++;
  }
}

bool ask_sectors(int& drive, uint32_t& track, uint32_t& sector) {
  if ((drive = ask_drive()) < 0) return false;
  track = monitor.track;
  sector = monitor.sector;
  if (!prompt_hex("TR-DOS sectors", "trk (00-9F): ", 2, track) || !prompt_hex("TR-DOS sectors", "sec (00-0F): ", 2, sector))
    return false;
  // Two digits can spell up to FF, so values beyond the last track or sector end the command here,
  // without a message.
  if (track > 0x9F || sector > 0x0F) return false;
  return true;
}

void save_binary() {
  std::string name;
  uint32_t start, end;
  if (!ask_file(name) || !ask_range(start, end)) return;
  std::vector<uint8_t> bytes = block_bytes(start, end);
  std::string error;
  if (!write_file_atomic(name, bytes.data(), bytes.size(), error)) error_box("can't write " + name + ":\n" + error);
}

void save_trdos_file() {
  std::string name = "block", type = "C";
  if (!prompt_text("TR-DOS file", "file:  ", 8, name) || !prompt_text("TR-DOS file", "type: ", 1, type) || type.empty())
    return;
  int d = ask_drive();
  uint32_t start, end;
  if (d < 0 || !ask_range(start, end)) return;
  uint32_t length = end - start + 1;
  // Checked before the entry is filled: FF00 bytes make 255 sectors, but one byte more would make
  // 256, which wraps to 0 in the one-byte count.
  if (length > TRDOS_FILE_LIMIT) {
    error_box("a TR-DOS file holds at most 255 sectors (FF00 bytes)");
    return;
  }
  uint8_t entry[14] = {};
  char padded[9];
  // Pads a short name with spaces to the eight characters of a catalogue entry; a longer one is
  // cut.
  snprintf(padded, sizeof padded, "%-8s", name.c_str());
  for (int i = 0; i < 8; i++) entry[i] = uint8_t(padded[i]);
  entry[8] = uint8_t(type[0]);
  entry[9] = uint8_t(start), entry[10] = uint8_t(start >> 8);
  entry[11] = uint8_t(length), entry[12] = uint8_t(length >> 8);
  // Rounds up to whole sectors: 257 bytes give (257 + 255) / 256 = 2.
  entry[13] = uint8_t((length + 255) / 256);
  std::vector<uint8_t> data = block_bytes(start, end);
  // Zero-fills the tail of the last sector, so the data is as long as the sector count in the
  // entry says.
  data.resize(size_t(entry[13]) * 256, 0);
  std::string error;
  if (!add_trdos_file(drives[d], entry, data.data(), error)) return error_box("write error\n" + error);
  drives[d].changed |= CHANGED_SECTOR;
}

// Memory to consecutive sectors (saving) or back.
void transfer_sectors(bool saving) {
  int d;
  uint32_t track, sector, start, end;
  if (!ask_sectors(d, track, sector) || !ask_range(start, end)) return;
  FloppyDrive& drive = drives[d];
  for_sectors(drive, track, sector, end - start + 1, [&](const SectorHeader& s, uint32_t done, uint32_t n) {
    uint8_t data[256];
    // The sector is read even when saving: a last piece shorter than 256 bytes then replaces only
    // its own bytes, and the rest of the sector is written back as it was.
    read_sector_data(drive.cache, s, data);
    for (uint32_t i = 0; i < n; i++) {
      if (saving) data[i] = monitor_peek(start + done + i);
      else monitor_poke(start + done + i, data[i]);
    }
    if (!saving) return;
    write_sector_data(drive, s.r, data);
    drive.changed |= CHANGED_SECTOR;
  });
}

void save_listing() {
  std::string name;
  uint32_t start, end;
  if (!ask_file(name) || !ask_range(start, end)) return;
  std::string text;
  bool labels = monitor.show_labels && monitor.processor == 0;
  for (uint32_t a = start; a <= end;) {
    uint8_t window[DISASM_WINDOW];
    for (unsigned i = 0; i < DISASM_WINDOW; i++) window[i] = monitor_peek(a + i);
    char line[LISTING_TEXT];
    // Advances by the length of the instruction, so one that starts inside the range is listed
    // whole even when its last bytes lie beyond `end`.
    a += listing_text(window, DISASM_WINDOW, a & 0xFFFF, labels, line);
    text += line;
    text += '\n';
  }
  std::string error;
  if (!write_file_atomic(name, text.data(), text.size(), error)) error_box("can't write " + name + ":\n" + error);
}

void load_binary() {
  std::string name;
  if (!ask_file(name)) return;
  FILE* file = fopen(name.c_str(), "rb");
  if (!file) {
    error_box("can't open " + name);
    return;
  }
  uint32_t start = monitor.block_start;
  if (!prompt_hex("block", "start: ", 4, start)) {
    fclose(file);
    return;
  }
  // At most what fits from the start to the end of the address space.
  std::vector<uint8_t> bytes(0x10000 - start);
  // A longer file is cut without a message: from C000 at most 4000h bytes are read.
  size_t n = fread(bytes.data(), 1, bytes.size(), file);
  fclose(file);
  for (size_t i = 0; i < n; i++) monitor_poke(start + uint32_t(i), bytes[i]);
  monitor.block_start = start;
  // An empty file leaves a range of one byte, because the end may not fall below the start.
  monitor.block_end = n ? start + uint32_t(n) - 1 : start;
}

void load_trdos_file() {
  int d = ask_drive();
  if (d < 0) return;
  std::vector<TrdosEntry> files;
  if (!trdos_catalogue(drives[d], files) || files.empty()) {
    prompt_message("TR-DOS file", "no TR-DOS catalogue on this disk");
    return;
  }
  std::vector<std::string> items;
  std::vector<bool> enabled;
  for (const TrdosEntry& f : files) {
    char line[40];
    snprintf(line, sizeof line, "%.8s %c %04X %5u", reinterpret_cast<const char*>(f.bytes), f.bytes[8], f.start(),
             unsigned(f.length()));
    // Items are added in catalogue order, erased files included, so the menu's index is also the
    // index into `files`.
    items.push_back(line);
    enabled.push_back(f.bytes[0] != 1);  // erased files cannot be loaded
  }
  int choice = prompt_menu("TR-DOS file", items, enabled);
  if (choice < 0) return;
  const TrdosEntry& f = files[size_t(choice)];
  uint32_t start = f.start();
  if (!prompt_hex("TR-DOS file", "start: ", 4, start)) return;
  // Type B is loaded by whole sectors, so 3 sectors give 300h bytes; other types stop at their
  // length in bytes.
  uint32_t length = f.bytes[8] == 'B' ? f.sectors() * 256u : f.length();
  if (length > 0x10000 - start) length = 0x10000 - start;
  for (uint32_t done = 0; done < length; done += 256) {
    uint8_t data[TRDOS_SECTOR];
    // The catalogue gives the first sector as one running number, so the pass with `done` at 512
    // reads the sector two after it. On an error the sectors already copied stay in memory and the
    // remembered range keeps its old value.
    if (!trdos_read_sector(drives[d], f.first_logical() + done / 256, data)) {
      error_box("read error");
      return;
    }
    for (uint32_t i = 0; i < 256 && done + i < length; i++) monitor_poke(start + done + i, data[i]);
  }
  monitor.block_start = start;
  monitor.block_end = start + length - 1;
}

}  // namespace

void blocks_save() {
  // The case numbers follow the order of the menu items; Escape returns -1, which matches no case.
  switch (prompt_menu("Save data from memory...",
                      {"to binary file", "to TR-DOS file", "to TR-DOS sectors", "as Z80 disassembly"},
                      {true, true, true, true})) {
    case 0: save_binary(); break;
    case 1: save_trdos_file(); break;
    case 2: transfer_sectors(true); break;
    case 3: save_listing(); break;
  }
}

void blocks_load() {
  switch (prompt_menu("Load data to memory...", {"from binary file", "from TR-DOS file", "from TR-DOS sectors"},
                      {true, true, true})) {
    case 0: load_binary(); break;
    case 1: load_trdos_file(); break;
    case 2: transfer_sectors(false); break;
  }
}
