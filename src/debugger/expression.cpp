/*
 * Turns condition text into postfix tokens in the caller's slot, then runs them once to reject
 * text with missing or surplus operands. Evaluating and printing walk the same slot up to its end
 * token, one with a stack of numbers, the other with a stack of strings. A variable token carries
 * an index into `variables` and an operator token its own characters, so a slot has meaning only
 * together with these tables.
 */
#include "debugger/expression.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/machine.h"
#include "core/ports.h"
#include "core/z80.h"

namespace {

// `read` gets the processor under evaluation, but the port, paging and DOS entries ignore it and
// read globals, so they give the same value for every processor.
struct Variable {
  const char* name;
  uint32_t kind;
  uint32_t (*read)(Z80& z);
};

uint32_t hi(uint32_t pair) { return pair >> 8 & 0xFF; }
uint32_t lo(uint32_t pair) { return pair & 0xFF; }

// Longer names first: the first whose characters begin the remaining text wins.
const Variable variables[] = {
  {"DOS", TOKEN_FUNCTION, [](Z80&) { return uint32_t((machine.flags & MF_TRDOS) != 0); }},
  {"OUT", TOKEN_VAR4, [](Z80&) { return uint32_t(last_out_port); }},
  {"IN", TOKEN_VAR4, [](Z80&) { return uint32_t(last_in_port); }},
  {"VAL", TOKEN_VAR1, [](Z80&) { return uint32_t(last_io_value); }},
  {"FD", TOKEN_VAR1, [](Z80&) { return uint32_t(machine.p7FFD); }},
  {"AF'", TOKEN_VAR2, [](Z80& z) { return z.alt_af & 0xFFFF; }},
  {"BC'", TOKEN_VAR2, [](Z80& z) { return z.alt_bc & 0xFFFF; }},
  {"DE'", TOKEN_VAR2, [](Z80& z) { return z.alt_de & 0xFFFF; }},
  {"HL'", TOKEN_VAR2, [](Z80& z) { return z.alt_hl & 0xFFFF; }},
  {"A'", TOKEN_VAR1, [](Z80& z) { return hi(z.alt_af); }},
  {"F'", TOKEN_VAR1, [](Z80& z) { return lo(z.alt_af); }},
  {"B'", TOKEN_VAR1, [](Z80& z) { return hi(z.alt_bc); }},
  {"C'", TOKEN_VAR1, [](Z80& z) { return lo(z.alt_bc); }},
  {"D'", TOKEN_VAR1, [](Z80& z) { return hi(z.alt_de); }},
  {"E'", TOKEN_VAR1, [](Z80& z) { return lo(z.alt_de); }},
  {"H'", TOKEN_VAR1, [](Z80& z) { return hi(z.alt_hl); }},
  {"L'", TOKEN_VAR1, [](Z80& z) { return lo(z.alt_hl); }},
  {"AF", TOKEN_VAR2, [](Z80& z) { return z.af & 0xFFFF; }},
  {"BC", TOKEN_VAR2, [](Z80& z) { return z.bc & 0xFFFF; }},
  {"DE", TOKEN_VAR2, [](Z80& z) { return z.de & 0xFFFF; }},
  {"HL", TOKEN_VAR2, [](Z80& z) { return z.hl & 0xFFFF; }},
  {"A", TOKEN_VAR1, [](Z80& z) { return hi(z.af); }},
  {"F", TOKEN_VAR1, [](Z80& z) { return lo(z.af); }},
  {"B", TOKEN_VAR1, [](Z80& z) { return hi(z.bc); }},
  {"C", TOKEN_VAR1, [](Z80& z) { return lo(z.bc); }},
  {"D", TOKEN_VAR1, [](Z80& z) { return hi(z.de); }},
  {"E", TOKEN_VAR1, [](Z80& z) { return lo(z.de); }},
  {"H", TOKEN_VAR1, [](Z80& z) { return hi(z.hl); }},
  {"L", TOKEN_VAR1, [](Z80& z) { return lo(z.hl); }},
  {"PC", TOKEN_VAR2, [](Z80& z) { return z.pc & 0xFFFF; }},
  {"SP", TOKEN_VAR2, [](Z80& z) { return z.sp & 0xFFFF; }},
  {"IX", TOKEN_VAR2, [](Z80& z) { return z.ix & 0xFFFF; }},
  {"IY", TOKEN_VAR2, [](Z80& z) { return z.iy & 0xFFFF; }},
  {"I", TOKEN_VAR1, [](Z80& z) { return uint32_t(z.i); }},
  {"R", TOKEN_VAR1, [](Z80& z) { return uint32_t(z.r()); }},
};

// Packs one or two characters into a token kind: ">=" is 3E + 256 × 3D = 3D3E. The lowest operator
// character, '!', is 33, so no operator collides with the token kinds 0 to 6.
constexpr uint32_t op(char a, char b = 0) { return uint32_t(uint8_t(a)) + 256u * uint8_t(b); }

struct Operator {
  uint32_t kind;
  int priority;  // a lower number binds tighter; 0 for the parentheses
};

// In A=1&&PC>8000 both comparisons (5) bind before && (9), giving A 1 = PC 8000 > &&. The 0 of the
// parentheses is never compared, because push_operator handles them before it looks at priorities.
const Operator operators[] = {
  {op('('), 0}, {op(')'), 0}, {op('!'), 1}, {op('~'), 1}, {op('M'), 1}, {op('-', '>'), 1},
  {op('*'), 2}, {op('%'), 2}, {op('/'), 2}, {op('+'), 3}, {op('-'), 3}, {op('>', '>'), 4},
  {op('<', '<'), 4}, {op('>'), 5}, {op('<'), 5}, {op('='), 5}, {op('>', '='), 5},
  {op('<', '='), 5}, {op('=', '='), 5}, {op('!', '='), 5}, {op('&'), 6}, {op('^'), 7},
  {op('|'), 8}, {op('&', '&'), 9}, {op('|', '|'), 10},
};

// Null marks an unknown operator. push_operator uses the result unchecked, so its caller must have
// looked the kind up first.
const Operator* find_operator(uint32_t kind) {
  for (const Operator& o : operators)
    if (o.kind == kind) return &o;
  return nullptr;
}

bool is_prefix(uint32_t kind) { return kind == op('!') || kind == op('~') || kind == op('M'); }

// The mask wraps sums past the top of memory: 0FFFF->2 reads address 0001.
uint8_t peek(Z80& z, uint32_t address) { return *z.direct_mem(address & 0xFFFF); }

// Both operands are already computed, so && and || do not skip their right side. Arithmetic is
// unsigned and 32 bits wide: 0-1 is FFFFFFFF and counts as greater than 5.
uint32_t apply(Z80& z, uint32_t kind, uint32_t l, uint32_t r) {
  switch (kind) {
    case op('-', '>'): return peek(z, l + r);
    case op('*'): return l * r;
    // A zero divisor yields the left operand instead of trapping, here and for '/': 7%0 and 7/0
    // are both 7.
    case op('%'): return r ? l % r : l;
    case op('/'): return r ? l / r : l;
    case op('+'): return l + r;
    case op('-'): return l - r;
    // Shifting 32 bits by 32 or more is undefined in C++, so only the low five bits of the count
    // are used: 1<<21 (hex, 33) shifts by 1 and gives 2.
    case op('>', '>'): return l >> (r & 31);
    case op('<', '<'): return l << (r & 31);
    case op('>'): return l > r;
    case op('<'): return l < r;
    case op('='): case op('=', '='): return l == r;
    case op('>', '='): return l >= r;
    case op('<', '='): return l <= r;
    case op('!', '='): return l != r;
    case op('&'): return l & r;
    case op('^'): return l ^ r;
    case op('|'): return l | r;
    case op('&', '&'): return l && r;
    case op('|', '|'): return l || r;
  }
  return 0;
}

// A slot of CONDITION_TOKENS has at most 63 tokens before its end token, so its values always fit.
constexpr unsigned VALUE_STACK = 64;
// Parentheses wait here without ever becoming tokens, so the slot's capacity does not limit this
// depth and push_operator needs its own check.
constexpr unsigned OPERATOR_STACK = 128;

// Evaluates with every bound checked: false when an operand is missing or more than one
// value remains.
bool checked_evaluate(Z80& z, const ExprToken* t, uint32_t& result) {
  uint32_t stack[VALUE_STACK];
  unsigned depth = 0;
  for (; t->kind != TOKEN_END; t++) {
    switch (t->kind) {
      case TOKEN_CHAR:
      case TOKEN_NUMBER:
        if (depth == VALUE_STACK) return false;
        stack[depth++] = t->value;
        break;
      case TOKEN_VAR1:
      case TOKEN_VAR2:
      case TOKEN_VAR4:
      case TOKEN_FUNCTION:
        if (depth == VALUE_STACK) return false;
        stack[depth++] = variables[t->value].read(z);
        break;
      default:
        if (is_prefix(t->kind)) {
          if (depth < 1) return false;
          uint32_t& v = stack[depth - 1];
          v = t->kind == op('!') ? uint32_t(!v) : t->kind == op('~') ? ~v : peek(z, v);
        } else {
          if (depth < 2) return false;
          // The right operand was pushed last and so lies on top. After the decrement stack[depth]
          // is the right one and stack[depth - 1] the left, which the result replaces: 8 3 -
          // leaves 5.
          depth--;
          stack[depth - 1] = apply(z, t->kind, stack[depth - 1], stack[depth]);
        }
    }
  }
  if (depth != 1) return false;
  result = stack[0];
  return true;
}

// Keeps the case of a character inside a quoted constant ('a'); everything else is upper case.
std::string upper_case(const char* text) {
  std::string s(text);
  for (size_t i = 0; i < s.size(); i++) {
    // A character counts as quoted when it has a quote on both sides, so 'a' stays lower case
    // while the a in a' (the alternate register) becomes A.
    bool quoted = i > 0 && s[i - 1] == '\'' && i + 1 < s.size() && s[i + 1] == '\'';
    if (!quoted) s[i] = char(toupper(uint8_t(s[i])));
  }
  return s;
}

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// The shunting-yard compiler, bounded by the slot and the operator stack.
struct Compiler {
  ExprToken* out;
  unsigned capacity;
  unsigned used = 0;
  uint32_t stack[OPERATOR_STACK] = {};
  unsigned depth = 0;

  Compiler(ExprToken* slot, unsigned slot_capacity) : out(slot), capacity(slot_capacity) {}

  bool emit(uint32_t kind, uint32_t value) {
    if (used + 1 >= capacity) return false;  // room for the end token stays
    out[used++] = {kind, value};
    return true;
  }

  bool push_operator(uint32_t kind) {
    // A closing parenthesis emits everything back to its '(' and drops that one without a token.
    // An empty stack means it had no partner.
    if (kind == op(')')) {
      while (depth && stack[depth - 1] != op('('))
        if (!emit(stack[--depth], 0)) return false;
      if (!depth) return false;
      depth--;
      return true;
    }
    if (kind != op('(')) {
      int priority = find_operator(kind)->priority;
      // Equal priorities are emitted first, which groups binary operators from the left: 8-3-2
      // becomes 8 3 - 2 - and gives 3. With < in place of <= it would be 8-(3-2), which is 7.
      while (depth && stack[depth - 1] != op('(') && find_operator(stack[depth - 1])->priority <= priority)
        if (!emit(stack[--depth], 0)) return false;
    }
    if (depth == OPERATOR_STACK) return false;
    stack[depth++] = kind;
    return true;
  }

  bool compile(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
      char c = s[i];
      if (uint8_t(c) <= 32) {
        i++;
        continue;
      }
      if (c == '\'') {
        if (i + 2 >= s.size() || s[i + 2] != '\'') return false;
        if (!emit(TOKEN_CHAR, uint8_t(s[i + 1]))) return false;
        i += 3;
        continue;
      }
      // M is a letter but also the memory prefix, so it has to go on to the operator lookup below.
      if (isalnum(uint8_t(c)) && c != 'M') {
        bool found = false;
        for (uint32_t v = 0; v < std::size(variables) && !found; v++) {
          size_t length = strlen(variables[v].name);
          if (s.compare(i, length, variables[v].name) == 0) {
            if (!emit(variables[v].kind, v)) return false;
            i += length;
            found = true;
          }
        }
        if (found) continue;
        // Variables were tried first, so a number can only start with a digit or with a letter
        // that begins no variable name. Once started it takes every hex digit that follows: 1A is
        // one number, and 10 means 16.
        if (!hex_digit(c)) return false;
        uint32_t value = 0;
        for (; i < s.size() && hex_digit(s[i]); i++)
          value = value * 16 + uint32_t(s[i] <= '9' ? s[i] - '0' : s[i] - 'A' + 10);
        if (!emit(TOKEN_NUMBER, value)) return false;
        continue;
      }
      uint32_t kind = op(c);
      // A pair is taken greedily and never split again, so "<>" is looked up as one operator, is
      // not in the table and fails the whole text.
      if (strchr("<>=&|-!", c) && i + 1 < s.size() && s[i + 1] && strchr("<>=&|", s[i + 1])) {
        kind = op(c, s[i + 1]);
        i++;
      }
      i++;
      if (!find_operator(kind) || !push_operator(kind)) return false;
    }
    while (depth) {
      // A '(' still on the stack was never closed.
      if (stack[depth - 1] == op('(')) return false;
      if (!emit(stack[--depth], 0)) return false;
    }
    out[used] = {TOKEN_END, 0};
    return true;
  }
};

}  // namespace

int compile_expression(const char* text, ExprToken* slot, unsigned capacity, Z80& processor) {
  Compiler compiler(slot, capacity);
  uint32_t value;
  // Compiling does not notice a missing operand; the trial run does. Its success depends only on
  // the order of the tokens, not on register or memory values, so an accepted expression cannot
  // fail later.
  if (compiler.compile(upper_case(text)) && checked_evaluate(processor, slot, value)) return 1;
  slot[0] = {TOKEN_END, 0};
  return 0;
}

// An empty slot leaves no value on the stack, so the initial 0 is returned and a cleared condition
// is never true.
uint32_t evaluate(Z80& processor, const ExprToken* slot) {
  uint32_t value = 0;
  checked_evaluate(processor, slot, value);
  return value;
}

std::string expression_text(const ExprToken* slot) {
  std::vector<std::string> stack;
  for (const ExprToken* t = slot; t->kind != TOKEN_END; t++) {
    char part[16];
    switch (t->kind) {
      case TOKEN_CHAR:
        snprintf(part, sizeof part, "'%c'", char(t->value));
        stack.push_back(part);
        break;
      case TOKEN_NUMBER:
        snprintf(part, sizeof part, "0%X", t->value);
        // The leading 0 is kept only before a letter, so the text compiles again to the same
        // number: FF prints as 0FF, 10 as 10.
        stack.push_back(isdigit(uint8_t(part[1])) ? part + 1 : part);
        break;
      case TOKEN_VAR1:
      case TOKEN_VAR2:
      case TOKEN_VAR4:
      case TOKEN_FUNCTION:
        stack.push_back(variables[t->value].name);
        break;
      default: {
        // For a one-character operator the second byte is 0 and ends the string early.
        char name[3] = {char(t->kind & 0xFF), char(t->kind >> 8), 0};
        if (is_prefix(t->kind)) {
          if (stack.empty()) return "";
          stack.back() = name + ("(" + stack.back() + ")");
        } else {
          if (stack.size() < 2) return "";
          // The right operand comes off first, as in evaluation: the tokens HL M 5 = print as
          // (M(HL)=5).
          std::string right = stack.back();
          stack.pop_back();
          stack.back() = "(" + stack.back() + name + right + ")";
        }
      }
    }
  }
  return stack.size() == 1 ? stack[0] : "";
}
