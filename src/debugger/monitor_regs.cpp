// The register pane: four lines of fields, a cursor over them and their editors.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/machine.h"
#include "debugger/monitor.h"

namespace {

// The kind decides how a field is edited: hex fields open a digit editor, IM steps through its
// modes, and IFF and flag fields flip in place.
enum FieldKind : uint8_t { FIELD_HEX, FIELD_IM, FIELD_IFF, FIELD_FLAG };

struct RegField {
  const char* name;
  uint8_t row, column, width;  // column within the pane
  FieldKind kind;
};

// In cursor order; the flags are bits 7-0 of F from the left.
const RegField fields[] = {
  {"a", 0, 3, 2, FIELD_HEX},     {"f", 0, 5, 2, FIELD_HEX},    {"af'", 0, 11, 4, FIELD_HEX},
  {"sp", 0, 19, 4, FIELD_HEX},   {"i", 0, 28, 2, FIELD_HEX},   {"r", 0, 30, 2, FIELD_HEX},
  {"bc", 1, 3, 4, FIELD_HEX},    {"bc'", 1, 11, 4, FIELD_HEX}, {"pc", 1, 19, 4, FIELD_HEX},
  {"de", 2, 3, 4, FIELD_HEX},    {"de'", 2, 11, 4, FIELD_HEX}, {"ix", 2, 19, 4, FIELD_HEX},
  {"im", 2, 26, 1, FIELD_IM},    {"iff1", 2, 30, 1, FIELD_IFF}, {"iff2", 2, 31, 1, FIELD_IFF},
  {"hl", 3, 3, 4, FIELD_HEX},    {"hl'", 3, 11, 4, FIELD_HEX}, {"iy", 3, 19, 4, FIELD_HEX},
  {"SF", 3, 24, 1, FIELD_FLAG},  {"ZF", 3, 25, 1, FIELD_FLAG}, {"F5", 3, 26, 1, FIELD_FLAG},
  {"HF", 3, 27, 1, FIELD_FLAG},  {"F3", 3, 28, 1, FIELD_FLAG}, {"PF", 3, 29, 1, FIELD_FLAG},
  {"NF", 3, 30, 1, FIELD_FLAG},  {"CF", 3, 31, 1, FIELD_FLAG},
};
constexpr unsigned FIELD_COUNT = sizeof fields / sizeof fields[0];
// The index of SF. Flag i is bit 7 - (i - 18) of F, so CF at 25 is bit 0. Adding or moving a table
// entry also shifts the numbers used in slot, field_value, set_field and edit_field.
constexpr unsigned FIRST_FLAG = 18;
constexpr int PANE_COLUMN = 1, PANE_ROW = 1;

// The 32-bit slot and the byte within it (0 low, 1 high, 2 the whole pair) of a hex field.
struct Slot {
  uint32_t* pair;
  uint8_t* byte;
};

// Maps a table index to its storage. R, IM, the IFFs and the flags have no case and get two null
// pointers, so field_value must deal with them before it calls this. The byte casts rely on the
// low byte being first in memory, as on a little-endian host.
Slot slot(TZ80State& z, unsigned index) {
  auto high = [](uint32_t& pair) { return reinterpret_cast<uint8_t*>(&pair) + 1; };
  auto low = [](uint32_t& pair) { return reinterpret_cast<uint8_t*>(&pair); };
  switch (index) {
    case 0: return {nullptr, high(z.af)};
    case 1: return {nullptr, low(z.af)};
    case 2: return {&z.alt_af, nullptr};
    case 3: return {&z.sp, nullptr};
    case 4: return {nullptr, &z.i};
    case 6: return {&z.bc, nullptr};
    case 7: return {&z.alt_bc, nullptr};
    case 8: return {&z.pc, nullptr};
    case 9: return {&z.de, nullptr};
    case 10: return {&z.alt_de, nullptr};
    case 11: return {&z.ix, nullptr};
    case 15: return {&z.hl, nullptr};
    case 16: return {&z.alt_hl, nullptr};
    case 17: return {&z.iy, nullptr};
  }
  return {nullptr, nullptr};
}

uint32_t field_value(TZ80State& z, unsigned index) {
  const RegField& f = fields[index];
  if (index == 5) return z.r();
  if (f.kind == FIELD_IM) return z.im;
  if (index == 13) return z.iff1;
  if (index == 14) return z.iff2;
  // For ZF, index 19, the shift is 7 - 1 = 6.
  if (f.kind == FIELD_FLAG) return z.af >> (7 - (index - FIRST_FLAG)) & 1;
  Slot s = slot(z, index);
  return s.pair ? *s.pair & 0xFFFF : *s.byte;
}

// Writes hex fields only; the other kinds are changed directly in edit_field.
void set_field(Z80& z, unsigned index, uint32_t value) {
  if (index == 5) {
    // R is kept in two parts, with bit 7 held separately in r_hi, so both must be set for the new
    // value to read back.
    z.r_low = uint8_t(value);
    z.r_hi = uint8_t(value & 0x80);
    return;
  }
  Slot s = slot(z, index);
  // The upper 16 bits of the slot survive: writing 1234 over 00015678 leaves 00011234.
  if (s.pair) *s.pair = (*s.pair & ~0xFFFFu) | (value & 0xFFFF);
  else if (s.byte) *s.byte = uint8_t(value);
}

// True for the four-digit fields, whose values can serve as addresses for the jumps below.
bool is_pair(unsigned index) { return fields[index].kind == FIELD_HEX && fields[index].width == 4; }

}  // namespace

void draw_registers(TextScreen& s) {
  screen_frame(s, PANE_COLUMN, PANE_ROW, 32, 4, "regs");
  Z80& z = monitor_processor();
  const TZ80State& before = monitor_view().snapshot;
  bool active = monitor.pane == PANE_REGS;
  uint8_t text = active ? ATTR_ACTIVE : ATTR_TEXT;
  static const char* const layout[4] = {"af:**** af'**** sp:**** ir: ****", "bc:**** bc'**** pc:**** t:******",
                                        "de:**** de'**** ix:**** im?,i:**", "hl:**** hl'**** iy:**** ########"};
  // The template goes first and the loop below overwrites its placeholders, so the columns in the
  // table must match these strings.
  for (int r = 0; r < 4; r++) screen_text(s, PANE_COLUMN, PANE_ROW + r, layout[r], text);
  for (unsigned i = 0; i < FIELD_COUNT; i++) {
    const RegField& f = fields[i];
    uint32_t value = field_value(z, i);
    char cell[16];
    if (f.kind == FIELD_FLAG) {
      // A set flag shows its capital or digit, a clear one its small letter or a dot.
      cell[0] = value ? "SZ5H3PNC"[i - FIRST_FLAG] : "sz.h.pnc"[i - FIRST_FLAG];
      cell[1] = 0;
    } else {
      snprintf(cell, sizeof cell, "%0*X", int(f.width & 7), value & 0xFFFF);
    }
    // field_value takes a non-const reference, so the snapshot is copied before it is read.
    TZ80State old = before;
    uint8_t attr = field_value(old, i) != value ? uint8_t(ATTR_CHANGED) : text;
    // Comes last, so the cursor hides the colour of a changed value.
    if (active && i == monitor.reg_cursor) attr = ATTR_CURSOR_ACTIVE;
    screen_text(s, PANE_COLUMN + f.column, PANE_ROW + f.row, cell, attr);
  }
  char t[8];
  // A halt with iff1 clear is shown in place of the t counter; both texts are six characters wide.
  if (z.halted && !z.iff1)
    snprintf(t, sizeof t, "DiHALT");
  else
    snprintf(t, sizeof t, "%6d", int(z.t));
  screen_text(s, PANE_COLUMN + 26, PANE_ROW + 1, t, text);
}

// Draws the pane on a blank screen and cuts out its four rows of 32 characters; colours are lost.
std::string register_pane_text() {
  TextScreen s;
  screen_clear(s);
  draw_registers(s);
  std::string text;
  for (int r = 0; r < 4; r++) text += screen_row(s, PANE_ROW + r).substr(PANE_COLUMN, 32) + "\n";
  return text;
}

void reg_move(int dx, int dy) {
  const RegField& f = fields[monitor.reg_cursor];
  if (dx) {
    // A step left from index 0 wraps to a huge unsigned number, so one comparison covers both
    // ends. The row test keeps the cursor from running on into the next line.
    unsigned next = unsigned(int(monitor.reg_cursor) + dx);
    if (next < FIELD_COUNT && fields[next].row == f.row) monitor.reg_cursor = next;
    return;
  }
  // Picks the field of the next row with the nearest column, the earlier one on a tie. Down from i
  // at column 28 leads to pc at 19. Past the top or bottom row nothing matches and the cursor
  // stays.
  int row = f.row + dy;
  unsigned best = monitor.reg_cursor;
  int best_distance = 1 << 20;
  for (unsigned i = 0; i < FIELD_COUNT; i++) {
    if (fields[i].row != row) continue;
    int distance = abs(int(fields[i].column) - int(f.column));
    if (distance < best_distance) best = i, best_distance = distance;
  }
  monitor.reg_cursor = best;
}

namespace {

void edit_field(unsigned index, char first) {
  Z80& z = monitor_processor();
  const RegField& f = fields[index];
  switch (f.kind) {
    case FIELD_IM: z.im = uint8_t((z.im + 1) % 3); return;
    case FIELD_IFF: (index == 13 ? z.iff1 : z.iff2) ^= 1; return;
    case FIELD_FLAG: z.af ^= 1u << (7 - (index - FIRST_FLAG)); return;
    case FIELD_HEX: {
      // The editor works on a copy, so Escape leaves the register unchanged.
      uint32_t value = field_value(z, index);
      if (edit_hex_at(PANE_COLUMN + f.column, PANE_ROW + f.row, f.width, value, first)) set_field(z, index, value);
      return;
    }
  }
}

}  // namespace

void reg_edit() { edit_field(monitor.reg_cursor, 0); }

// Names match exactly, including case, and an unknown one does nothing. The focus and cursor move
// before the editor opens and stay there after Escape.
void reg_edit_named(const char* name) {
  for (unsigned i = 0; i < FIELD_COUNT; i++) {
    if (strcmp(fields[i].name, name) != 0) continue;
    monitor.pane = PANE_REGS;
    monitor.reg_cursor = i;
    edit_field(i, 0);
    return;
  }
}

// bit is a mask, not a bit number. Being eight bits wide, it can reach only F, the low byte of af.
void reg_toggle_flag(uint8_t bit) { monitor_processor().af ^= bit; }

void registers_type(MonitorKey key) {
  const RegField& f = fields[monitor.reg_cursor];
  bool hex = (key.ch >= '0' && key.ch <= '9') || (key.ch >= 'a' && key.ch <= 'f') || (key.ch >= 'A' && key.ch <= 'F');
  // The typed digit is handed on so that it becomes the first digit of the new value.
  if (hex && f.kind == FIELD_HEX) edit_field(monitor.reg_cursor, key.ch);
  else if (key.code == MK_ENTER || key.code == MK_SPACE) reg_edit();
}

void reg_code_jump() {
  if (!is_pair(monitor.reg_cursor)) return;
  code_set(field_value(monitor_processor(), monitor.reg_cursor));
  monitor.pane = PANE_CODE;
}

void reg_data_jump() {
  if (!is_pair(monitor.reg_cursor)) return;
  // memory_set switches the source and the focus itself, so no pane is set here.
  memory_set(field_value(monitor_processor(), monitor.reg_cursor));
}
