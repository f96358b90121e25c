// The disassembly pane: 21 listing lines from the top address, the cursor among them,
// bookmarks and the back-stack, and the line editor that assembles in place.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "debugger/assembler.h"
#include "debugger/disasm.h"
#include "debugger/monitor.h"

namespace {

// Shows the disassembly and carries out its movement, jump, bookmark and editing commands. Each
// processor's view holds a top address, a cursor and a column; layout derives the line addresses
// from the top, and settle makes sure the cursor is one of them, so commands that work with line
// indices call it first. Jumps through code_set and bookmarks push the old position on a
// back-stack that both processors share, and code_back pops it. Typing ends in edit_cursor_line,
// where the column decides between jumping, writing bytes and assembling.
constexpr int PANE_COLUMN = 1, PANE_ROW = 6, PANE_WIDTH = 32;

bool labels_shown() { return monitor.show_labels && monitor.processor == 0; }

unsigned listing(uint32_t address, char* line) {
  uint8_t window[DISASM_WINDOW];
  for (unsigned i = 0; i < DISASM_WINDOW; i++) window[i] = monitor_peek(address + i);
  return listing_text(window, DISASM_WINDOW, address & 0xFFFF, labels_shown(), line);
}

uint32_t previous(uint32_t address) {
  uint8_t window[16 + DISASM_WINDOW];
  // Z80 instructions vary in length and cannot be decoded backwards, so the 16 bytes before the
  // address are passed along with those from it on, for previous_instruction to find the boundary.
  for (unsigned i = 0; i < sizeof window; i++) window[i] = monitor_peek(address - 16 + i);
  return previous_instruction(window, address & 0xFFFF);
}

// The 21 line addresses from the top, and the one after the last.
void layout(ProcessorView& v) {
  char line[LISTING_TEXT];
  uint32_t a = v.top & 0xFFFF;
  // Fills 22 entries but decodes 21 instructions; the extra entry is where the next page starts.
  // The mask continues the listing at 0000 after FFFF.
  for (unsigned i = 0; i <= CODE_LINES; i++) {
    v.lines[i] = a;
    if (i < CODE_LINES) a = (a + listing(a, line)) & 0xFFFF;
  }
}

int cursor_line(const ProcessorView& v) {
  for (unsigned i = 0; i < CODE_LINES; i++)
    if (v.lines[i] == v.cursor) return int(i);
  // Also the result for a cursor inside the page that points into the middle of a listed
  // instruction.
  return -1;
}

// Puts the cursor on a line: the top follows it when it left the page.
void settle(ProcessorView& v) {
  if (v.cursor == UNSET) v.cursor = monitor_processor().pc & 0xFFFF;
  layout(v);
  if (cursor_line(v) < 0) {
    v.top = v.cursor;
    layout(v);
  }
}

// The last number of exactly four hexadecimal digits in the cursor line's text.
bool line_number(uint32_t& value) {
  ProcessorView& v = monitor_view();
  settle(v);
  char line[LISTING_TEXT];
  listing(v.cursor, line);
  // The first 16 columns hold the address and the bytes, which must not be taken for an operand.
  const char* text = strlen(line) > 16 ? line + 16 : "";
  bool found = false;
  for (size_t i = 0; text[i];) {
    size_t j = i;
    while (isxdigit(uint8_t(text[j])) && !islower(uint8_t(text[j]))) j++;
    // The digits may not touch another letter or digit. In "LD HL,5C00" the D is a run of one and
    // is passed over, while 5C00 has four digits after a comma and counts.
    bool bounded = (i == 0 || !isalnum(uint8_t(text[i - 1]))) && !isalnum(uint8_t(text[j]));
    if (j - i == 4 && bounded) {
      value = uint32_t(strtoul(std::string(text + i, 4).c_str(), nullptr, 16));
      found = true;
    }
    // Skips the whole run, or one character when there was none, so the scan always moves on.
    i = j > i ? j : i + 1;
  }
  return found;
}

bool hex_text(const std::string& text, uint32_t& value) {
  if (text.empty() || text.size() > 4) return false;
  for (char c : text)
    if (!isxdigit(uint8_t(c))) return false;
  value = uint32_t(strtoul(text.c_str(), nullptr, 16));
  return true;
}

// The editor over the cursor column, opened by a typed character or with the column's
// text; an entry that is not understood keeps it open.
void edit_cursor_line(char first) {
  ProcessorView& v = monitor_view();
  settle(v);
  int row = PANE_ROW + cursor_line(v);
  char line[LISTING_TEXT];
  unsigned length = listing(v.cursor, line);
  std::string text;
  int column = PANE_COLUMN, width = 4;
  if (v.column == 0) {
    char address[8];
    snprintf(address, sizeof address, "%04X", v.cursor);
    text = address;
  } else if (v.column == 1) {
    for (unsigned i = 0; i < length; i++) {
      char byte[4];
      snprintf(byte, sizeof byte, "%02X", monitor_peek(v.cursor + i));
      text += byte;
    }
    column += 5, width = 11;
  } else {
    text = std::string(line).substr(16);
    column += 16, width = 16;
  }
  if (first) text = std::string(1, first);
  // A typed character has already replaced the old text, so the next one must be appended; only an
  // editor opened on the old text lets the first key replace it.
  bool replace = !first;
  while (edit_line_at(column, row, width, text, replace)) {
    // After a rejected entry the text stays to be corrected instead of vanishing at the next key.
    replace = false;
    if (v.column == 0) {
      uint32_t address;
      if (!hex_text(text, address)) continue;
      code_set(address);
      return;
    }
    if (v.column == 1) {
      std::string digits;
      for (char c : text)
        if (c != ' ') digits += c;
      // Digits must pair up into bytes: "21 00 5C" becomes 21005C and writes three bytes, while
      // "210" keeps the editor open.
      bool ok = !digits.empty() && digits.size() % 2 == 0;
      for (char c : digits) ok = ok && isxdigit(uint8_t(c));
      if (!ok) continue;
      for (size_t i = 0; i < digits.size(); i += 2)
        monitor_poke(v.cursor + uint32_t(i / 2), uint8_t(strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
      return;
    }
    uint8_t bytes[ASM_MAX_BYTES];
    unsigned count = assemble(text.c_str(), v.cursor, bytes);
    if (!count) continue;
    for (unsigned i = 0; i < count; i++) monitor_poke(v.cursor + i, bytes[i]);
    // code_down lays the page out again from the new bytes, so the cursor lands after the
    // instruction just assembled, even if its length differs from the old one.
    code_down();
    return;
  }
}

}  // namespace

void draw_code(TextScreen& s) {
  Z80& z = monitor_processor();
  ProcessorView& v = monitor_view();
  settle(v);
  char title[24];
  snprintf(title, sizeof title, "Z80(%u) %04X", monitor.processor, unsigned(z.last_branch));
  screen_frame(s, PANE_COLUMN, PANE_ROW, PANE_WIDTH, int(CODE_LINES), title);
  bool active = monitor.pane == PANE_CODE;
  uint32_t pc = z.pc & 0xFFFF;
  Transfer transfer = classify_instruction(z, pc);
  for (unsigned i = 0; i < CODE_LINES; i++) {
    uint32_t a = v.lines[i];
    char line[LISTING_TEXT];
    listing(a, line);
    uint8_t attr = active ? ATTR_ACTIVE : ATTR_TEXT;
    if (z.access_marks[a] & BP_EXEC) attr = ATTR_BREAK;
    // Tested after the breakpoint, so the PC line keeps its own colour when it has one.
    if (a == pc) attr = ATTR_PC;
    int row = PANE_ROW + int(i);
    screen_text(s, PANE_COLUMN, row, line, attr, PANE_WIDTH);
    if (a == v.cursor) {
      // Offset and width of the highlight for the address, bytes and text columns.
      static const int spans[3][2] = {{0, 4}, {5, 11}, {16, 16}};
      screen_attr(s, PANE_COLUMN + spans[v.column][0], row, spans[v.column][1],
                  active ? ATTR_CURSOR_ACTIVE : ATTR_CURSOR);
    }
    if (a == pc && transfer.kind != XFER_NONE && transfer.kind != XFER_REPEAT) {
      // A target at or below the PC's address gets the up arrow, a jump to itself included.
      char arrow = (transfer.target & 0xFFFF) <= pc ? '\x18' : '\x19';
      // The text of a return or an indirect jump does not show where it goes, so the address is
      // printed before the arrow.
      if (transfer.kind == XFER_RETURN || transfer.kind == XFER_INDIRECT) {
        char target[8];
        snprintf(target, sizeof target, "%04X%c", transfer.target & 0xFFFF, arrow);
        screen_text(s, PANE_COLUMN + PANE_WIDTH - 5, row, target, attr);
      } else {
        screen_text(s, PANE_COLUMN + PANE_WIDTH - 1, row, std::string(1, arrow), attr);
      }
    }
  }
  // Runs after all the rows are drawn, since the target may be on an earlier line and drawing a
  // row would cover its marker.
  if (transfer.kind != XFER_NONE && transfer.kind != XFER_REPEAT)
    for (unsigned i = 0; i < CODE_LINES; i++)
      if (v.lines[i] == (transfer.target & 0xFFFF)) screen_text(s, PANE_COLUMN + 4, PANE_ROW + int(i), "\x10", ATTR_CHANGED);
}

void code_push_position() {
  ProcessorView& v = monitor_view();
  if (monitor.back_count == BACK_DEPTH) {
    // A full stack drops its oldest position to make room.
    for (unsigned i = 1; i < BACK_DEPTH; i++) monitor.back[i - 1] = monitor.back[i];
    monitor.back_count--;
  }
  monitor.back[monitor.back_count++] = {v.top, v.cursor};
}

void code_set(uint32_t address) {
  code_push_position();
  ProcessorView& v = monitor_view();
  v.top = v.cursor = address & 0xFFFF;
}

void code_find_pc() {
  ProcessorView& v = monitor_view();
  // Unlike code_set this does not push the old position, so code_back cannot return to it.
  v.top = v.cursor = monitor_processor().pc & 0xFFFF;
}

void code_up() {
  ProcessorView& v = monitor_view();
  settle(v);
  int line = cursor_line(v);
  if (line > 0) {
    v.cursor = v.lines[line - 1];
    return;
  }
  // On the top line the page scrolls back by one instruction.
  v.top = v.cursor = previous(v.top);
}

void code_down() {
  ProcessorView& v = monitor_view();
  settle(v);
  int line = cursor_line(v);
  if (line + 1 < int(CODE_LINES)) {
    v.cursor = v.lines[line + 1];
    return;
  }
  v.top = v.lines[1];
  v.cursor = v.lines[CODE_LINES];
}

void code_page(int direction) {
  ProcessorView& v = monitor_view();
  settle(v);
  int line = cursor_line(v);
  if (direction > 0) {
    v.top = v.lines[CODE_LINES];
  } else {
    // Goes back one instruction at a time, as 21 lines have no fixed length in bytes.
    for (unsigned i = 0; i < CODE_LINES; i++) v.top = previous(v.top);
  }
  layout(v);
  // The cursor keeps its row on the screen, not its address.
  v.cursor = v.lines[line];
}

void code_column(int direction) {
  ProcessorView& v = monitor_view();
  int column = v.column + direction;
  if (column >= 0 && column <= 2) v.column = uint8_t(column);
}

void code_back() {
  if (!monitor.back_count) return;
  ProcessorView& v = monitor_view();
  const CodePosition& p = monitor.back[--monitor.back_count];
  v.top = p.top;
  v.cursor = p.cursor;
}

void code_bookmark_save(unsigned slot) {
  ProcessorView& v = monitor_view();
  settle(v);
  // `slot` indexes the array directly and must be 0 to 7.
  monitor.bookmarks[slot] = {v.top, v.cursor};
}

void code_bookmark_restore(unsigned slot) {
  const CodePosition& p = monitor.bookmarks[slot];
  if (p.cursor == UNSET) return;
  code_push_position();
  ProcessorView& v = monitor_view();
  v.top = p.top;
  v.cursor = p.cursor;
}

void code_context() {
  uint32_t value;
  if (line_number(value)) code_set(value);
}

void code_data_jump() {
  uint32_t value;
  if (line_number(value)) memory_set(value);
}

void code_toggle_breakpoint() {
  ProcessorView& v = monitor_view();
  settle(v);
  // Flips only the execution bit; other marks on this address stay.
  monitor_processor().access_marks[v.cursor & 0xFFFF] ^= BP_EXEC;
}

void code_set_pc() {
  ProcessorView& v = monitor_view();
  settle(v);
  Z80& z = monitor_processor();
  // Replaces the low 16 bits and keeps whatever the register holds above them.
  z.pc = (z.pc & ~0xFFFFu) | v.cursor;
}

void code_goto() {
  ProcessorView& v = monitor_view();
  // UNSET does not fit in four digits, so the prompt starts from 0 instead.
  uint32_t address = v.cursor == UNSET ? 0 : v.cursor;
  if (prompt_hex("goto", "address: ", 4, address, PANE_COLUMN, PANE_ROW)) code_set(address);
}

void code_assemble_line() {
  ProcessorView& v = monitor_view();
  settle(v);
  edit_cursor_line(0);
}

void code_type(MonitorKey key) {
  if (isalnum(uint8_t(key.ch))) edit_cursor_line(key.ch);
}
