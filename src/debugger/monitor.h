// The monitor: the full-screen debugger shown while a processor is stopped. Its state, its
// panes drawn into the text screen, and the commands behind the "reg.", "cpu.", "mem." and
// "mon." actions. The key loop and the key bindings belong to the application.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/z80.h"
#include "debugger/monitor_screen.h"

enum MonitorPane : uint8_t { PANE_REGS, PANE_CODE, PANE_MEMORY };
enum MemorySource : uint8_t { SOURCE_MEMORY, SOURCE_DISK_PHYSICAL, SOURCE_DISK_LOGICAL, SOURCE_CMOS,
                              SOURCE_NVRAM, SOURCE_COUNT };
enum UpperPane : uint8_t { UPPER_WATCHES, UPPER_SCREEN, UPPER_RAY, UPPER_COUNT };

constexpr unsigned CODE_LINES = 21;
constexpr unsigned MEMORY_LINES = 12;
constexpr unsigned BACK_DEPTH = 32;
constexpr uint32_t UNSET = 0xFFFFFFFFu;

struct CodePosition {
  uint32_t top = UNSET, cursor = UNSET;
};

// What the monitor keeps for each processor.
struct ProcessorView {
  uint32_t cursor = UNSET, top = 0;
  uint8_t column = 2;             // the cursor column: 0 address, 1 bytes, 2 text
  uint32_t memory_cursor = 0, memory_top = 0;
  bool low_nibble = false;        // the hex cursor is on the byte's low half
  uint32_t lines[CODE_LINES + 1] = {};  // the drawn lines' addresses and the one after
  TZ80State snapshot{};           // registers when the monitor was left or before a step
  bool snapshot_taken = false;    // else the first entry takes it
  uint64_t time_reference = 0;    // t_total + t when the monitor was last left
};

struct MonitorState {
  unsigned processor = 0;         // 0 the main processor, 1 General Sound
  MonitorPane pane = PANE_CODE;
  unsigned reg_cursor = 0;        // index into the register field table
  MemorySource source = SOURCE_MEMORY;
  bool text_dump = false;         // the memory pane shows 32 characters a line
  bool edit_text = false;         // memory typing goes to the character column
  UpperPane upper = UPPER_WATCHES;
  bool show_labels = false;
  uint32_t watches[3] = {0x4000, 0x5800, 0x5C00};
  CodePosition bookmarks[8];
  CodePosition back[BACK_DEPTH];
  unsigned back_count = 0;
  uint8_t drive = 0, track = 0, sector = 0;  // the disk views
  uint32_t block_start = 0x8000, block_end = 0xBFFF;
  std::string block_file = "block.bin";
  std::string find_text;
  uint32_t find_code = 0, find_mask = 0xFFFFFFFFu;
  unsigned ay = 0;                // the chip the AY pane shows
  ProcessorView views[2];
};
extern MonitorState monitor;

// A key press: the host key code and the character it types (0 for none).
struct MonitorKey {
  unsigned code;
  char ch;
};
// Host key codes the monitor's editors read.
enum : unsigned {
  MK_ESC = 1, MK_BACK = 14, MK_TAB = 15, MK_ENTER = 28, MK_SPACE = 57, MK_PAD_ENTER = 156,
  MK_HOME = 199, MK_UP = 200, MK_PGUP = 201, MK_LEFT = 203, MK_RIGHT = 205, MK_END = 207,
  MK_DOWN = 208, MK_PGDN = 209, MK_DEL = 211,
};

// Shows `screen` and waits for the next key press; the application installs it. A code of
// 0 means the monitor must close (the window is closing).
extern MonitorKey (*monitor_key_source)(const TextScreen& screen);
// The monitor as the key loop last drew it: the prompts draw their boxes over it.
extern TextScreen monitor_background;

// The processor the monitor shows, and its view.
Z80& monitor_processor();
ProcessorView& monitor_view();
uint8_t monitor_peek(uint32_t address);   // the processor's memory, without side effects
void monitor_poke(uint32_t address, uint8_t value);
uint16_t monitor_peek_word(uint32_t address);

// Entering on a stop of `processor`: it becomes the shown one, the listing cursor goes to
// its PC, the step controls are off and the loop range is the whole address space.
void monitor_enter(Z80& processor);
// Leaving: the register snapshot and the time reference for the next visit.
void monitor_leave();
// Leaves the stop: the checking runner where the step controls need it, no break pending.
void monitor_resume();
// "main.monitor": the shown processor stops before its next instruction.
void monitor_request();
// After the ROMs are (re)loaded: the BASIC 48 labels and the processors' debug checks.
void debugger_apply_config();

// The whole monitor screen as it is now.
void draw_monitor(TextScreen& screen);
// A key no action took: typing into the active pane.
void monitor_type(MonitorKey key);

// The register pane (monitor_regs.cpp).
void draw_registers(TextScreen& screen);
void registers_type(MonitorKey key);
void reg_move(int dx, int dy);
void reg_edit();
// Moves the cursor to a named field ("a", "bc", "iff1", ...) and edits it.
void reg_edit_named(const char* name);
void reg_toggle_flag(uint8_t bit);
void reg_code_jump();
void reg_data_jump();
// Text of the register pane rows, as a headless stop prints them.
std::string register_pane_text();

// The disassembly pane (monitor_code.cpp).
void draw_code(TextScreen& screen);
void code_type(MonitorKey key);
void code_set(uint32_t address);         // top and cursor, the old position on the back-stack
void code_push_position();
void code_up();
void code_down();
void code_page(int direction);
void code_column(int direction);
void code_back();
void code_bookmark_save(unsigned slot);
void code_bookmark_restore(unsigned slot);
void code_context();
void code_data_jump();
void code_toggle_breakpoint();
void code_set_pc();
void code_goto();
void code_assemble_line();
void code_find_pc();

// The memory pane (monitor_memory.cpp).
void draw_memory(TextScreen& screen);
void memory_type(MonitorKey key);
void memory_move(int bytes);             // by bytes; the line length and pages via the helpers
void memory_left();
void memory_right();
void memory_line(int direction);
void memory_page(int direction);
void memory_line_start();
void memory_line_end();
void memory_set(uint32_t address);       // processor memory, cursor there, the pane active
void memory_goto();
void memory_select(MemorySource source);
void memory_next_source();
void memory_disk_go();
// The selected source's size and bytes (disk views: the track or the sector).
uint32_t memory_source_size();
uint8_t memory_source_read(uint32_t offset);
void memory_source_write(uint32_t offset, uint8_t value);

// Searches (monitor_tools.cpp): over the memory source, or over processor memory for the
// disassembly versions. Return whether something was found (the cursor then moved).
bool find_text(bool in_code);
bool find_code(bool in_code);
void tools_fill_block();
void tools_set_watches();
void tools_import_labels();
void tools_ripper();
void tools_set_bank();
void tools_set_high_memory();
void tools_switch_processor();
void tools_show_screen(unsigned kind);   // 0 normal, 1 alternate, 2 ray-painted, until a key

// Block load and save (monitor_blocks.cpp).
void blocks_save();
void blocks_load();

// Stepping (monitor_step.cpp).
enum TransferKind : uint8_t { XFER_NONE, XFER_JUMP, XFER_CALL, XFER_RETURN, XFER_INDIRECT, XFER_REPEAT };
struct Transfer {
  TransferKind kind;
  uint32_t target;  // where control goes (jumps, calls, returns, indirect jumps)
  uint32_t next;    // the address after the instruction
};
Transfer classify_instruction(Z80& processor, uint32_t address);
void monitor_step();
void monitor_step_over();
void monitor_exit_sub();
void monitor_run_to_cursor();
// How the processor the monitor shows runs one instruction (the main processor's unless
// another is registered).
void step_processor(Z80& processor);
extern void (*sound_processor_step)();

// Prompts (monitor_prompts.cpp). Each draws a framed box over monitor_background (at
// column, row, or centred when they are -1) and reads keys until Enter (true) or Escape
// (false, nothing changes).
bool prompt_hex(const char* title, const char* label, unsigned digits, uint32_t& value, int column = -1,
                int row = -1);
// "start: %04X end: %04X"; the end may not lie below the start.
bool prompt_range(const char* title, uint32_t& start, uint32_t& end);
bool prompt_text(const char* title, const char* label, unsigned length, std::string& text);
// A menu of items; a disabled item is skipped. Returns the chosen index, -1 on Escape.
int prompt_menu(const char* title, const std::vector<std::string>& items, const std::vector<bool>& enabled);
// A message shown until a key is pressed.
void prompt_message(const char* title, const std::string& text);
// Editors in place: hex digits over (column, row), the first digit already typed when
// `first` is not 0; and a line of text over (column, row), whose first typed character
// replaces the text shown when `replace_on_type` is set.
bool edit_hex_at(int column, int row, unsigned digits, uint32_t& value, char first);
bool edit_line_at(int column, int row, int width, std::string& text, bool replace_on_type = true);
