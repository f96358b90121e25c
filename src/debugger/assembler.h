// The one-line Z80 assembler: the instruction patterns read backwards.
#pragma once
#include <cstdint>

constexpr unsigned ASM_MAX_BYTES = 8;

// Assembles one instruction for placement at `address` into `bytes` (ASM_MAX_BYTES).
// Numbers are hexadecimal without prefix or suffix; an 8-bit operand may be a quoted
// character. A number that spells a register, pair or condition (c, de, ...) is not taken
// as a number: write 0c, 0de. Returns the byte count, 0 when the line is no instruction;
// then `error_column` (when given) is the column of `text` where reading stopped.
unsigned assemble(const char* text, uint32_t address, uint8_t* bytes, unsigned* error_column = nullptr);
