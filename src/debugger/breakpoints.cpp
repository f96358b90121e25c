/*
 * Keeps breakpoint marks and compiled conditions for two processors, tests them before an
 * instruction runs, and turns the marks into text lines and back. Loading and saving reach the
 * marks through processor_marks, which falls back to a holding array while the second processor is
 * absent. debug_check raises break_request and calls the handler; resume_emulation undoes the
 * stop. Setting marks or adding conditions does not refresh a processor's checks: read_breakpoints
 * and resume_emulation call compute_debug_checks for that.
 */
#include "debugger/breakpoints.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/ports.h"
#include "core/z80.h"
#include "host/atomic_file.h"
#include "host/console.h"

ProcessorDebug processor_debug[DEBUG_PROCESSORS];
void (*break_handler)(Z80& processor);

namespace {

Z80* sound_processor;
uint8_t absent_marks[65536];  // processor 1's breakpoints while it does not exist

}  // namespace

Z80* debug_processor(unsigned index) {
  if (index == 0) return &cpu;
  return index == 1 ? sound_processor : nullptr;
}

// The marks of the outgoing processor are read after the pointer has changed, so they must still
// be readable during this call.
void set_sound_processor(Z80* processor) {
  // The breakpoints move with the processor: kept here while it is gone, so a save keeps them.
  const uint8_t bits = BP_READ | BP_WRITE | BP_EXEC;
  uint8_t* from = processor_marks(1);
  sound_processor = processor;
  uint8_t* to = processor_marks(1);
  if (from == to) return;
  // Only the three breakpoint bits are replaced; the other bits in the destination, such as
  // MARK_EXEC, stay as they are.
  for (unsigned a = 0; a < 65536; a++) to[a] = uint8_t((to[a] & ~bits) | (from[a] & bits));
  if (from == absent_marks) memset(absent_marks, 0, sizeof absent_marks);
}

unsigned processor_index(const Z80& processor) { return &processor == &cpu ? 0 : 1; }

uint8_t* processor_marks(unsigned index) {
  Z80* z = debug_processor(index);
  return z && z->access_marks ? z->access_marks : absent_marks;
}

// Compiling into a local slot first keeps a failed expression from touching the processor's
// conditions; the count grows only after success.
int add_condition(Z80& z, const char* text) {
  if (z.cbp_count >= MAX_CONDITIONS) return 0;
  ExprToken slot[CONDITION_TOKENS];
  if (!compile_expression(text, slot, CONDITION_TOKENS, z)) return 0;
  memcpy(processor_debug[processor_index(z)].conditions[z.cbp_count++], slot, sizeof slot);
  return 1;
}

void remove_condition(Z80& z, unsigned index) {
  if (index >= z.cbp_count) return;
  auto& conditions = processor_debug[processor_index(z)].conditions;
  for (unsigned i = index; i + 1 < z.cbp_count; i++) memcpy(conditions[i], conditions[i + 1], sizeof conditions[i]);
  z.cbp_count--;
  // The freed slot is ended at its first token, so the copy left behind by the shift no longer
  // reads as an expression.
  conditions[z.cbp_count][0] = {TOKEN_END, 0};
}

// Needs access_marks to be set. All the tests run even after one has asked for a stop, so the mark
// and the port values are updated either way.
void debug_check(Z80& z) {
  uint32_t pc = z.pc & 0xFFFF;
  bool stop = false;
  uint8_t& mark = z.access_marks[pc];
  mark |= MARK_EXEC;
  if (mark & BP_EXEC) stop = true;
  if (pc == z.stop_pc) stop = true;
  // With the stack back at stop_sp, a pc 1 to 255 bytes past stop_pc stops (for 8000, that is 8001
  // to 80FF), and so does a pc outside loop_lo to loop_hi. An exact hit on stop_pc above needs no
  // stack match.
  if ((z.sp & 0xFFFF) == z.stop_sp) {
    if (z.stop_pc < pc && pc < z.stop_pc + 256) stop = true;
    if (pc < z.loop_lo || pc > z.loop_hi) stop = true;
  }
  const auto& conditions = processor_debug[processor_index(z)].conditions;
  for (unsigned i = 0; i < z.cbp_count; i++)
    if (evaluate(z, conditions[i])) stop = true;
  // Reset only after the conditions were evaluated, so they still see the ports used since the
  // previous check.
  last_out_port = last_in_port = -1;
  if (!stop && !z.break_now) return;
  break_request = 1;
  if (break_handler) break_handler(z);
}

void resume_emulation() {
  for (unsigned i = 0; i < DEBUG_PROCESSORS; i++) {
    if (Z80* z = debug_processor(i)) {
      compute_debug_checks(*z);
      z->break_now = 0;
    }
  }
  break_request = 0;
}

// Spaces are accepted before and after the whole text but not around the dash. "4000-7FFF" gives
// 4000 and 7FFF, "4000" gives a range of one, and "7FFF-4000" is refused. `range` may be partly
// written when the result is false.
bool parse_address_range(const char* text, AddressRange& range) {
  const char* p = text;
  auto spaces = [&] {
    while (*p == ' ') p++;
  };
  auto number = [&](uint32_t& value) {
    if (!isxdigit(uint8_t(*p))) return false;
    value = 0;
    for (; isxdigit(uint8_t(*p)); p++) {
      value = value * 16 + uint32_t(isdigit(uint8_t(*p)) ? *p - '0' : tolower(*p) - 'a' + 10);
      // Tested after each digit, so a long number is refused before the value can overflow;
      // leading zeros do no harm.
      if (value > 0xFFFF) return false;
    }
    return true;
  };
  spaces();
  if (!number(range.start)) return false;
  range.end = range.start;
  if (*p == '-') {
    p++;
    if (!number(range.end)) return false;
  }
  spaces();
  return *p == 0 && range.end >= range.start;
}

void set_marks(uint8_t* marks, AddressRange range, uint8_t bits) {
  for (uint32_t a = range.start; a <= range.end && a < 65536; a++) marks[a] |= bits;
}

void clear_marks(uint8_t* marks, AddressRange range, uint8_t bits) {
  for (uint32_t a = range.start; a <= range.end && a < 65536; a++) marks[a] &= uint8_t(~bits);
}

// A run also ends where the kind changes: with read and write asked for, read marks on 4000-4001
// and both on 4002 give two runs.
std::vector<AddressRange> mark_runs(const uint8_t* marks, uint8_t bits) {
  std::vector<AddressRange> runs;
  for (uint32_t a = 0; a < 65536;) {
    uint8_t value = marks[a] & bits;
    if (!value) {
      a++;
      continue;
    }
    uint32_t end = a;
    while (end + 1 < 65536 && (marks[end + 1] & bits) == value) end++;
    runs.push_back({a, end});
    a = end + 1;
  }
  return runs;
}

namespace {

const struct {
  char letter;
  uint8_t bit;
} kinds[] = {{'r', BP_READ}, {'w', BP_WRITE}, {'x', BP_EXEC}};

// A C-notation number (0x hexadecimal, leading 0 octal, else decimal) up to 0xFFFF.
bool address_number(const char*& p, uint32_t& value) {
  // strtoull would itself skip spaces and take a sign; demanding a digit first rules both out.
  if (!isdigit(uint8_t(*p))) return false;
  char* end;
  errno = 0;
  unsigned long long v = strtoull(p, &end, 0);
  if (errno || v > 0xFFFF) return false;
  p = end;
  value = uint32_t(v);
  return true;
}

// Sets the marks of one line; false when it is no breakpoint within the address space.
bool parse_breakpoint_line(const char* line) {
  const char* p = line + 3;
  uint8_t bit = 0;
  for (const auto& kind : kinds)
    if (line[0] == kind.letter) bit = kind.bit;
  // The characters are tested in order and the first mismatch ends the test, so a short line is
  // not read past its terminator.
  if (!bit || (line[1] != '0' && line[1] != '1') || line[2] != '=') return false;
  AddressRange range;
  if (!address_number(p, range.start)) return false;
  range.end = range.start;
  if (*p == '-') {
    p++;
    if (!address_number(p, range.end) || range.end < range.start) return false;
  }
  set_marks(processor_marks(unsigned(line[1] - '0')), range, bit);
  return true;
}

}  // namespace

int load_breakpoints(const std::string& path) {
  FILE* file = fopen(path.c_str(), "r");
  if (!file) return 0;
  read_breakpoints(file, path.c_str());
  fclose(file);
  return 1;
}

// Marks are added to those already set. Lines for an absent processor go to the holding array.
void read_breakpoints(FILE* file, const char* name) {
  char line[100];
  for (int number = 1; fgets(line, sizeof line, file); number++) {
    if (!parse_breakpoint_line(line)) {
      size_t n = strcspn(line, "\r\n");
      bool blank = strspn(line, " \t") >= n;
      if (!blank) con_warning("%s, line %d: not a breakpoint, skipped: %.*s\n", name, number, int(n), line);
    }
  }
  // The new marks count only once the checks are recomputed, which is done once after the last
  // line.
  for (unsigned i = 0; i < DEBUG_PROCESSORS; i++)
    if (Z80* z = debug_processor(i)) compute_debug_checks(*z);
}

// Each kind is listed by itself, so an address marked for both reading and writing appears in an
// "r" line and in a "w" line.
std::string breakpoints_text() {
  std::string text;
  char line[32];
  for (unsigned processor = 0; processor < DEBUG_PROCESSORS; processor++) {
    for (const auto& kind : kinds) {
      for (const AddressRange& run : mark_runs(processor_marks(processor), kind.bit)) {
        if (run.start == run.end)
          snprintf(line, sizeof line, "%c%1u=0x%04X\n", kind.letter, processor, run.start);
        else
          snprintf(line, sizeof line, "%c%1u=0x%04X-0x%04X\n", kind.letter, processor, run.start, run.end);
        text += line;
      }
    }
  }
  return text;
}

int save_breakpoints(const std::string& path, std::string& error) {
  std::string text = breakpoints_text();
  return write_file_atomic(path, text.data(), text.size(), error);
}
