#include "media/free_dos.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/state.h"
#include "core/status.h"
#include "core/z80.h"
#include "host/console.h"
#include "media/disk.h"
#include "media/disk_trdos.h"
#include "media/wd1793.h"

namespace {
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
FreeDos fd;
const uint8_t* free_page;  // the ROM page holding the free DOS, or null

// --- the machine as the service sees it ---

uint8_t peek(uint32_t a) { return cpu.mem_if->read(a & 0xFFFF); }
void poke(uint32_t a, uint8_t v) { cpu.mem_if->write(a & 0xFFFF, v); }
uint16_t peek16(uint32_t a) { return uint16_t(peek(a) | peek(a + 1) << 8); }
void poke16(uint32_t a, uint32_t v) {
  poke(a, uint8_t(v));
  poke(a + 1, uint8_t(v >> 8));
}

uint8_t reg_a() { return uint8_t(cpu.af >> 8); }
uint8_t reg_b() { return uint8_t(cpu.bc >> 8); }
uint8_t reg_c() { return uint8_t(cpu.bc); }
void set_a(uint8_t v) { cpu.af = (cpu.af & 0xFF) | uint32_t(v) << 8; }
void set_c(uint8_t v) { cpu.bc = (cpu.bc & 0xFF00) | v; }

void push(uint16_t v) {
  cpu.sp = (cpu.sp - 2) & 0xFFFF;
  poke16(cpu.sp, v);
}
uint16_t pop() {
  uint16_t v = peek16(cpu.sp);
  cpu.sp = (cpu.sp + 2) & 0xFFFF;
  return v;
}

// The DOS pages out at once: the next instruction comes from the BASIC ROM or RAM.
void jump_out(uint16_t address) {
  machine.flags &= uint8_t(~MF_TRDOS);
  set_banks();
  cpu.pc = address;
}
void return_to_caller() { jump_out(pop()); }
// Runs a BASIC ROM routine that returns to RESUME.
void call_basic(uint16_t routine) {
  push(RESUME);
  jump_out(routine);
}

void report(const char* text) {
  set_status(text, 150);
  con_warning("%s\n", text);
}

// Ends the BASIC statement with a report, as RST 8 followed by the code does.
void basic_error(uint8_t code, const char* text) {
  if (text) report(text);
  cpu.sp = (cpu.sp - 1) & 0xFFFF;
  poke(cpu.sp, code);
  push(uint16_t(cpu.sp));
  jump_out(BASIC_ERROR);
}

// The machine waits on the HALT at cpu.pc with interrupts held off, its state as the
// call left it, until a reset (or until something else moves pc).
void stop(const char* what) {
  fd.stopped = 1;
  fd.stop_pc = uint16_t(cpu.pc);
  fd.stop_gate = cpu.int_gate;
  cpu.int_gate = 0;
  snprintf(fd.message, sizeof fd.message, "free DOS: %s not served, stopped", what);
  set_status(fd.message, 150);
  con_error("free DOS: %s is not served (a TR-DOS ROM serves it: [ROM.default] dos=); the machine "
            "is stopped there",
            what);
}

// --- disks ---

FloppyDrive& dos_drive() { return drives[peek(DOS_DRIVE) & 3]; }

void set_position(unsigned logical) {
  poke(DOS_SECTOR, uint8_t(logical % TRDOS_SECTORS_PER_TRACK));
  poke(DOS_TRACK, uint8_t(logical / TRDOS_SECTORS_PER_TRACK));
}

// `length` bytes from logical sector `first` on, to memory from `address`.
uint8_t read_bytes(FloppyDrive& d, unsigned first, uint16_t address, uint32_t length) {
  if (!has_disk(d)) return DOS_NO_DISK;
  uint8_t sector[TRDOS_SECTOR];
  unsigned logical = first;
  for (uint32_t done = 0; done < length; logical++) {
    if (!trdos_read_sector(d, logical, sector)) {
      set_position(logical);
      return DOS_DISK_ERROR;
    }
    uint32_t n = std::min<uint32_t>(TRDOS_SECTOR, length - done);
    for (uint32_t k = 0; k < n; k++) poke(address + done + k, sector[k]);
    done += n;
  }
  disk_read_count = 16;
  set_position(logical);
  return DOS_OK;
}

uint8_t write_sectors(FloppyDrive& d, unsigned first, uint16_t address, unsigned count) {
  if (!has_disk(d)) return DOS_NO_DISK;
  if (conf.trdos_wp[drive_index(d)]) return DOS_WRITE_PROTECTED;
  uint8_t sector[TRDOS_SECTOR];
  unsigned logical = first;
  for (; logical < first + count; logical++, address += TRDOS_SECTOR) {
    for (unsigned k = 0; k < TRDOS_SECTOR; k++) sector[k] = peek(address + k);
    if (!trdos_write_sector(d, logical, sector)) {
      set_position(logical);
      return DOS_DISK_ERROR;
    }
    d.changed |= CHANGED_SECTOR;
  }
  disk_write_count = 16;
  set_position(logical);
  return DOS_OK;
}

// Looks the file named `key` (name and type) up in the catalogue: its number in `index`
// (-1 when there is none) and its entry in `found`.
uint8_t find_file(FloppyDrive& d, const uint8_t key[9], int& index, TrdosEntry& found) {
  std::vector<TrdosEntry> files;
  index = -1;
  if (!has_disk(d)) return DOS_NO_DISK;
  if (!trdos_catalogue(d, files)) return DOS_DISK_ERROR;
  for (size_t i = 0; i < files.size() && index < 0; i++)
    if (!std::memcmp(files[i].bytes, key, 9)) index = int(i), found = files[i];
  return DOS_OK;
}

void make_key(uint8_t key[9], const char* name, uint8_t type) {
  std::memset(key, ' ', 8);
  std::memcpy(key, name, std::min<size_t>(8, strlen(name)));
  key[8] = type;
}

void store_descriptor(const TrdosEntry& e) {
  for (unsigned k = 0; k < 16; k++) poke(DOS_DESCRIPTOR + k, e.bytes[k]);
}

// --- BASIC programs ---

// How a program load leaves BASIC.
struct BasicLoad {
  bool jump;     // to the autostart line (or, for RUN, the first line) when the statement ends
  bool go_on;    // no jump, and the statement was in the edit line: BASIC goes on with it
  bool too_big;  // the program does not fit below the machine stack
};

// A program file as LOAD "name" loads it: program and variables at PROG, then an empty
// edit line, or the edit line being run when BASIC goes on with it. `run` jumps to the
// autostart line or else the first line, as RUN does; LOAD jumps only to an autostart line.
uint8_t load_basic(FloppyDrive& d, const TrdosEntry& e, bool run, BasicLoad& out) {
  out = BasicLoad{};
  uint32_t total = std::max(e.start(), e.length()), prog_length = std::min(e.start(), e.length());
  uint32_t available = uint32_t(e.sectors()) * TRDOS_SECTOR;
  if (total > available) return DOS_DISK_ERROR;
  std::vector<uint8_t> data(available);
  for (unsigned k = 0; k < e.sectors(); k++)
    if (!trdos_read_sector(d, e.first_logical() + k, data.data() + k * TRDOS_SECTOR)) return DOS_DISK_ERROR;
  int autostart = -1;
  if (total + 4 <= available && data[total] == 0x80 && data[total + 1] == 0xAA) {
    unsigned line = data[total + 2] | data[total + 3] << 8;
    if (line < 10000) autostart = int(line);
  }
  bool jump = out.jump = run || autostart >= 0;
  uint16_t prog = peek16(PROG), old_edit = peek16(E_LINE), end = peek16(STKEND), ch_add = peek16(CH_ADD);
  bool in_edit_line = ch_add >= old_edit && ch_add < peek16(WORKSP);
  bool go_on = out.go_on = !jump && in_edit_line;
  uint32_t edit = go_on ? uint32_t(end - old_edit) : 2;
  uint32_t new_edit = prog + total + 1;
  if (new_edit + edit + ROOM_MARGIN > std::min<uint32_t>(cpu.sp & 0xFFFF, peek16(RAMTOP))) {
    out.too_big = true;
    return DOS_NO_SPACE;
  }
  std::vector<uint8_t> kept;
  if (go_on)
    for (uint32_t a = old_edit; a < end; a++) kept.push_back(peek(a));
  for (uint32_t k = 0; k < total; k++) poke(prog + k, data[k]);
  poke(prog + total, 0x80);
  poke16(VARS, prog + prog_length);
  poke16(DATADD, prog - 1);
  poke16(E_LINE, new_edit);
  if (go_on) {
    for (uint32_t k = 0; k < kept.size(); k++) poke(new_edit + k, kept[k]);
    int32_t delta = int32_t(new_edit) - old_edit;
    for (uint16_t p : {K_CUR, CH_ADD, X_PTR, WORKSP, STKBOT, STKEND}) {
      uint16_t v = peek16(p);
      if (v >= old_edit && v <= end) poke16(p, uint32_t(v + delta));
    }
  } else {
    poke(new_edit, 0x0D);
    poke(new_edit + 1, 0x80);
    // The expression that called the DOS ends at this 0x0D; BASIC then takes the jump.
    for (uint16_t p : {K_CUR, CH_ADD}) poke16(p, new_edit);
    poke16(X_PTR, 0);
    for (uint16_t p : {WORKSP, STKBOT, STKEND}) poke16(p, new_edit + 2);
  }
  if (jump) {
    poke16(NEWPPC, autostart >= 0 ? unsigned(autostart) : 0);
    poke(NSPPC, 0);
  }
  disk_read_count = 16;
  set_position(e.first_logical() + e.sectors());
  return DOS_OK;
}

// Whether the DOS variables have their place: not where BASIC keeps its channels.
bool dos_area_free() {
  uint16_t chans = peek16(CHANS);
  return chans < CHANS_48K || chans >= CHANS_DOS;
}

// Moves BASIC's channels, program and workspace up to make the DOS area, as BASIC makes
// room; 0 when there is no room.
bool insert_dos_area() {
  uint16_t at = peek16(CHANS), end = peek16(STKEND);
  uint16_t n = uint16_t(CHANS_DOS - at);
  if (uint32_t(end) + n + ROOM_MARGIN > (cpu.sp & 0xFFFF) || end < at) return false;
  for (uint32_t a = end; a-- > at;) poke(a + n, peek(a));
  for (uint16_t p = VARS; p <= STKEND; p += 2) {
    uint16_t v = peek16(p);
    if (v >= at && v <= end) poke16(p, v + n);
  }
  for (uint32_t a = CHANS_48K; a < CHANS_DOS; a++) poke(a, 0);
  poke(DOS_RET, 0xC9);
  return true;
}

// --- printing through the BASIC ROM ---

void text_add(const char* s) {
  size_t n = std::min(strlen(s), sizeof fd.text - fd.print_len);
  std::memcpy(fd.text + fd.print_len, s, n);
  fd.print_len = uint16_t(fd.print_len + n);
}

// A name from the disk as the screen can show it.
std::string shown(const uint8_t* bytes, size_t n) {
  std::string s;
  for (size_t k = 0; k < n; k++) s += bytes[k] >= 0x20 && bytes[k] < 0x80 ? char(bytes[k]) : '?';
  return s;
}

// The catalogue as text: two files a line, then the counts.
uint8_t catalogue_text(FloppyDrive& d) {
  std::vector<TrdosEntry> files;
  uint8_t sys[TRDOS_SECTOR];
  if (!has_disk(d)) return DOS_NO_DISK;
  if (!trdos_catalogue(d, files) || !trdos_read_sector(d, 8, sys)) return DOS_DISK_ERROR;
  char line[64];
  fd.print_len = fd.print_pos = 0;
  snprintf(line, sizeof line, "\rDrive %c: %s\r\r", 'A' + drive_index(d), shown(sys + SYS_LABEL, 8).c_str());
  text_add(line);
  unsigned erased = 0, column = 0;
  for (const TrdosEntry& e : files) {
    if (e.bytes[0] == 1) {
      erased++;
      continue;
    }
    snprintf(line, sizeof line, "%s %s%4u", shown(e.bytes, 8).c_str(), shown(e.bytes + 8, 1).c_str(), e.sectors());
    text_add(line);
    text_add(column++ % 2 ? "\r" : "  ");
  }
  if (column % 2) text_add("\r");
  snprintf(line, sizeof line, "\r%u file(s), %u erased, %u free\r", column, erased,
           unsigned(sys[SYS_FREE] | sys[SYS_FREE + 1] << 8));
  text_add(line);
  if (fd.cat_note) text_add("No \"boot\" file on this disk\r");
  fd.cat_note = 0;
  return DOS_OK;
}

// Prints fd.text on the upper screen, then goes on as `then` says.
void start_print(uint8_t then) {
  fd.printing = 1;
  fd.print_then = then;
  fd.print_pos = 0;
  set_a(2);
  call_basic(BASIC_CHAN_OPEN);
}

// --- the command line ---

struct Command {
  uint8_t keyword;     // TK_LOAD, TK_RUN, TK_CAT or TK_SAVE
  uint8_t kind;        // TK_CODE or TK_SCREEN for bytes, 0 for a program
  int drive;           // from a "d:" before the name, else -1
  char name[9];
  bool has_start, has_length;
  uint16_t start, length;
};

void skip_spaces(uint16_t& at) {
  while (peek(at) == ' ') at++;
}

bool parse_number(uint16_t& at, uint16_t& value) {
  skip_spaces(at);
  if (peek(at) < '0' || peek(at) > '9') return false;
  uint32_t v = 0;
  for (; peek(at) >= '0' && peek(at) <= '9'; at++) v = std::min<uint32_t>(v * 10 + (peek(at) - '0'), 0x10000);
  if (peek(at) == 0x0E) at += 6;  // BASIC's hidden form of the number
  value = uint16_t(v);
  return v <= 0xFFFF;
}

bool parse_name(uint16_t& at, Command& c) {
  skip_spaces(at);
  if (peek(at) != '"') return false;
  at++;
  std::string text;
  for (; peek(at) != '"'; at++) {
    if (peek(at) == 0x0D || text.size() > 10) return false;
    text += char(peek(at));
  }
  at++;
  c.drive = -1;
  if (text.size() >= 2 && text[1] == ':' && (text[0] & 0xDF) >= 'A' && (text[0] & 0xDF) <= 'D') {
    c.drive = (text[0] & 0xDF) - 'A';
    text.erase(0, 2);
  }
  if (text.empty() || text.size() > 8) return false;
  std::snprintf(c.name, sizeof c.name, "%s", text.c_str());
  return true;
}

// The keywords of the command line: as BASIC's tokens, or spelt out in letters (a REM
// typed on a BASIC that reads keywords letter by letter keeps them so).
struct Keyword {
  uint8_t token;
  const char* name;
};
constexpr Keyword keywords[] = {
    {TK_SCREEN, "SCREEN$"}, {TK_CODE, "CODE"}, {TK_CAT, "CAT"}, {0xD0, "FORMAT"}, {0xD1, "MOVE"},
    {0xD2, "ERASE"}, {0xD3, "OPEN #"}, {0xD4, "CLOSE #"}, {0xD5, "MERGE"}, {0xD6, "VERIFY"},
    {TK_DATA, "DATA"}, {0xE6, "NEW"}, {TK_REM, "REM"}, {TK_LOAD, "LOAD"}, {TK_RUN, "RUN"},
    {TK_SAVE, "SAVE"}, {0xFE, "RETURN"}, {0xFF, "COPY"},
};

// The keyword at `at` (passed over) as its token; 0 for anything else, left where it is,
// with what it is in `what`.
uint8_t read_keyword(uint16_t& at, std::string& what) {
  skip_spaces(at);
  uint8_t b = peek(at);
  char text[16];
  if (b >= 0xA5) {
    at++;
    for (const Keyword& k : keywords)
      if (k.token == b) return what = k.name, b;
    snprintf(text, sizeof text, "token 0x%02X", b);
    what = text;
    return b;
  }
  std::string word;
  for (uint16_t p = at; word.size() < 8 && (std::isalpha(peek(p)) || peek(p) == '$'); p++)
    word += char(std::toupper(peek(p)));
  for (const Keyword& k : keywords) {
    if (word == k.name) {
      at = uint16_t(at + word.size());
      return what = k.name, k.token;
    }
  }
  if (!word.empty()) what = word;
  else snprintf(text, sizeof text, "byte 0x%02X", b), what = text;
  return 0;
}

// One command at `at`, up to the ':' or the end of the line that follows it. 0 with the
// reason in `why` when it is not one the service knows.
bool parse_command(uint16_t& at, Command& c, std::string& why) {
  c = Command{};
  c.drive = -1;
  std::string what;
  c.keyword = read_keyword(at, what);
  switch (c.keyword) {
    case TK_CAT:
      break;
    case TK_RUN:
      skip_spaces(at);
      if (peek(at) == '"') {
        if (!parse_name(at, c)) return why = "a bad file name", false;
      } else {
        std::strcpy(c.name, "boot");
      }
      break;
    case TK_LOAD:
    case TK_SAVE: {
      if (!parse_name(at, c)) return why = "a bad file name", false;
      uint16_t after_name = at;
      uint8_t k = read_keyword(at, what);
      if (k == TK_CODE || k == TK_SCREEN) {
        c.kind = k;
        if (k == TK_CODE && parse_number(at, c.start)) {
          c.has_start = true;
          skip_spaces(at);
          if (peek(at) == ',') {
            at++;
            if (!parse_number(at, c.length)) return why = "a bad CODE length", false;
            c.has_length = true;
          }
        }
      } else if (k == TK_DATA) {
        return why = "LOAD/SAVE ... DATA", false;
      } else {
        at = after_name;
      }
      if (c.keyword == TK_SAVE && !c.kind) return why = "SAVE of a BASIC program", false;
      if (c.keyword == TK_SAVE && c.kind == TK_CODE && !c.has_length) return why = "SAVE ... CODE without a length", false;
      break;
    }
    default:
      return why = "the command " + what, false;
  }
  skip_spaces(at);
  if (peek(at) != ':' && peek(at) != 0x0D) return why = "what follows the command", false;
  return true;
}

void command_error(uint8_t code, const std::string& text) {
  std::string message = "free DOS: " + text;
  basic_error(code, message.c_str());
}

const char* error_text(uint8_t error) {
  switch (error) {
    case DOS_NO_FILE: return "no such file";
    case DOS_FILE_EXISTS: return "the file exists";
    case DOS_NO_SPACE: return "the disk is full";
    case DOS_DIRECTORY_FULL: return "the catalogue is full";
    case DOS_NO_DISK: return "no disk";
    case DOS_WRITE_PROTECTED: return "the disk is write protected";
    default: return "disk error";
  }
}

uint8_t save_code(FloppyDrive& d, const uint8_t key[9], uint16_t start, uint16_t length);

// Runs one parsed command. 1 to go on with the next; 0 when it has taken the processor
// elsewhere (a print, a jump into the program, a report).
bool execute(const Command& c) {
  FloppyDrive& d = c.drive >= 0 ? drives[c.drive] : dos_drive();
  char where[64];
  snprintf(where, sizeof where, "\"%s\" on drive %c", c.name, 'A' + drive_index(d));
  if (c.keyword == TK_CAT) {
    uint8_t error = catalogue_text(d);
    if (error) return command_error(REPORT_LOADING, std::string("CAT: ") + error_text(error)), false;
    start_print(THEN_COMMANDS);
    return false;
  }
  uint8_t key[9];
  make_key(key, c.name, c.kind ? 'C' : 'B');
  if (c.keyword == TK_SAVE) {
    uint16_t start = c.kind == TK_SCREEN ? 16384 : c.start, length = c.kind == TK_SCREEN ? 6912 : c.length;
    uint8_t error = save_code(d, key, start, length);
    if (error) return command_error(REPORT_LOADING, std::string("SAVE ") + where + ": " + error_text(error)), false;
    return true;
  }
  int index;
  TrdosEntry e;
  uint8_t found = find_file(d, key, index, e);
  if (found == DOS_NO_DISK) return command_error(REPORT_LOADING, std::string("no disk in drive ") + char('A' + drive_index(d))), false;
  if (found) return command_error(REPORT_LOADING, "the disk has no TR-DOS catalogue"), false;
  if (index < 0) return command_error(REPORT_BAD_NAME, std::string("no file ") + where), false;
  store_descriptor(e);
  if (!c.kind) {
    BasicLoad load;
    uint8_t error = load_basic(d, e, c.keyword == TK_RUN, load);
    if (load.too_big) return command_error(REPORT_OUT_OF_MEMORY, std::string(where) + " does not fit in memory"), false;
    if (error) return command_error(REPORT_LOADING, std::string(where) + ": " + error_text(error)), false;
    if (load.go_on) return true;
    // BASIC takes the jump when the statement ends; without one, the program that ran is
    // gone and BASIC stops with "0 OK".
    if (load.jump) return_to_caller();
    else basic_error(REPORT_OK, nullptr);
    return false;
  }
  uint16_t start = c.kind == TK_SCREEN ? 16384 : c.has_start ? c.start : e.start();
  uint32_t length = c.kind == TK_SCREEN ? 6912 : c.has_length ? c.length : e.length();
  uint8_t error = read_bytes(d, e.first_logical(), start, length);
  if (error) return command_error(REPORT_LOADING, std::string(where) + ": " + error_text(error)), false;
  return true;
}

// Runs the commands from fd.cursor to the end of the line, then returns to BASIC.
void run_commands() {
  for (;;) {
    uint16_t& at = fd.cursor;
    while (peek(at) == ' ' || peek(at) == ':') at++;
    if (peek(at) == 0x0D) return return_to_caller();
    Command c;
    std::string why;
    if (!parse_command(at, c, why)) return command_error(REPORT_NONSENSE, why + " (0x3D03) is not served");
    if (!execute(c)) return;
  }
}

void command_line() {
  // A call from BASIC (USR returns into the ROM) may move the program up for the DOS area;
  // a machine code caller could be in that program.
  if (!dos_area_free()) {
    bool from_basic = peek16(cpu.sp) < 0x4000;
    if (!from_basic) return stop("a call to 0x3D03 without the DOS variables (reset into the DOS)");
    if (!insert_dos_area()) return basic_error(REPORT_OUT_OF_MEMORY, "free DOS: no room for the DOS variables");
  }
  uint16_t at = peek16(CH_ADD);
  while (peek(at) == ' ' || peek(at) == ':') at++;
  uint16_t rem = at;
  std::string what;
  if (read_keyword(rem, what) == TK_REM) at = rem;
  fd.cursor = at;
  run_commands();
}

// --- the functions of 0x3D13 ---

uint8_t save_code(FloppyDrive& d, const uint8_t key[9], uint16_t start, uint16_t length) {
  uint8_t sys[TRDOS_SECTOR];
  int index;
  TrdosEntry e;
  if (uint8_t error = find_file(d, key, index, e)) return error;
  if (conf.trdos_wp[drive_index(d)]) return DOS_WRITE_PROTECTED;
  if (!trdos_read_sector(d, 8, sys)) return DOS_DISK_ERROR;
  if (index >= 0) return DOS_FILE_EXISTS;
  unsigned sectors = (length + TRDOS_SECTOR - 1) / TRDOS_SECTOR;
  if (sys[SYS_FILES] >= TRDOS_MAX_FILES) return DOS_DIRECTORY_FULL;
  if (unsigned(sys[SYS_FREE] | sys[SYS_FREE + 1] << 8) < sectors) return DOS_NO_SPACE;
  uint8_t entry[14];
  std::memcpy(entry, key, 9);
  entry[9] = uint8_t(start), entry[10] = uint8_t(start >> 8);
  entry[11] = uint8_t(length), entry[12] = uint8_t(length >> 8);
  entry[13] = uint8_t(sectors);
  std::vector<uint8_t> data(size_t(sectors) * TRDOS_SECTOR, 0);
  for (unsigned k = 0; k < length; k++) data[k] = peek(start + k);
  std::string error;
  if (!add_trdos_file(d, entry, data.data(), error)) return DOS_DISK_ERROR;
  d.changed |= CHANGED_SECTOR;
  disk_write_count = 16;
  if (find_file(d, key, index, e) == DOS_OK && index >= 0) {
    store_descriptor(e);
    set_position(e.first_logical() + sectors);
  }
  return DOS_OK;
}

// The descriptor's name and type.
void descriptor_key(uint8_t key[9]) {
  for (unsigned k = 0; k < 9; k++) key[k] = peek(DOS_DESCRIPTOR + k);
}

uint8_t entry_function(bool write) {
  FloppyDrive& d = dos_drive();
  unsigned index = reg_a();
  if (index >= TRDOS_MAX_FILES) return DOS_BAD_ENTRY;
  if (!has_disk(d)) return DOS_NO_DISK;
  if (write && conf.trdos_wp[drive_index(d)]) return DOS_WRITE_PROTECTED;
  uint8_t sector[TRDOS_SECTOR];
  if (!trdos_read_sector(d, index / 16, sector)) return DOS_DISK_ERROR;
  uint8_t* e = sector + (index % 16) * 16;
  if (!write) {
    for (unsigned k = 0; k < 16; k++) poke(DOS_DESCRIPTOR + k, e[k]);
    return DOS_OK;
  }
  for (unsigned k = 0; k < 16; k++) e[k] = peek(DOS_DESCRIPTOR + k);
  if (!trdos_write_sector(d, index / 16, sector)) return DOS_DISK_ERROR;
  d.changed |= CHANGED_SECTOR;
  return DOS_OK;
}

uint8_t load_function() {
  FloppyDrive& d = dos_drive();
  uint8_t key[9];
  int index;
  TrdosEntry e;
  descriptor_key(key);
  if (uint8_t error = find_file(d, key, index, e)) return error;
  if (index < 0) return DOS_NO_FILE;
  store_descriptor(e);
  uint8_t how = reg_a();
  if (e.bytes[8] == 'B' && how == 0) {
    BasicLoad load;
    return load_basic(d, e, false, load);
  }
  uint16_t start = how == 0 ? e.start() : uint16_t(cpu.hl);
  uint32_t length = how == 3 ? uint16_t(cpu.de) : e.length();
  return read_bytes(d, e.first_logical(), start, length);
}

// Serves the function in C; 0 when it is not one of the served ones.
bool function(uint8_t& error) {
  FloppyDrive& d = dos_drive();
  uint8_t key[9];
  error = DOS_OK;
  switch (reg_c()) {
    case DOS_SELECT_DRIVE:
      poke(DOS_DRIVE, reg_a() & 3);
      return true;
    case DOS_READ_SECTORS:
    case DOS_WRITE_SECTORS: {
      unsigned first = uint8_t(cpu.de >> 8) * TRDOS_SECTORS_PER_TRACK + uint8_t(cpu.de);
      unsigned count = reg_b() ? reg_b() : 256;
      uint16_t address = uint16_t(cpu.hl);
      error = reg_c() == DOS_READ_SECTORS ? read_bytes(d, first, address, count * TRDOS_SECTOR)
                                          : write_sectors(d, first, address, count);
      cpu.hl = (address + count * TRDOS_SECTOR) & 0xFFFF;
      cpu.de = uint32_t(peek(DOS_TRACK)) << 8 | peek(DOS_SECTOR);
      return true;
    }
    case DOS_READ_ENTRY:
    case DOS_WRITE_ENTRY:
      error = entry_function(reg_c() == DOS_WRITE_ENTRY);
      return true;
    case DOS_FIND_FILE: {
      int index;
      TrdosEntry e;
      descriptor_key(key);
      error = find_file(d, key, index, e);
      set_c(uint8_t(index));  // 0xFF when there is none
      return true;
    }
    case DOS_SAVE_CODE:
      descriptor_key(key);
      error = save_code(d, key, uint16_t(cpu.hl), uint16_t(cpu.de));
      return true;
    case DOS_LOAD_FILE:
      error = load_function();
      return true;
    case DOS_DESCRIPTOR_IN:
    case DOS_DESCRIPTOR_OUT:
      for (unsigned k = 0; k < 16; k++) {
        uint16_t from = uint16_t(cpu.hl + k), to = uint16_t(DOS_DESCRIPTOR + k);
        if (reg_c() == DOS_DESCRIPTOR_OUT) std::swap(from, to);
        poke(to, peek(from));
      }
      return true;
    case DOS_CHECK_DISK:
      if (!has_disk(d)) error = DOS_NO_DISK;
      return true;
    default:
      return false;
  }
}

void functions() {
  if (!dos_area_free()) return stop("a call to 0x3D13 without the DOS variables (reset into the DOS)");
  if (reg_c() == DOS_CATALOGUE) {
    uint8_t error = catalogue_text(dos_drive());
    poke(DOS_ERROR, error);
    if (error) return return_to_caller();
    return start_print(THEN_RETURN);
  }
  uint8_t error;
  if (!function(error)) {
    char what[48];
    snprintf(what, sizeof what, "function 0x%02X of 0x3D13", reg_c());
    return stop(what);
  }
  poke(DOS_ERROR, error);
  if (error) {
    char text[96];
    snprintf(text, sizeof text, "free DOS: 0x3D13 function 0x%02X: %s", reg_c(), error_text(error));
    report(text);
  }
  return_to_caller();
}

// --- boot ---

// The reset ran into the DOS: BASIC starts from its own beginning; the boot waits for its
// editor to ask the keyboard (free_dos_frame puts boot_hook in its way).
void start() {
  set_status("free DOS (not TR-DOS): BASIC starts, then drive A boots", 100);
  fd.boot = BOOT_WAIT_BASIC;
  fd.boot_frames = 0;
  fd.frames_counting = 0;
  fd.frames_seen = 0;
  jump_out(BASIC_START);
}

// Where the boot hook stands in for the K channel's input routine: in 0x3Dxx, so that a call
// pages the DOS in, with the routine's own low byte. The frame hook changes only the high
// byte, so BASIC reading the address while it changes gets either the one or the other.
uint16_t boot_hook_address() { return uint16_t(0x3D00 | (fd.k_input & 0xFF)); }

// Replaces the empty edit line with `line` (tokens, without its 0x0D).
void put_edit_line(const uint8_t* line, size_t n) {
  uint16_t at = peek16(E_LINE);
  for (size_t k = 0; k < n; k++) poke(at + k, line[k]);
  poke(at + n, 0x0D);
  poke(at + n + 1, 0x80);
  poke16(K_CUR, at + n);
  for (uint16_t p : {WORKSP, STKBOT, STKEND}) poke16(p, at + n + 2);
}

// The editor's first key: the DOS area is made, and the key is Enter on a line that runs
// "boot" (or shows the catalogue when there is none).
void boot_hook() {
  poke(peek16(CHANS) + 3, uint8_t(fd.k_input >> 8));
  fd.boot = BOOT_IDLE;
  if (!dos_area_free() && !insert_dos_area()) {
    report("free DOS: no room for the DOS variables; no boot");
    return jump_out(fd.k_input);
  }
  poke(DOS_DRIVE, 0);
  uint8_t key[9];
  int index;
  TrdosEntry e;
  make_key(key, "boot", 'B');
  if (uint8_t error = find_file(drives[0], key, index, e)) {
    report(error == DOS_NO_DISK ? "free DOS: drive A is empty" : "free DOS: the disk in drive A has no TR-DOS catalogue");
    return jump_out(fd.k_input);
  }
  static const uint8_t run_boot[] = {TK_RANDOMIZE, TK_USR, '1', '5', '6', '1', '9', ':', TK_REM, ':',
                                     TK_RUN, '"', 'b', 'o', 'o', 't', '"'};
  static const uint8_t cat[] = {TK_RANDOMIZE, TK_USR, '1', '5', '6', '1', '9', ':', TK_REM, ':', TK_CAT};
  if (index >= 0) {
    set_status("free DOS: booting \"boot\" from drive A", 100);
    put_edit_line(run_boot, sizeof run_boot);
  } else {
    report("free DOS: no \"boot\" file on drive A");
    fd.cat_note = 1;
    put_edit_line(cat, sizeof cat);
  }
  set_a(0x0D);
  cpu.af |= 1;  // carry: a key
  return_to_caller();
}

// --- the trap ---

void resume() {
  if (fd.print_pos < fd.print_len) {
    set_a(uint8_t(fd.text[fd.print_pos++]));
    return call_basic(BASIC_PRINT);
  }
  fd.printing = 0;
  if (fd.print_then == THEN_COMMANDS) return run_commands();
  return_to_caller();
}

// Before each instruction while the DOS ROM is paged in.
void free_dos_trap() {
  if (bank_read[0] != free_page) return wd_trap();
  uint16_t pc = uint16_t(cpu.pc);
  if (fd.stopped) {
    if (pc == fd.stop_pc) return;
    fd.stopped = 0;  // something else (an NMI, the debugger) moved the processor on
    cpu.int_gate = fd.stop_gate;
  }
  if (fd.boot == BOOT_HOOKED && pc == boot_hook_address()) return boot_hook();
  switch (pc) {
    case START: return start();
    case IM1:
      push(INT_RETURN);
      return jump_out(BASIC_INTERRUPT);
    case COMMAND_LINE: return command_line();
    case FUNCTIONS: return functions();
    case RESUME:
      if (fd.printing) return resume();
      break;
  }
  if (pc < 0x4000 && free_page[pc] == HALT) {
    char what[40];
    snprintf(what, sizeof what, "the call to 0x%04X", pc);
    stop(what);
  }
}

StateRegistration free_dos_state({.name = "free_dos", .record = &fd, .size = sizeof fd,
                                  .reset = [] { fd = FreeDos{}; }});
}  // namespace

bool free_dos_detect() {
  bool found = !std::memcmp(rom_trdos + ID_AT, FREE_DOS_ID, sizeof FREE_DOS_ID - 1);
  free_page = found ? rom_trdos : nullptr;
  return found;
}

bool free_dos_present() { return free_page && conf.beta128; }

void free_dos_attach() { main_z80_hooks.beta_trap = free_dos_trap; }

void free_dos_frame() {
  if (fd.stopped) set_status(fd.message, 50);
  if (fd.boot == BOOT_IDLE) return;
  if (++fd.boot_frames > BOOT_TIMEOUT) {
    uint16_t chans = peek16(CHANS);
    if (fd.boot == BOOT_HOOKED && peek16(chans + 2) == boot_hook_address()) poke(chans + 3, uint8_t(fd.k_input >> 8));
    fd.boot = BOOT_IDLE;
    report("free DOS: the BASIC ROM did not reach its editor; no boot");
    return;
  }
  if (machine.flags & MF_TRDOS) return;
  // BASIC has started once its interrupts count the frames: its channels are in place.
  // Its start-up may still write them again, so the hook is put back while it is missing.
  uint32_t frames = peek(FRAMES) | peek(FRAMES + 1) << 8 | uint32_t(peek(FRAMES + 2)) << 16;
  uint32_t step = (frames - fd.frames_seen) & 0xFFFFFF;
  fd.frames_seen = frames;
  fd.frames_counting = step >= 1 && step <= 2 ? uint8_t(std::min(fd.frames_counting + 1, 2)) : 0;
  uint16_t chans = peek16(CHANS);
  if (fd.frames_counting < 2 || chans < 0x5C00 || chans > 0xFF00 || peek(chans + 4) != 'K') return;
  uint16_t input = peek16(chans + 2);
  if (input >> 8 == 0x3D) return;
  fd.k_input = input;
  poke(chans + 3, 0x3D);
  fd.boot = BOOT_HOOKED;
}
