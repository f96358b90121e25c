// Breakpoints: execution, read and write marks per address, conditional breakpoints, the
// per-instruction check and the "bpx.ini" file.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "debugger/expression.h"

class Z80;

constexpr unsigned MAX_CONDITIONS = 16;
constexpr unsigned DEBUG_PROCESSORS = 2;  // 0 the main processor, 1 General Sound

// What the debugger keeps for a processor beside the core's own fields (the condition
// count is the processor's cbp_count).
struct ProcessorDebug {
  ExprToken conditions[MAX_CONDITIONS][CONDITION_TOKENS];
};
extern ProcessorDebug processor_debug[DEBUG_PROCESSORS];

// The processor of an index; null while that processor does not exist.
Z80* debug_processor(unsigned index);
// Makes the General Sound processor known to the debugger (its marks become its own).
void set_sound_processor(Z80* processor);
unsigned processor_index(const Z80& processor);
// The 65536 marks of a processor; kept by the debugger while the processor is absent, so
// that its breakpoints survive a load and a save.
uint8_t* processor_marks(unsigned index);

// Compiles a condition into the processor's next slot. 0 when the text is invalid or 16
// conditions exist; nothing changes then.
int add_condition(Z80& processor, const char* text);
// Removes condition `index`; later ones move up.
void remove_condition(Z80& processor, unsigned index);

// The check before every instruction of a processor on the checking runner.
void debug_check(Z80& processor);
// Called when a processor stops: the monitor, or what a scripted run does instead.
// break_request is set and the processor's break_now may be; the handler clears them to go on.
extern void (*break_handler)(Z80& processor);
// Leaving a stop: both processors' debug_checks recomputed, break_now and break_request
// cleared.
void resume_emulation();

// An address or a range "4000-7FFF" (hexadecimal, spaces around allowed).
struct AddressRange {
  uint32_t start, end;  // inclusive, end >= start, both up to 0xFFFF
};
bool parse_address_range(const char* text, AddressRange& range);
// Sets or clears `bits` over a range of marks.
void set_marks(uint8_t* marks, AddressRange range, uint8_t bits);
void clear_marks(uint8_t* marks, AddressRange range, uint8_t bits);
// The maximal runs of addresses whose marks, masked with `bits`, are the same non-zero value.
std::vector<AddressRange> mark_runs(const uint8_t* marks, uint8_t bits);

// "bpx.ini": one line per run, "x0=0x8000" or "r1=0x4000-0x7FFF" (kind, processor, C numbers).
// Malformed lines and ranges outside the address space are skipped with a warning. 0 when
// the file cannot be read (a missing file is no error to report).
int load_breakpoints(const std::string& path);
// The same from an open text stream; `name` names it in the warnings.
void read_breakpoints(FILE* file, const char* name);
// The file's text for the current marks of both processors.
std::string breakpoints_text();
// Writes the file whole; 0 with the host's text in `error` when it cannot.
int save_breakpoints(const std::string& path, std::string& error);
