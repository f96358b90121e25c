// The free DOS's entry points: the command line of 0x3D03 and the functions of 0x3D13.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/config.h"
#include "media/free_dos_service.h"

namespace free_dos {

void start_print(uint8_t then) {
  fd.printing = 1;
  fd.print_then = then;
  fd.print_pos = 0;
  set_a(2);
  call_basic(BASIC_CHAN_OPEN);
}

// --- the command line ---

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

}  // namespace free_dos
