#include "debugger/assembler.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "debugger/patterns.h"

namespace {

constexpr char PROTECTED_SPACE = 1;

// The typed line in the table's spelling, with the typed column of every character.
struct Line {
  std::string text;
  std::vector<unsigned> column;
};

bool alnum(char c) { return isalnum(uint8_t(c)) != 0; }

// Lower case except after a quote; spaces only between two letters or digits, and before
// "(" or "#", so "LD  A , B" reads "ld a,b" and "JP (HL)" reads "jp (hl)".
Line normalize(const char* typed) {
  std::string raw(typed);
  for (char& c : raw)
    if (c == '\t') c = ' ';
  size_t n = raw.size();
  while (n && (raw[n - 1] == '\n' || raw[n - 1] == '\r')) n--;
  raw.resize(n);
  std::vector<bool> guarded(n);
  for (size_t i = 0; i + 1 < n; i++) guarded[i] = raw[i] == ' ' && (raw[i + 1] == '(' || raw[i + 1] == '#');
  Line line;
  auto put = [&](char c, size_t at) {
    line.text += c;
    line.column.push_back(unsigned(at));
  };
  size_t i = 0;
  while (i < n && raw[i] == ' ') i++;
  for (; i < n && raw[i] != ' '; i++) put(char(tolower(uint8_t(raw[i]))), i);
  while (i < n) {
    if (guarded[i]) {
      put(PROTECTED_SPACE, i++);
      continue;
    }
    if (raw[i] == ' ') {
      size_t end = i;
      while (end < n && raw[end] == ' ' && !guarded[end]) end++;
      if (!line.text.empty() && alnum(line.text.back()) && end < n && alnum(raw[end])) put(' ', i);
      i = end;
      continue;
    }
    put(i && raw[i - 1] == '\'' ? raw[i] : char(tolower(uint8_t(raw[i]))), i);
    i++;
  }
  if (!line.text.empty() && (line.text.back() == ' ' || line.text.back() == PROTECTED_SPACE)) {
    line.text.pop_back();
    line.column.pop_back();
  }
  for (char& c : line.text)
    if (c == PROTECTED_SPACE) c = ' ';
  return line;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One row tried against the line with one name set.
struct Attempt {
  const std::string& s;
  size_t pos = 0;
  int set;
  uint32_t address;
  uint8_t out[ASM_MAX_BYTES] = {};
  unsigned placed = 0;       // bytes written so far, from out[0]
  unsigned op_index = 0;     // the byte names OR their index into
  bool displaced = false;    // an (ix+d) operand was placed
  bool index_half = false;   // xh, xl, yh or yl was used
  bool plain_half = false;   // h or l was used where the prefix would mean xh or xl
  unsigned ld_fields = 0;    // ld r,r': how many operands were field 6
  bool indexed = false;      // an operand means the index register (the prefix is needed)

  Attempt(const std::string& text, int name_set, uint32_t at) : s(text), set(name_set), address(at) {}

  void place(uint8_t byte) {
    if (placed < ASM_MAX_BYTES) out[placed] = byte;
    placed++;
  }

  // The longest non-empty entry that begins the rest of the text; -1 when none.
  int name(const char* const* table, int count) {
    int best = -1;
    size_t best_length = 0;
    for (int i = 0; i < count; i++) {
      size_t length = strlen(table[i]);
      if (length > best_length && s.compare(pos, length, table[i]) == 0) {
        best = i;
        best_length = length;
      }
    }
    if (best >= 0) pos += best_length;
    return best;
  }

  // Hexadecimal digits; a run that spells a register or condition name is refused.
  bool number(uint32_t& value, bool wide) {
    size_t start = pos;
    uint64_t v = 0;
    while (pos < s.size() && hex_value(s[pos]) >= 0) {
      v = v * 16 + uint64_t(hex_value(s[pos++]));
      if (v > 0xFFFFFFFFu) v = 0xFFFFFFFFu;
    }
    size_t length = pos - start;
    if (!length) return false;
    std::string digits = s.substr(start, length);
    static const char* const names[] = {"a", "b", "c", "d", "e", "f", "af", "bc", "de"};
    for (const char* register_name : names)
      if (digits == register_name && (wide || length == 1)) {
        pos = start;
        return false;
      }
    value = uint32_t(v);
    return true;
  }

  // "(ix)", "(ix+d)", "(ix-d)" with the prefix's letter; places the displacement.
  bool displaced_operand() {
    if (!set || s.compare(pos, 2, "(i") != 0 || pos + 2 >= s.size() || s[pos + 2] != index_letter(set))
      return false;
    size_t start = pos;
    pos += 3;
    int d = 0;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
      bool negative = s[pos++] == '-';
      uint32_t value;
      if (!number(value, false) || value > (negative ? 128u : 127u)) {
        pos = start;
        return false;
      }
      d = negative ? -int(value) : int(value);
    }
    if (pos >= s.size() || s[pos] != ')') {
      pos = start;
      return false;
    }
    pos++;
    place(uint8_t(d));
    displaced = indexed = true;
    return true;
  }

  // An 8-bit register operand; returns its field or -1. `plain_halves`: h and l may stand
  // beside a displaced operand (ld h,(ix+5)).
  int reg(bool plain_halves) {
    if (displaced_operand()) return 6;
    int field = name(reg8_names[set], 8);
    if (field == 4 || field == 5) index_half = indexed = set != 0;
    if (field < 0 && set && plain_halves) {
      field = name(reg8_names[0], 8);
      if (field == 4 || field == 5) plain_half = true;
      else field = -1;
    }
    return field;
  }

  bool cb_group() {
    int operation = name(cb_names, 32);
    if (operation < 0) return false;
    int field;
    if (!set) {
      field = name(reg8_names[0], 8);
      if (field < 0) return false;
      place(uint8_t(operation * 8 + field));
      return true;
    }
    size_t start = pos;
    field = name(reg8_names[0], 8);
    if (field < 0 || field == 6 || pos >= s.size() || s[pos] != ',') {
      pos = start;
      field = 6;
    } else {
      pos++;
    }
    if (!displaced_operand()) return false;
    place(uint8_t(operation * 8 + field));
    return true;
  }

  bool operand(uint8_t code) {
    uint8_t& op = out[op_index];
    uint32_t value;
    int index;
    switch (code) {
      case OP_NN:
        if (!number(value, true) || value > 0xFFFF) return false;
        place(uint8_t(value));
        place(uint8_t(value >> 8));
        return true;
      case OP_N:
        if (pos + 2 < s.size() && s[pos] == '\'' && s[pos + 2] == '\'') {
          place(uint8_t(s[pos + 1]));
          pos += 3;
          return true;
        }
        if (!number(value, false) || value > 0xFF) return false;
        place(uint8_t(value));
        return true;
      case OP_E: {
        if (!number(value, true) || value > 0xFFFF) return false;
        uint32_t next = address + (set ? 1 : 0) + placed + 1;
        int16_t d = int16_t(uint16_t(value - next));
        if (d < -128 || d > 127) return false;
        place(uint8_t(d));
        return true;
      }
      case OP_RP:
        if ((index = name(pair_names[set], 4)) < 0) return false;
        if (index == 2) indexed = set != 0;
        op |= uint8_t(index << 4);
        return true;
      case OP_RP2:
        if (s.compare(pos, 2, "af") == 0) {
          pos += 2;
          op |= 0x30;
          return true;
        }
        if ((index = name(pair_names[set], 3)) < 0) return false;  // sp would read as af
        if (index == 2) indexed = set != 0;
        op |= uint8_t(index << 4);
        return true;
      case OP_R53:
      case OP_R20:
      case OP_LDD:
      case OP_LDS: {
        bool ld = code == OP_LDD || code == OP_LDS;
        if ((index = reg(ld)) < 0) return false;
        if (ld && index == 6) ld_fields++;
        op |= uint8_t(code == OP_R53 || code == OP_LDD ? index << 3 : index);
        return true;
      }
      case OP_HL:
        if (s.compare(pos, 2, pair_names[set][2]) != 0) return false;
        pos += 2;
        indexed = set != 0;
        return true;
      case OP_JR:
        if ((index = name(jr_names, 8)) < 0) return false;
        op |= uint8_t(index << 3);
        return true;
      case OP_ALU:
        if ((index = name(alu_names, 8)) < 0) return false;
        op |= uint8_t(index << 3);
        return true;
      case OP_CC:
        if ((index = name(cc_names, 8)) < 0) return false;
        op |= uint8_t(index << 3);
        return true;
      case OP_CB:
        return cb_group();
      default:
        if (pos >= s.size() || s[pos] != char(code)) return false;
        pos++;
        return true;
    }
  }

  // The row's byte count when it accepts the whole line, else 0.
  unsigned run(const PatternRow& row) {
    for (unsigned i = 0; i < row.length; i++) place(row.value[i]);
    op_index = row.value[0] == 0xED ? 1 : 0;
    for (const char* t = row.text; *t; t++)
      if (!operand(uint8_t(*t))) return 0;
    if (pos != s.size() || (set && !indexed)) return 0;
    // ld (hl),(hl) is halt; h and l beside (ix+d) only, xh and xl never.
    if (ld_fields > 1 || (plain_half && !displaced) || (index_half && displaced)) return 0;
    unsigned count = placed > row.length ? placed : row.length;
    return count + (set ? 1 : 0) <= ASM_MAX_BYTES ? count : 0;
  }
};

}  // namespace

unsigned assemble(const char* text, uint32_t address, uint8_t* bytes, unsigned* error_column) {
  Line line = normalize(text);
  size_t furthest = 0;
  for (int set = 0; set < 3; set++) {
    for (const PatternRow* row = pattern_rows(); row->length; row++) {
      if (set && row->value[0] == 0xED) continue;
      Attempt attempt(line.text, set, address);
      unsigned count = attempt.run(*row);
      if (attempt.pos > furthest) furthest = attempt.pos;
      if (!count) continue;
      unsigned n = 0;
      if (set) bytes[n++] = set == 1 ? 0xDD : 0xFD;
      memcpy(bytes + n, attempt.out, count);
      return n + count;
    }
  }
  if (error_column)
    *error_column = furthest < line.column.size() ? line.column[furthest]
                    : line.column.empty()         ? 0
                                                  : line.column.back() + 1;
  return 0;
}
