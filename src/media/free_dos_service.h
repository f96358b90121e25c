// The free DOS service inside: the page's service points, BASIC's variables as the service
// uses them, the service's record, and what the trap, the command line, the functions of
// 0x3D13 and the disk and catalogue code call of one another.
#pragma once
#include <cstdint>
#include <string>

#include "core/z80.h"
#include "media/disk.h"
#include "media/disk_trdos.h"
#include "media/free_dos.h"

namespace free_dos {

// Service points of the page, as free_dos.asm places them.
constexpr uint16_t IM1 = 0x0038;
constexpr uint16_t COMMAND_LINE = 0x3D03;
constexpr uint16_t FUNCTIONS = 0x3D13;
constexpr uint16_t RESUME = 0x3DC0;
constexpr uint16_t INT_RETURN = 0x3DC1;
constexpr uint16_t START = 0x3F27;
constexpr uint16_t ID_AT = 0x0080;
constexpr char FREE_DOS_ID[] = "VELMOR FREE DOS\x01";
constexpr uint8_t HALT = 0x76;

// Entry points every 48K BASIC keeps.
constexpr uint16_t BASIC_START = 0x0000, BASIC_ERROR = 0x0008, BASIC_PRINT = 0x0010,
                   BASIC_INTERRUPT = 0x0038, BASIC_CHAN_OPEN = 0x1601;

// BASIC's system variables.
enum : uint16_t {
  ERR_NR = 0x5C3A, NEWPPC = 0x5C42, NSPPC = 0x5C44, VARS = 0x5C4B, CHANS = 0x5C4F,
  PROG = 0x5C53, DATADD = 0x5C57, E_LINE = 0x5C59, K_CUR = 0x5C5B, CH_ADD = 0x5C5D,
  X_PTR = 0x5C5F, WORKSP = 0x5C61, STKBOT = 0x5C63, STKEND = 0x5C65, FRAMES = 0x5C78,
  RAMTOP = 0x5CB2,
};
// The DOS variables go where 48K BASIC starts its channels; BASIC's pointers VARS to
// STKEND (one word each) move with what lies above.
constexpr uint16_t CHANS_48K = 0x5CB6, CHANS_DOS = 0x5D26;
// What BASIC keeps free between its workspace and the machine stack.
constexpr uint16_t ROOM_MARGIN = 80;

// BASIC reports (ERR_NR values).
enum : uint8_t {
  REPORT_OK = 0xFF, REPORT_OUT_OF_MEMORY = 0x03, REPORT_NONSENSE = 0x0B,
  REPORT_BAD_NAME = 0x0E, REPORT_LOADING = 0x1A,
};

// Keywords of the command line.
enum : uint8_t {
  TK_SCREEN = 0xAA, TK_CODE = 0xAF, TK_CAT = 0xCF, TK_DATA = 0xE4, TK_REM = 0xEA,
  TK_LOAD = 0xEF, TK_RUN = 0xF7, TK_SAVE = 0xF8, TK_RANDOMIZE = 0xF9, TK_USR = 0xC0,
};

// How long a boot waits for the BASIC editor (frames).
constexpr uint16_t BOOT_TIMEOUT = 500;

enum : uint8_t { BOOT_IDLE, BOOT_WAIT_BASIC, BOOT_HOOKED };
// What follows a text printed through the BASIC ROM.
enum : uint8_t { THEN_RETURN, THEN_COMMANDS };

struct FreeDos {
  uint8_t boot;           // BOOT_*
  uint8_t frames_counting;// frames in a row in which FRAMES went on by one or two
  uint16_t boot_frames;   // frames the boot has waited
  uint32_t frames_seen;   // FRAMES at the last look
  uint16_t k_input;       // the K channel's own input routine while the boot hook stands in
  uint8_t cat_note;       // the next catalogue says that there is no "boot"
  uint8_t stopped;        // a call was not served: the processor waits at stop_pc
  uint16_t stop_pc;
  uint8_t stop_gate;      // int_gate before the stop
  uint8_t printing;       // fd.text is going out through the BASIC ROM
  uint8_t print_then;     // THEN_*
  uint16_t print_pos, print_len;
  uint16_t cursor;        // the command line's next command
  char message[128];      // the status text of a stop
  char text[2600];        // being printed: a catalogue of 128 files fits
};
extern FreeDos fd;

// --- the machine as the service sees it ---

inline uint8_t peek(uint32_t a) { return cpu.mem_if->read(a & 0xFFFF); }
inline void poke(uint32_t a, uint8_t v) { cpu.mem_if->write(a & 0xFFFF, v); }
inline uint16_t peek16(uint32_t a) { return uint16_t(peek(a) | peek(a + 1) << 8); }
inline void poke16(uint32_t a, uint32_t v) {
  poke(a, uint8_t(v));
  poke(a + 1, uint8_t(v >> 8));
}

inline uint8_t reg_a() { return uint8_t(cpu.af >> 8); }
inline uint8_t reg_b() { return uint8_t(cpu.bc >> 8); }
inline uint8_t reg_c() { return uint8_t(cpu.bc); }
inline void set_a(uint8_t v) { cpu.af = (cpu.af & 0xFF) | uint32_t(v) << 8; }
inline void set_c(uint8_t v) { cpu.bc = (cpu.bc & 0xFF00) | v; }

void push(uint16_t v);
uint16_t pop();
// The DOS pages out at once: the next instruction comes from the BASIC ROM or RAM.
void jump_out(uint16_t address);
void return_to_caller();
// Runs a BASIC ROM routine that returns to RESUME.
void call_basic(uint16_t routine);
// The text on the status line and the console.
void report(const char* text);
// Ends the BASIC statement with a report, as RST 8 followed by the code does.
void basic_error(uint8_t code, const char* text);
// The machine waits on the HALT at cpu.pc with interrupts held off, its state as the
// call left it, until a reset (or until something else moves pc).
void stop(const char* what);

// --- disks and their catalogue (free_dos_files.cpp) ---

FloppyDrive& dos_drive();
void set_position(unsigned logical);
// `length` bytes from logical sector `first` on, to memory from `address`.
uint8_t read_bytes(FloppyDrive& d, unsigned first, uint16_t address, uint32_t length);
uint8_t write_sectors(FloppyDrive& d, unsigned first, uint16_t address, unsigned count);
// Looks the file named `key` (name and type) up in the catalogue: its number in `index`
// (-1 when there is none) and its entry in `found`.
uint8_t find_file(FloppyDrive& d, const uint8_t key[9], int& index, TrdosEntry& found);
void make_key(uint8_t key[9], const char* name, uint8_t type);
void store_descriptor(const TrdosEntry& e);
// A new file of `length` bytes from `start`, named by `key`.
uint8_t save_code(FloppyDrive& d, const uint8_t key[9], uint16_t start, uint16_t length);
const char* error_text(uint8_t error);
// The catalogue as text in fd.text: two files a line, then the counts.
uint8_t catalogue_text(FloppyDrive& d);

// How a program load leaves BASIC.
struct BasicLoad {
  bool jump;     // to the autostart line (or, for RUN, the first line) when the statement ends
  bool go_on;    // no jump, and the statement was in the edit line: BASIC goes on with it
  bool too_big;  // the program does not fit below the machine stack
};
// A program file as LOAD "name" loads it (see free_dos_files.cpp).
uint8_t load_basic(FloppyDrive& d, const TrdosEntry& e, bool run, BasicLoad& out);
// Whether the DOS variables have their place: not where BASIC keeps its channels.
bool dos_area_free();
// Moves BASIC's channels, program and workspace up to make the DOS area, as BASIC makes
// room; 0 when there is no room.
bool insert_dos_area();

// --- the entry points (free_dos_commands.cpp) ---

// Prints fd.text on the upper screen, then goes on as `then` says.
void start_print(uint8_t then);
// Runs the commands from fd.cursor to the end of the line, then returns to BASIC.
void run_commands();
// 0x3D03: the command line after the REM.
void command_line();
// 0x3D13: the function in C.
void functions();

}  // namespace free_dos
