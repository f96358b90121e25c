/*
 * Decodes Z80 machine code into text by matching it against a pattern table and expanding the text
 * of the row found. disassemble strips the index prefixes, picks the row and reads operand bytes
 * as the row's text calls for them, so the text's order must follow the byte order. listing_text
 * puts the address and a label or the bytes in front. previous_instruction uses only the returned
 * lengths, walking forward to find where the instruction before an address starts.
 */
#include "debugger/disasm.h"

#include <cstdio>
#include <cstring>

#include "debugger/labels.h"
#include "debugger/patterns.h"

namespace {

// The bytes of one instruction being decoded; reads past the window give 0.
struct Code {
  const uint8_t* bytes;
  unsigned window;
  uint8_t at(unsigned i) const { return i < window ? bytes[i] : 0; }
};

// Appends to a bounded text.
struct Text {
  char* out;
  unsigned size;
  unsigned used = 0;
  // Text that does not fit is cut off, and one place is kept for the terminator, so `out` is a
  // valid string after each call.
  void add(const char* s) {
    while (*s && used + 1 < size) out[used++] = *s++;
    out[used] = 0;
  }
  void addf(const char* format, unsigned a, unsigned b = 0) {
    char part[32];
    snprintf(part, sizeof part, format, a, b);
    add(part);
  }
};

void add_address(Text& text, uint32_t address, bool show_labels) {
  address &= 0xFFFF;
  // Address 0 is printed as a number even when a label exists for it.
  if (show_labels && address) {
    if (const char* name = label_at_address(address)) {
      char part[21];
      snprintf(part, sizeof part, "%.20s", name);
      text.add(part);
      return;
    }
  }
  text.addf("%04X", address);
}

// "(ix+05)", "(iy-80)": the displaced operand of an index prefix.
void add_displaced(Text& text, int set, uint8_t displacement) {
  char part[16];
  // Widened to int before the sign is turned, so 80 hexadecimal (-128) correctly prints as "-80".
  int d = int8_t(displacement);
  snprintf(part, sizeof part, "(i%c%c%02X)", index_letter(set), d < 0 ? '-' : '+', d < 0 ? -d : d);
  text.add(part);
}

// The first matching row wins, so the table's order decides between overlapping patterns. A row of
// length 0 ends the table.
const PatternRow* match_row(const Code& code, unsigned at) {
  for (const PatternRow* row = pattern_rows(); row->length; row++) {
    bool match = true;
    for (unsigned i = 0; i < row->length; i++)
      if ((code.at(at + i) & row->mask[i]) != row->value[i]) match = false;
    if (match) return row;
  }
  return nullptr;
}

// Operands start at column 5 when the mnemonic is shorter.
void lay_out(char* text) {
  char* space = strchr(text, ' ');
  if (!space || space - text >= 4) return;
  // "ld a,b" has its space at index 2, so two more spaces go in and the operand starts at index 5,
  // where it already stands after a four-letter mnemonic.
  unsigned pad = unsigned(4 - (space - text));
  memmove(space + pad, space, strlen(space) + 1);
  memset(space, ' ', pad);
}

}  // namespace

unsigned disassemble(const uint8_t* bytes, unsigned window, uint32_t address, bool show_labels,
                     char* out) {
  Code code{bytes, window ? window : 1};
  Text text{out, DISASM_TEXT};
  out[0] = 0;
  unsigned at = 0;
  int set = 0;
  // In a chain of prefixes the last one decides: DD FD 21 is decoded with iy.
  while (at < code.window && (code.at(at) == 0xDD || code.at(at) == 0xFD))
    set = code.at(at++) == 0xDD ? 1 : 2;
  if (at == code.window) {
    text.add("nop*");
    return at;
  }
  unsigned start = at;  // the first byte after the prefixes
  unsigned op_at = at;
  if (code.at(at) == 0xED) {
    // ED cancels an index prefix before it. The row is still matched from the ED byte, while
    // register fields come from the byte after it.
    set = 0;
    op_at = at + 1;
  }
  const PatternRow* row = match_row(code, start);
  if (!row) {
    text.add("???");
    return start + 1;
  }
  uint8_t op = code.at(op_at);
  unsigned next = op_at + 1;  // the next operand byte
  auto take = [&] { return code.at(next++); };
  auto reg = [&](unsigned field) {
    // Field 6 is the memory operand; with an index prefix its displacement byte is taken just when
    // it is printed.
    if (set && field == 6)
      add_displaced(text, set, take());
    else
      text.add(reg8_names[set][field]);
  };
  for (const char* p = row->text; *p; p++) {
    uint8_t c = uint8_t(*p);
    switch (c) {
      case OP_NN: {
        unsigned lo = take();
        add_address(text, lo | take() << 8, show_labels);
        break;
      }
      case OP_N: text.addf("%02X", take()); break;
      case OP_E: {
        int8_t d = int8_t(take());
        // Relative to the byte after the displacement: 18 FE at 8000 has next = 2 and d = -2,
        // giving 8000.
        add_address(text, address + next + d, show_labels);
        break;
      }
      case OP_RP: text.add(pair_names[set][op >> 4 & 3]); break;
      case OP_RP2: text.add((op >> 4 & 3) == 3 ? "af" : pair_names[set][op >> 4 & 3]); break;
      case OP_R53: reg(op >> 3 & 7); break;
      case OP_R20: reg(op & 7); break;
      // When the other operand is memory, the index prefix applies to that one alone: DD 66 05
      // loads plain h, not half of ix.
      case OP_LDD: if ((op & 7) == 6) text.add(reg8_names[0][op >> 3 & 7]); else reg(op >> 3 & 7); break;
      case OP_LDS: if ((op >> 3 & 7) == 6) text.add(reg8_names[0][op & 7]); else reg(op & 7); break;
      case OP_HL: text.add(pair_names[set][2]); break;
      case OP_JR: text.add(jr_names[op >> 3 & 7]); break;
      case OP_ALU: text.add(alu_names[op >> 3 & 7]); break;
      case OP_CC: text.add(cc_names[op >> 3 & 7]); break;
      case OP_CB: {
        if (!set) {
          uint8_t cb = take();
          text.add(cb_names[cb >> 3]);
          text.add(reg8_names[0][cb & 7]);
          break;
        }
        // With an index prefix the displacement stands before the CB operation byte, not after it.
        uint8_t displacement = take();
        uint8_t cb = take();
        text.add(cb_names[cb >> 3]);
        // Every form but bit and (ix+d) alone also copies the result into a register.
        if ((cb & 7) != 6 && (cb & 0xC0) != 0x40) {
          text.add(reg8_names[0][cb & 7]);
          text.add(",");
        }
        add_displaced(text, set, displacement);
        break;
      }
      default: {
        char literal[2] = {char(c), 0};
        text.add(literal);
      }
    }
  }
  lay_out(out);
  unsigned length = start + row->length;
  // Operand bytes may lie beyond those the row matched, so the larger count is the length.
  return next > length ? next : length;
}

unsigned listing_text(const uint8_t* code, unsigned window, uint32_t address, bool show_labels,
                      char* line) {
  char text[DISASM_TEXT];
  unsigned length = disassemble(code, window, address, show_labels, text);
  Text out{line, LISTING_TEXT};
  out.addf("%04X ", address & 0xFFFF);
  const char* label = show_labels ? label_at_address(address & 0xFFFF) : nullptr;
  if (label) {
    char part[11];
    snprintf(part, sizeof part, "%.10s", label);
    out.add(part);
  } else if (!show_labels) {
    unsigned first = 0;
    // The column holds four bytes; a six-byte instruction shows ".." and its last four, which
    // still ends before column 16.
    if (length > 4) {
      out.add("..");
      first = length - 4;
    }
    for (unsigned i = first; i < length; i++) out.addf("%02X", i < window ? code[i] : 0);
  }
  while (out.used < 16) out.add(" ");
  out.add(text);
  return length;
}

// `code_before` must hold the 16 bytes before `address` followed by DISASM_WINDOW more. Decoding
// starts 16 bytes back and stops at the instruction that reaches or crosses `address`; if that one
// begins at offset 14, the result is address - 2, wrapped to 16 bits.
uint32_t previous_instruction(const uint8_t* code_before, uint32_t address) {
  char text[DISASM_TEXT];
  unsigned at = 0;
  while (true) {
    unsigned length = disassemble(code_before + at, 16 + DISASM_WINDOW - at, 0, false, text);
    if (at + length >= 16) break;
    at += length;
  }
  return (address - 16 + at) & 0xFFFF;
}
