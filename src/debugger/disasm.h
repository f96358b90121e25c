// The Z80 disassembler and the monitor's listing line.
#pragma once
#include <cstdint>

constexpr unsigned DISASM_TEXT = 48;    // room for any instruction text with a label
constexpr unsigned LISTING_TEXT = 72;   // room for any listing line
// Bytes a caller copies to decode one instruction: a run of prefixes up to 16 bytes
// followed by the longest instruction body.
constexpr unsigned DISASM_WINDOW = 20;

// Disassembles the instruction at code[0], placed at Z80 address `address`, into `text`
// (DISASM_TEXT bytes). Only the `window` bytes from code[0] are read; bytes past them
// count as 0, and a window full of index prefixes is one "nop*". With `show_labels`, 16-bit
// operands and jump targets print as the label of the byte mapped there. Returns the length.
unsigned disassemble(const uint8_t* code, unsigned window, uint32_t address, bool show_labels,
                     char* text);

// The listing line of the instruction at code[0]: "%04X ", then from column 5 its label
// (with labels shown) or its bytes, from column 16 its text. Returns the instruction length.
unsigned listing_text(const uint8_t* code, unsigned window, uint32_t address, bool show_labels,
                      char* line);

// The start of the instruction before `address` in a window of 16 + DISASM_WINDOW bytes
// copied from address − 16 (modulo 65536): decoding forward, the first instruction that
// reaches `address`.
uint32_t previous_instruction(const uint8_t* code_before, uint32_t address);
