// The Z80 instruction patterns and register-name tables shared by the disassembler and
// the assembler. Index prefixes are handled around the table by swapping name tables.
#pragma once
#include <cstdint>

// Operand codes inside a template (every other byte is a literal character).
enum : uint8_t {
  OP_NN = 9,      // 16-bit operand, little-endian
  OP_N = 10,      // 8-bit operand
  OP_E = 27,      // relative target
  OP_RP = 138,    // pair from bits 5-4: bc de hl sp
  OP_R53 = 139,   // register from bits 5-3
  OP_CB = 140,    // the CB-prefixed group
  OP_JR = 141,    // djnz / jr / jr cc from bits 5-3
  OP_HL = 142,    // hl or the index register
  OP_R20 = 143,   // register from bits 2-0
  OP_ALU = 144,   // operation from bits 5-3
  OP_CC = 145,    // condition from bits 5-3
  OP_RP2 = 146,   // pair from bits 5-4 with af (push/pop)
  OP_LDD = 157,   // destination of ld r,r'
  OP_LDS = 158,   // source of ld r,r'
};

// One row: n (1 or 2) value and mask bytes; the template with its operand codes.
struct PatternRow {
  uint8_t length;
  uint8_t value[2];
  uint8_t mask[2];
  const char* text;  // operand codes already in place, 0-terminated
};

// The rows in matching order, ended by a row of length 0.
const PatternRow* pattern_rows();

// Name tables; `set` is 0 without an index prefix, 1 with #DD, 2 with #FD. An empty entry
// never matches typed text (entry 6 of the prefixed register tables: the displaced
// operand replaces it; jr indexes 0-1, which no opcode reaches).
extern const char* const reg8_names[3][8];
extern const char* const pair_names[3][4];
extern const char* const cb_names[32];
extern const char* const jr_names[8];
extern const char* const alu_names[8];
extern const char* const cc_names[8];

// The index register letter of a name set: 'x' or 'y' (set 1 or 2).
inline char index_letter(int set) { return set == 1 ? 'x' : 'y'; }
