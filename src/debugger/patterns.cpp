/*
 * Describes Z80 instructions as value and mask bytes with a text template each, next to the name
 * tables that fill in the operands. The templates are written with readable operand names in
 * braces. The first call of pattern_rows() translates them into one-byte operand codes and keeps
 * the result for the rest of the run. Row order matters, since broad patterns overlap exact ones
 * and the first fit has to be the right one.
 */
#include "debugger/patterns.h"

#include <cstring>
#include <string>
#include <vector>

// The second index is the 3-bit register field of an opcode, so 6 is (hl) and 7 is a.
const char* const reg8_names[3][8] = {
  {"b", "c", "d", "e", "h", "l", "(hl)", "a"},
  {"b", "c", "d", "e", "xh", "xl", "", "a"},
  {"b", "c", "d", "e", "yh", "yl", "", "a"},
};
// An index prefix changes only entry 2. Push and pop have their own operand code, because their
// entry 3 is af instead of sp.
const char* const pair_names[3][4] = {
  {"bc", "de", "hl", "sp"}, {"bc", "de", "ix", "sp"}, {"bc", "de", "iy", "sp"},
};
// Indexed by the top five bits of the byte after #CB; the low three bits give the register. #7E
// gives 15, "bit 7,", and register 6, so it reads "bit 7,(hl)".
const char* const cb_names[32] = {
  "rlc ", "rrc ", "rl ", "rr ", "sla ", "sra ", "sli ", "srl ",
  "bit 0,", "bit 1,", "bit 2,", "bit 3,", "bit 4,", "bit 5,", "bit 6,", "bit 7,",
  "res 0,", "res 1,", "res 2,", "res 3,", "res 4,", "res 5,", "res 6,", "res 7,",
  "set 0,", "set 1,", "set 2,", "set 3,", "set 4,", "set 5,", "set 6,", "set 7,",
};
// Indexed by opcode bits 5-3: #10 gives 2 for djnz, #18 gives 3 for jr, and #38 gives 7 for "jr
// c,".
const char* const jr_names[8] = {"", "", "djnz ", "jr ", "jr nz,", "jr z,", "jr nc,", "jr c,"};
// Each name ends where its operand begins, so "add a," already carries the accumulator and "sub "
// does not. Opcode #90 has 2 in bits 5-3, which selects "sub ".
const char* const alu_names[8] = {"add a,", "adc a,", "sub ", "sbc a,", "and ", "xor ", "or ", "cp "};
const char* const cc_names[8] = {"nz", "z", "nc", "c", "po", "pe", "p", "m"};

namespace {

// The table as written: operands in braces, translated to their codes once.
struct SourceRow {
  // An opcode byte fits when its bits under the mask equal the value. One-byte rows leave the
  // second value and mask zero.
  uint8_t length;
  uint8_t value[2];
  uint8_t mask[2];
  const char* text;
};

// Exact rows must stay above the broad ones they overlap. #76 also fits the "ld {ldd},{lds}" row,
// so halt comes first; nop and ex af,af' precede "{jr}{e}" for the same reason. The "nop*" row
// takes any second byte after #ED and so has to follow all the other #ED rows.
const SourceRow source_rows[] = {
  {2, {0xED, 0x70}, {0xFF, 0xFF}, "in (c)"},
  {2, {0xED, 0x71}, {0xFF, 0xFF}, "out (c),0"},
  {2, {0xED, 0x40}, {0xFF, 0xC7}, "in {r53},(c)"},
  {2, {0xED, 0x41}, {0xFF, 0xC7}, "out (c),{r53}"},
  {1, {0xCB}, {0xFF}, "{cb}"},
  {1, {0x00}, {0xFF}, "nop"},
  {1, {0x08}, {0xFF}, "ex af,af'"},
  {1, {0x02}, {0xFF}, "ld (bc),a"},
  {1, {0x12}, {0xFF}, "ld (de),a"},
  {1, {0x0A}, {0xFF}, "ld a,(bc)"},
  {1, {0x1A}, {0xFF}, "ld a,(de)"},
  {1, {0x03}, {0xCF}, "inc {rp}"},
  {1, {0x0B}, {0xCF}, "dec {rp}"},
  {1, {0x04}, {0xC7}, "inc {r53}"},
  {1, {0x05}, {0xC7}, "dec {r53}"},
  {1, {0x07}, {0xFF}, "rlca"},
  {1, {0x17}, {0xFF}, "rla"},
  {1, {0x27}, {0xFF}, "daa"},
  {1, {0x37}, {0xFF}, "scf"},
  {1, {0x0F}, {0xFF}, "rrca"},
  {1, {0x1F}, {0xFF}, "rra"},
  {1, {0x2F}, {0xFF}, "cpl"},
  {1, {0x3F}, {0xFF}, "ccf"},
  {1, {0x00}, {0xC7}, "{jr}{e}"},
  {1, {0x09}, {0xCF}, "add {hl},{rp}"},
  {1, {0x32}, {0xFF}, "ld ({nn}),a"},
  {1, {0x3A}, {0xFF}, "ld a,({nn})"},
  {1, {0x22}, {0xFF}, "ld ({nn}),{hl}"},
  {1, {0x2A}, {0xFF}, "ld {hl},({nn})"},
  {1, {0x76}, {0xFF}, "halt"},
  {1, {0x40}, {0xC0}, "ld {ldd},{lds}"},
  {1, {0x80}, {0xC0}, "{alu}{r20}"},
  {1, {0xC0}, {0xC7}, "ret {cc}"},
  {1, {0xC2}, {0xC7}, "jp {cc},{nn}"},
  {1, {0xC4}, {0xC7}, "call {cc},{nn}"},
  {1, {0xC6}, {0xC7}, "{alu}{n}"},
  {1, {0xC1}, {0xCF}, "pop {rp2}"},
  {1, {0xC5}, {0xCF}, "push {rp2}"},
  {1, {0xC3}, {0xFF}, "jp {nn}"},
  {1, {0xD3}, {0xFF}, "out ({n}),a"},
  {1, {0xE3}, {0xFF}, "ex (sp),{hl}"},
  {1, {0xF3}, {0xFF}, "di"},
  {1, {0xC9}, {0xFF}, "ret"},
  {1, {0xD9}, {0xFF}, "exx"},
  {1, {0xE9}, {0xFF}, "jp ({hl})"},
  {1, {0xF9}, {0xFF}, "ld sp,{hl}"},
  {1, {0xDB}, {0xFF}, "in a,({n})"},
  {1, {0xEB}, {0xFF}, "ex de,hl"},
  {1, {0xFB}, {0xFF}, "ei"},
  {1, {0xCD}, {0xFF}, "call {nn}"},
  {1, {0xC7}, {0xFF}, "rst 0"},
  {1, {0xCF}, {0xFF}, "rst 8"},
  {1, {0xD7}, {0xFF}, "rst 10"},
  {1, {0xDF}, {0xFF}, "rst 18"},
  {1, {0xE7}, {0xFF}, "rst 20"},
  {1, {0xEF}, {0xFF}, "rst 28"},
  {1, {0xF7}, {0xFF}, "rst 30"},
  {1, {0xFF}, {0xFF}, "rst 38"},
  {2, {0xED, 0x42}, {0xFF, 0xCF}, "sbc hl,{rp}"},
  {2, {0xED, 0x4A}, {0xFF, 0xCF}, "adc hl,{rp}"},
  {2, {0xED, 0x43}, {0xFF, 0xCF}, "ld ({nn}),{rp}"},
  {2, {0xED, 0x4B}, {0xFF, 0xCF}, "ld {rp},({nn})"},
  {2, {0xED, 0x44}, {0xFF, 0xC7}, "neg"},
  {2, {0xED, 0x45}, {0xFF, 0xCF}, "retn"},
  {2, {0xED, 0x4D}, {0xFF, 0xCF}, "reti"},
  {2, {0xED, 0x46}, {0xFF, 0xDF}, "im 0"},
  {2, {0xED, 0x56}, {0xFF, 0xDF}, "im 1"},
  {2, {0xED, 0x5E}, {0xFF, 0xDF}, "im 2"},
  {2, {0xED, 0x4E}, {0xFF, 0xDF}, "im 0/1"},
  {2, {0xED, 0x47}, {0xFF, 0xFF}, "ld i,a"},
  {2, {0xED, 0x57}, {0xFF, 0xFF}, "ld a,i"},
  {2, {0xED, 0x67}, {0xFF, 0xFF}, "rrd"},
  {2, {0xED, 0x4F}, {0xFF, 0xFF}, "ld r,a"},
  {2, {0xED, 0x5F}, {0xFF, 0xFF}, "ld a,r"},
  {2, {0xED, 0x6F}, {0xFF, 0xFF}, "rld"},
  {2, {0xED, 0xA0}, {0xFF, 0xFF}, "ldi"},
  {2, {0xED, 0xA1}, {0xFF, 0xFF}, "cpi"},
  {2, {0xED, 0xA2}, {0xFF, 0xFF}, "ini"},
  {2, {0xED, 0xA3}, {0xFF, 0xFF}, "outi"},
  {2, {0xED, 0xA8}, {0xFF, 0xFF}, "ldd"},
  {2, {0xED, 0xA9}, {0xFF, 0xFF}, "cpd"},
  {2, {0xED, 0xAA}, {0xFF, 0xFF}, "ind"},
  {2, {0xED, 0xAB}, {0xFF, 0xFF}, "outd"},
  {2, {0xED, 0xB0}, {0xFF, 0xFF}, "ldir"},
  {2, {0xED, 0xB1}, {0xFF, 0xFF}, "cpir"},
  {2, {0xED, 0xB2}, {0xFF, 0xFF}, "inir"},
  {2, {0xED, 0xB3}, {0xFF, 0xFF}, "otir"},
  {2, {0xED, 0xB8}, {0xFF, 0xFF}, "lddr"},
  {2, {0xED, 0xB9}, {0xFF, 0xFF}, "cpdr"},
  {2, {0xED, 0xBA}, {0xFF, 0xFF}, "indr"},
  {2, {0xED, 0xBB}, {0xFF, 0xFF}, "otdr"},
  {2, {0xED, 0x00}, {0xFF, 0x00}, "nop*"},
  {1, {0x01}, {0xCF}, "ld {rp},{nn}"},
  {1, {0x06}, {0xC7}, "ld {r53},{n}"},
};

struct OperandName {
  const char* name;
  uint8_t code;
};

// Each name used in braces above needs an entry here, since compile_template adds nothing for a
// name it cannot find.
const OperandName operand_names[] = {
  {"nn", OP_NN}, {"n", OP_N}, {"e", OP_E}, {"rp", OP_RP}, {"r53", OP_R53}, {"cb", OP_CB},
  {"jr", OP_JR}, {"hl", OP_HL}, {"r20", OP_R20}, {"alu", OP_ALU}, {"cc", OP_CC},
  {"rp2", OP_RP2}, {"ldd", OP_LDD}, {"lds", OP_LDS},
};

// Copies literal characters and turns each braced name into its code: "ld {rp},{nn}" becomes six
// bytes, "ld ", 138, a comma and 9. Codes above 127 may be negative as char, so compare them as
// uint8_t.
std::string compile_template(const char* text) {
  std::string out;
  while (*text) {
    // A brace that is never closed is copied as an ordinary character.
    const char* close = *text == '{' ? strchr(text, '}') : nullptr;
    if (!close) {
      out += *text++;
      continue;
    }
    std::string name(text + 1, close);
    for (const OperandName& operand : operand_names)
      if (name == operand.name) out += char(operand.code);
    text = close + 1;
  }
  return out;
}

// The rows point into the strings of `texts`, so both must live together; a copied table would
// still point into the first one.
struct CompiledTable {
  std::vector<std::string> texts;
  std::vector<PatternRow> rows;
  CompiledTable() {
    // Reserving up front keeps the strings from moving while rows are added. A reallocation would
    // leave the earlier c_str() pointers dangling, above all for short strings stored inside the
    // object.
    texts.reserve(std::size(source_rows));
    for (const SourceRow& row : source_rows) {
      texts.push_back(compile_template(row.text));
      rows.push_back({row.length, {row.value[0], row.value[1]}, {row.mask[0], row.mask[1]},
                      texts.back().c_str()});
    }
    // The row of length 0 ends the table for readers, who get no count.
    rows.push_back({0, {0, 0}, {0, 0}, ""});
  }
};

}  // namespace

const PatternRow* pattern_rows() {
  // Built once, on the first call; the returned pointer stays valid until the program exits.
  static const CompiledTable table;
  return table.rows.data();
}
