// The memory pane: 12 lines of processor memory, a disk track or sector, the CMOS or the
// NVRAM, in hex and characters or 32 characters a line, with a hex or character cursor.
#include <cctype>
#include <cstdio>
#include <vector>

#include "config/config.h"
#include "debugger/monitor.h"
#include "media/disk.h"
#include "sound/gs.h"

namespace {

constexpr int PANE_COLUMN = 34, PANE_ROW = 15, PANE_WIDTH = 37;

// Both layouts fill the 32 columns that follow the five of the address: 8 bytes take 8 * 3 columns
// of hex plus 8 characters, a text dump takes 32 characters. The value is also the alignment of
// memory_top.
uint32_t line_bytes() { return monitor.text_dump ? 32 : 8; }
// low_nibble has a meaning only while this is true; otherwise the cursor covers whole bytes.
bool hex_editing() { return !monitor.text_dump && !monitor.edit_text; }

// The mask keeps the index within 0-3, the range of the letters A to D that memory_disk_go
// accepts.
FloppyDrive& drive() { return drives[monitor.drive & 3]; }

// The disk views read the track under (track / 2, track & 1); false without one.
bool disk_track(bool parse) {
  FloppyDrive& d = drive();
  if (!has_disk(d)) return false;
  load_track(d, monitor.track / 2u, monitor.track & 1u, parse);
  // A track without bytes counts as no track, so memory_source_size gives 0 for it and the pane
  // shows its "no disk" text.
  return d.cache.length != 0;
}

// monitor.sector is an index into the headers found on the track, not the number stored in a
// header. Null means no track, an index past the last header, or a header without data. The result
// points into the drive's cache, so use it before the cache changes.
const SectorHeader* current_sector() {
  if (!disk_track(true)) return nullptr;
  TrackCache& t = drive().cache;
  if (monitor.sector >= t.count || t.sectors[monitor.sector].data_pos < 0) return nullptr;
  return &t.sectors[monitor.sector];
}

// Brings the cursor into the source and scrolls the window by whole lines, as little as possible.
// With 8-byte lines, 12 of them and the top at 0, cursor 100 lies on the line at 96, so the top
// becomes 96 + 8 - 96 = 8 and that line is the last one shown.
void keep_visible() {
  ProcessorView& v = monitor_view();
  uint32_t size = memory_source_size();
  if (!size) return;
  v.memory_cursor %= size;
  uint32_t line = line_bytes(), shown = line * MEMORY_LINES;
  uint32_t start = v.memory_cursor - v.memory_cursor % line;
  // The top may come from the other layout: 40 is a line start with 8-byte lines but must become
  // 32 with 32-byte lines.
  if (v.memory_top % line) v.memory_top -= v.memory_top % line;
  if (v.memory_cursor < v.memory_top) v.memory_top = start;
  else if (v.memory_cursor >= v.memory_top + shown) v.memory_top = start + line - shown;
  if (v.memory_top >= size) v.memory_top = 0;
}

char shown_char(uint8_t c) { return c >= 32 && c < 127 ? char(c) : '.'; }

}  // namespace

// Zero means that there is nothing to show or edit. Callers test for it before they use the size
// as a divisor. For the disk sources the call also loads the track.
uint32_t memory_source_size() {
  switch (monitor.source) {
    case SOURCE_MEMORY: return 0x10000;
    case SOURCE_CMOS: return CMOS_SIZE;
    case SOURCE_NVRAM: return NVRAM_SIZE;
    case SOURCE_DISK_PHYSICAL: return disk_track(false) ? drive().cache.length : 0;
    case SOURCE_DISK_LOGICAL: {
      const SectorHeader* s = current_sector();
      return s ? s->data_len : 0;
    }
    default: return 0;
  }
}

// For a logical sector the offset is taken modulo data_len, so the caller must have seen a nonzero
// memory_source_size first.
uint8_t memory_source_read(uint32_t offset) {
  switch (monitor.source) {
    case SOURCE_MEMORY: return monitor_peek(offset);
    case SOURCE_CMOS: return conf.cmos_image[offset % CMOS_SIZE];
    case SOURCE_NVRAM: return conf.nvram_image[offset % NVRAM_SIZE];
    case SOURCE_DISK_PHYSICAL: return disk_track(false) ? track_byte(drive().cache, offset) : 0;
    case SOURCE_DISK_LOGICAL: {
      const SectorHeader* s = current_sector();
      return s ? track_byte(drive().cache, uint32_t(s->data_pos) + offset % s->data_len) : 0;
    }
    default: return 0;
  }
}

void memory_source_write(uint32_t offset, uint8_t value) {
  // An unchanged byte ends here, so typing the value already present does not mark the disk as
  // changed.
  if (memory_source_read(offset) == value) return;
  switch (monitor.source) {
    case SOURCE_MEMORY: monitor_poke(offset, value); break;
    case SOURCE_CMOS: conf.cmos_image[offset % CMOS_SIZE] = value; break;
    case SOURCE_NVRAM: conf.nvram_image[offset % NVRAM_SIZE] = value; break;
    case SOURCE_DISK_PHYSICAL: {
      if (!disk_track(false)) return;
      TrackCache& t = drive().cache;
      // The mark already on this byte is passed back in, so the edit changes the value alone.
      track_write(t, offset, value, track_marked(t, offset));
      // The byte may belong to a sector header, so the headers found earlier no longer hold.
      t.parsed = false;
      drive().changed |= CHANGED_TRACK;
      break;
    }
    case SOURCE_DISK_LOGICAL: {
      const SectorHeader* s = current_sector();
      if (!s) return;
      // One byte cannot be replaced alone here: the whole sector is copied out, patched and
      // written back. write_sector_data is given the header's r, not the index held in
      // monitor.sector.
      std::vector<uint8_t> data(s->data_len);
      read_sector_data(drive().cache, *s, data.data());
      data[offset % s->data_len] = value;
      write_sector_data(drive(), s->r, data.data());
      drive().changed |= CHANGED_SECTOR;
      break;
    }
    default: break;
  }
}

void draw_memory(TextScreen& s) {
  ProcessorView& v = monitor_view();
  // Must run before the cursor is copied below, because it may reduce the cursor to fit a smaller
  // source.
  keep_visible();
  char title[64];
  uint32_t cursor = v.memory_cursor;
  const SectorHeader* sector = monitor.source == SOURCE_DISK_LOGICAL ? current_sector() : nullptr;
  switch (monitor.source) {
    case SOURCE_DISK_PHYSICAL:
      snprintf(title, sizeof title, "disk %c, trk %02X, offs %04X", 'A' + monitor.drive, monitor.track, cursor);
      break;
    case SOURCE_DISK_LOGICAL:
      snprintf(title, sizeof title, "disk %c, trk %02X, sec %02X[%02X], offs %04X", 'A' + monitor.drive,
               monitor.track, monitor.sector, sector ? sector->r : 0, cursor);
      break;
    default: {
      // Indexed by monitor.source; the empty names hold the places of the disk sources, which have
      // their own cases above.
      static const char* const names[] = {"memory", "", "", "cmos", "nvram"};
      snprintf(title, sizeof title, "%s: %04X gsdma: %06X", names[monitor.source], cursor, gs.dma_address);
    }
  }
  screen_frame(s, PANE_COLUMN, PANE_ROW, PANE_WIDTH, int(MEMORY_LINES), title);
  bool active = monitor.pane == PANE_MEMORY;
  uint8_t attr = active ? ATTR_ACTIVE : ATTR_TEXT;
  uint32_t size = memory_source_size();
  // Checked after the frame is drawn, so the title still tells which drive, track and sector were
  // asked for.
  if (!size) {
    screen_text(s, PANE_COLUMN, PANE_ROW, monitor.source == SOURCE_DISK_LOGICAL ? "no such sector" : "no disk",
                ATTR_DIM);
    return;
  }
  uint32_t line = line_bytes();
  uint8_t cursor_attr = active ? ATTR_CURSOR_ACTIVE : ATTR_CURSOR;
  for (unsigned r = 0; r < MEMORY_LINES; r++) {
    uint32_t a = v.memory_top + r * line;
    if (a >= size) break;
    int row = PANE_ROW + int(r);
    char text[48];
    snprintf(text, sizeof text, "%04X ", a & 0xFFFF);
    screen_text(s, PANE_COLUMN, row, text, attr);
    // The characters start after the address and, in the hex layout, after 8 * 3 columns of
    // digits.
    int chars = PANE_COLUMN + 5 + (monitor.text_dump ? 0 : 24);
    // The second test ends a short last line: a source of 100 bytes shows only four bytes on the
    // line at 96.
    for (uint32_t k = 0; k < line && a + k < size; k++) {
      uint8_t byte = memory_source_read(a + k);
      bool here = a + k == cursor;
      if (!monitor.text_dump) {
        snprintf(text, sizeof text, "%02X", byte);
        int column = PANE_COLUMN + 5 + int(k) * 3;
        screen_text(s, column, row, text, attr);
        // While hex is edited a single digit is lit. While characters are edited both digits get
        // the plain cursor and the character at the right gets the active one.
        if (here && hex_editing()) screen_attr(s, column + (v.low_nibble ? 1 : 0), row, 1, cursor_attr);
        else if (here) screen_attr(s, column, row, 2, ATTR_CURSOR);
      }
      screen_text(s, chars + int(k), row, std::string(1, shown_char(byte)), here && !hex_editing() ? cursor_attr : attr);
    }
  }
}

// Moves the cursor and wraps at both ends of the source. From 0 with -1 and a size of 65536, the
// signed remainder is -1 and adding the size gives 65535; 64-bit arithmetic keeps the negative
// step intact.
void memory_move(int bytes) {
  ProcessorView& v = monitor_view();
  uint32_t size = memory_source_size();
  if (!size) return;
  v.memory_cursor = uint32_t((int64_t(v.memory_cursor) + bytes) % int64_t(size) + size) % size;
  v.low_nibble = false;
  keep_visible();
}

// Steps by digits in hex: from the low digit to the high one of the same byte, then to the low
// digit of the byte before.
void memory_left() {
  ProcessorView& v = monitor_view();
  if (hex_editing() && v.low_nibble) {
    v.low_nibble = false;
    return;
  }
  memory_move(-1);
  // Set after the move, since memory_move clears low_nibble.
  if (hex_editing()) v.low_nibble = true;
}

void memory_right() {
  ProcessorView& v = monitor_view();
  if (hex_editing() && !v.low_nibble) {
    v.low_nibble = true;
    return;
  }
  // memory_move leaves the cursor on the high digit of the next byte, which completes the step.
  memory_move(1);
}

void memory_line(int direction) { memory_move(direction * int(line_bytes())); }
void memory_page(int direction) { memory_move(direction * int(line_bytes() * MEMORY_LINES)); }

// The cursor stays on its own line, so the window does not have to follow.
void memory_line_start() {
  ProcessorView& v = monitor_view();
  v.memory_cursor -= v.memory_cursor % line_bytes();
  v.low_nibble = false;
}

void memory_line_end() {
  memory_line_start();
  memory_move(int(line_bytes()) - 1);
}

// Shows an address of processor memory and gives the pane the focus. The address's line becomes
// the top one, whereas keep_visible would scroll only as far as needed.
void memory_set(uint32_t address) {
  monitor.source = SOURCE_MEMORY;
  monitor.pane = PANE_MEMORY;
  ProcessorView& v = monitor_view();
  v.memory_cursor = address & 0xFFFF;
  v.memory_top = v.memory_cursor - v.memory_cursor % line_bytes();
  v.low_nibble = false;
}

void memory_goto() {
  uint32_t address = monitor_view().memory_cursor;
  if (!prompt_hex("goto", "address: ", 4, address, PANE_COLUMN, PANE_ROW)) return;
  ProcessorView& v = monitor_view();
  // Without a disk the size is 0; dividing by 1 instead puts the cursor at 0.
  v.memory_cursor = address % (memory_source_size() ? memory_source_size() : 1);
  v.memory_top = v.memory_cursor - v.memory_cursor % line_bytes();
  v.low_nibble = false;
}

void memory_select(MemorySource source) {
  monitor.source = source;
  ProcessorView& v = monitor_view();
  v.memory_cursor = v.memory_top = 0;
  v.low_nibble = false;
  // Only processor memory also takes the focus, through memory_set; the other sources leave
  // monitor.pane as it is.
  if (source == SOURCE_MEMORY) memory_set(0);
}

void memory_next_source() { memory_select(MemorySource((monitor.source + 1) % SOURCE_COUNT)); }

// Collects every answer before storing one, so Escape at a later prompt leaves the drive, track
// and sector as they were.
void memory_disk_go() {
  if (monitor.source != SOURCE_DISK_PHYSICAL && monitor.source != SOURCE_DISK_LOGICAL) return;
  std::string letter(1, char('A' + monitor.drive));
  if (!prompt_text("disk", "drive: ", 1, letter)) return;
  // An empty answer becomes character 0, which the range test below rejects.
  char c = char(toupper(uint8_t(letter.empty() ? 0 : letter[0])));
  if (c < 'A' || c > 'D') return;
  uint32_t track = monitor.track, sector = monitor.sector;
  if (!prompt_hex("disk", "track: ", 2, track)) return;
  if (monitor.source == SOURCE_DISK_LOGICAL && !prompt_hex("disk", "sector index: ", 2, sector)) return;
  monitor.drive = uint8_t(c - 'A');
  monitor.track = uint8_t(track);
  monitor.sector = uint8_t(sector);
  monitor_view().memory_cursor = monitor_view().memory_top = 0;
}

// A hex digit is written at once, not after the pair is complete. Over 3C, typing A gives AC and
// moves to the low digit; typing B then gives AB and moves to the next byte.
void memory_type(MonitorKey key) {
  ProcessorView& v = monitor_view();
  if (!memory_source_size() || !key.ch) return;
  if (!hex_editing()) {
    // Control characters are refused; the cast lets characters above 127 through even where char
    // is signed.
    if (uint8_t(key.ch) < 32) return;
    memory_source_write(v.memory_cursor, uint8_t(key.ch));
    memory_move(1);
    return;
  }
  if (!isxdigit(uint8_t(key.ch))) return;
  uint8_t digit = uint8_t(isdigit(uint8_t(key.ch)) ? key.ch - '0' : toupper(key.ch) - 'A' + 10);
  uint8_t byte = memory_source_read(v.memory_cursor);
  byte = v.low_nibble ? uint8_t((byte & 0xF0) | digit) : uint8_t((byte & 0x0F) | digit << 4);
  memory_source_write(v.memory_cursor, byte);
  if (v.low_nibble) memory_move(1);
  else v.low_nibble = true;
}
