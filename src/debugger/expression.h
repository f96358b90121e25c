// Condition expressions over registers, ports and memory: compiled once to postfix tokens,
// evaluated before every instruction while conditional breakpoints exist, and by the
// on-screen watches.
#pragma once
#include <cstdint>
#include <string>

class Z80;

// Kind 0 ends an expression; 1 a character constant, 2 a number, 3-5 a variable of 1, 2 or
// 4 bytes, 6 a function variable (the value is the variable's index); any other kind is an
// operator: its first character + 256 × its second.
struct ExprToken {
  uint32_t kind;
  uint32_t value;
};

enum : uint32_t { TOKEN_END = 0, TOKEN_CHAR = 1, TOKEN_NUMBER = 2, TOKEN_VAR1 = 3, TOKEN_VAR2 = 4,
                  TOKEN_VAR4 = 5, TOKEN_FUNCTION = 6 };

constexpr unsigned CONDITION_TOKENS = 64;  // a conditional breakpoint, the end token included
constexpr unsigned WATCH_TOKENS = 32;      // an on-screen watch

// Compiles `text` into a slot of `capacity` tokens and test-evaluates it on `processor`.
// Returns 0 when the text is no valid expression; the slot then holds the empty expression.
// Letters are read in upper case; a number that begins with a letter needs a leading 0
// (0FF), since FF reads as the register F twice.
int compile_expression(const char* text, ExprToken* slot, unsigned capacity, Z80& processor);
// The value of a compiled expression for `processor` (its registers and memory).
uint32_t evaluate(Z80& processor, const ExprToken* slot);
// The fully parenthesized text of a compiled expression, "((A=1)&&(PC>8000))"; empty for
// an empty slot.
std::string expression_text(const ExprToken* slot);
