// The whole monitor screen: the three panes of their own files and the small ones here
// (watches or the picture, ports, the disk controller, stack, pages, AY, time delta).
#include "debugger/monitor.h"

#include <cinttypes>
#include <cstdio>

#include "config/config.h"
#include "core/machine.h"
#include "core/memory.h"
#include "debugger/breakpoints.h"
#include "debugger/labels.h"
#include "media/disk.h"
#include "media/wd1793.h"
#include "sound/ay.h"
#include "video/painter.h"

namespace {

// Composes the whole monitor screen and passes typed keys to the active pane. draw_monitor clears
// the text screen and then calls one routine per pane, each of which writes at its own fixed
// position from the current emulator state. The watches, stack and pages follow the processor the
// monitor shows, while the ports, disk controller, AY and clock are those of the machine. The
// upper pane either writes text or fills the screen's picture rectangle.
void draw_upper(TextScreen& s) {
  static const char* const titles[] = {"watches", "screen memory", "ray-painted"};
  screen_frame(s, 34, 1, 37, 13, titles[monitor.upper]);
  if (machine.flags & MF_TRDOS) screen_text(s, 68, 0, "DOS", ATTR_CHANGED);
  if (monitor.upper != UPPER_WATCHES) {
    TextPicture& p = s.picture;
    p.column = 34, p.row = 1, p.columns = 37, p.rows = 13;
    if (monitor.upper == UPPER_SCREEN) {
      picture_from_screen(p, screen_page);
    } else {
      // Has to come first, as the picture is then taken from the frame buffer.
      paint_for_monitor(2);
      picture_from_frame_buffer(p);
    }
    return;
  }
  Z80& z = monitor_processor();
  const struct {
    const char* name;
    uint32_t value;
  } rows[10] = {{"PC", z.pc}, {"SP", z.sp}, {"BC", z.bc}, {"DE", z.de}, {"HL", z.hl}, {"IX", z.ix},
                {"IY", z.iy}, {"BC'", z.alt_bc}, {"DE'", z.alt_de}, {"HL'", z.alt_hl}};
  // Ten register pairs and the three watch addresses fill the 13 rows of the frame.
  for (int i = 0; i < 13; i++) {
    char line[48];
    uint32_t a;
    int n;
    if (i < 10) {
      // The registers are stored in more than 16 bits; only the low 16 are the address.
      a = rows[i].value & 0xFFFF;
      n = snprintf(line, sizeof line, "%3s: ", rows[i].name);
    } else {
      a = monitor.watches[i - 10] & 0xFFFF;
      n = snprintf(line, sizeof line, "%04X ", a);
    }
    // Five characters of heading, 8 * 3 of hex and 8 of text make 37, exactly the width of the
    // frame.
    for (unsigned k = 0; k < 8; k++) n += snprintf(line + n, sizeof line - size_t(n), "%02X ", monitor_peek(a + k));
    for (unsigned k = 0; k < 8; k++) {
      uint8_t c = monitor_peek(a + k);
      line[n++] = c >= 32 && c < 127 ? char(c) : '.';
    }
    line[n] = 0;
    screen_text(s, 34, 1 + i, line, ATTR_TEXT);
  }
}

// The model's extra paging port in the ports pane.
struct HighPort {
  uint32_t port;  // 0: the CMOS address instead
  uint8_t value;
};

HighPort high_port() {
  // Picks the second paging port by memory model, so a Scorpion shows 1FFD. Port 0 in the default
  // case tells draw_ports to print the "cmos" label instead of a port number.
  switch (conf.memory_model) {
    case SCORPION: case PROFSCORP: case KAY: case PLUS3: return {0x1FFD, machine.p1FFD};
    case PROFI: return {0xDFFD, machine.pDFFD};
    case ATM450: return {0xFDFD, machine.pFDFD};
    case ATM710: case ATM3: return {0xFF77, machine.pFF77};
    default: return {0, machine.cmos_addr};
  }
}

void draw_ports(TextScreen& s) {
  screen_frame(s, 72, 1, 7, 4, "ports");
  char line[16];
  snprintf(line, sizeof line, "  FE:%02X", machine.pFE);
  screen_text(s, 72, 1, line, ATTR_TEXT);
  snprintf(line, sizeof line, "7FFD:%02X", machine.p7FFD);
  // Bit 5 of port 7FFD locks the 128K paging, so the value is dimmed once it is set.
  screen_text(s, 72, 2, line, (machine.p7FFD & 0x20) ? ATTR_DIM : ATTR_TEXT);
  HighPort high = high_port();
  if (high.port)
    snprintf(line, sizeof line, "%04X:%02X", high.port, high.value);
  else
    snprintf(line, sizeof line, "cmos:%02X", high.value);
  screen_text(s, 72, 3, line, ATTR_TEXT);
  snprintf(line, sizeof line, "EFF7:%02X", machine.pEFF7);
  screen_text(s, 72, 4, line, ATTR_TEXT);
}

// The controller's registers: command and data, status, sector, track register and the
// head's cylinder, side and system port; dimmed while it is neither busy nor spinning.
void draw_beta(TextScreen& s) {
  screen_frame(s, 72, 6, 7, 5, "beta128");
  // The mask keeps the index within the four drives.
  const FloppyDrive& d = drives[wd.drive & 3];
  // Bit 0 of the status is the busy flag; the motor counts as spinning while its switch-off time
  // is later than the current clock. With the interface disabled the pane is dimmed in either
  // case.
  bool active = conf.beta128 && ((wd.status & 1) || d.motor_off > machine.t_total + cpu.t);
  uint8_t attr = active ? ATTR_TEXT : ATTR_DIM;
  char line[16];
  snprintf(line, sizeof line, "CD:%02X%02X", wd.cmd, wd.data);
  screen_text(s, 72, 6, line, attr);
  snprintf(line, sizeof line, "STAT:%02X", wd.status);
  screen_text(s, 72, 7, line, attr);
  snprintf(line, sizeof line, "SECT:%02X", wd.sector);
  screen_text(s, 72, 8, line, attr);
  snprintf(line, sizeof line, "T:%02X/%02X", wd.track, d.head);
  screen_text(s, 72, 9, line, attr);
  snprintf(line, sizeof line, "S:%02X/%02X", wd.side, wd.system);
  screen_text(s, 72, 10, line, attr);
}

void draw_stack(TextScreen& s) {
  screen_frame(s, 72, 12, 7, 10, "stack");
  static const char* const labels[10] = {"-2", "SP", "+2", "+4", "+6", "+8", "+A", "+C", "+E", "10"};
  uint32_t sp = monitor_processor().sp;
  for (int i = 0; i < 10; i++) {
    // Row 0 is the word just below the stack pointer and row 1 the one the next POP takes: with SP
    // at FF40 they are read from FF3E and FF40. Row 9 is 9 * 2 - 2 = 16 bytes up, hence its label
    // "10".
    uint32_t a = sp + uint32_t(i * 2 - 2);
    char line[16];
    // Words are stored low byte first, so the byte at a + 1 is printed first.
    snprintf(line, sizeof line, "%s:%02X%02X", labels[i], monitor_peek(a + 1), monitor_peek(a));
    screen_text(s, 72, 12 + i, line, ATTR_TEXT);
  }
}

// The name of what a 16K window of the main processor maps.
std::string page_name(const uint8_t* page) {
  char name[8];
  uint32_t index = page_index(page);
  // RAM is tested first, then the known ROMs by their page pointers; a ROM that matches none gets
  // its number. The names are five characters wide to fit the seven columns after "0:".
  if (is_ram(page)) snprintf(name, sizeof name, "RAM%2X", index);
  else if (page == rom_basic48) return "BASIC";
  else if (page == rom_trdos) return "TRDOS";
  else if (page == rom_basic128) return "B128K";
  else if (page == rom_service) return "SVM  ";
  else if (index >= CACHE_PAGE_INDEX && index < DISCARD_PAGE_INDEX)
    return conf.cache_size > 16 ? (index == CACHE_PAGE_INDEX ? "CACH0" : "CACH1") : "CACHE";
  else snprintf(name, sizeof name, "ROM%2X", index - ROM_PAGE_INDEX);
  return name;
}

void draw_pages(TextScreen& s) {
  screen_frame(s, 72, 23, 7, 4, "pages");
  Z80& z = monitor_processor();
  for (int w = 0; w < 4; w++) {
    std::string name;
    if (&z == &cpu) {
      // The main processor's windows come straight from its read banks; the other processor is
      // asked for the memory behind each window's first address, so window 2 asks for 8000.
      name = page_name(bank_read[w]);
    } else {
      uint32_t index = page_index(z.direct_mem(uint32_t(w) * PAGE_SIZE));
      char text[16];
      // Here the RAM pages are numbered after the ROM pages, so one comparison separates them and
      // subtracting the base gives the page number.
      if (index >= GS_RAM_PAGE_INDEX) snprintf(text, sizeof text, "RAM%2X", index - GS_RAM_PAGE_INDEX);
      else snprintf(text, sizeof text, "ROM%2X", index - GS_ROM_PAGE_INDEX);
      name = text;
    }
    char line[16];
    snprintf(line, sizeof line, "%d:%s", w, name.c_str());
    screen_text(s, 72, 23 + w, line, ATTR_TEXT);
  }
}

void draw_ay(TextScreen& s) {
  bool two = conf.ay_scheme >= AY_SCHEME_PSEUDO;
  // With a single chip the stored selection is ignored and chip 0 is shown.
  unsigned chip = two ? monitor.ay & 1 : 0;
  const AyChip& ay = ay_chips[chip];
  char name[8];
  // "AY:" has no conversion, so printf simply ignores the chip number passed with it.
  snprintf(name, sizeof name, two ? "AY%u" : "AY:", chip);
  screen_text(s, 28, 28, name, ATTR_TITLE);
  for (unsigned r = 0; r < 16; r++) {
    char digit[2] = {"0123456789ABCDEF"[r], 0}, value[4];
    snprintf(value, sizeof value, "%02X", ay.regs[r]);
    uint8_t attr = r == ay.selected ? ATTR_CHANGED : ATTR_TEXT;
    // The heading digit stands over the low digit of its value: register 10 has its digit in
    // column 62 and its value in 61 and 62.
    screen_text(s, int(32 + 3 * r), 28, digit, ATTR_TITLE);
    screen_text(s, int(31 + 3 * r), 29, value, attr);
  }
}

void draw_time(TextScreen& s) {
  char line[40];
  // The clock is the main processor's even when the other one is shown; only the reference comes
  // from the shown view. The unsigned difference is made signed, so a clock earlier than the
  // reference prints as a negative number.
  int64_t delta = int64_t(machine.t_total + cpu.t - monitor_view().time_reference);
  snprintf(line, sizeof line, "time delta:%14" PRId64 "t", delta);
  screen_text(s, 1, 28, line, ATTR_TEXT);
}

}  // namespace

void draw_monitor(TextScreen& s) {
  // The panes write only their own cells, so anything left from the previous drawing has to go
  // first.
  screen_clear(s);
  draw_registers(s);
  draw_code(s);
  draw_memory(s);
  draw_upper(s);
  draw_stack(s);
  draw_ay(s);
  draw_pages(s);
  draw_ports(s);
  draw_beta(s);
  draw_time(s);
}

void monitor_type(MonitorKey key) {
  // Only these three panes take typing; the others are display only.
  switch (monitor.pane) {
    case PANE_REGS: registers_type(key); break;
    case PANE_CODE: code_type(key); break;
    case PANE_MEMORY: memory_type(key); break;
  }
}
