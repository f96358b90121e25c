// velmor-z80: the monitor's disassembler and line assembler on files.
//   velmor-z80 dis FILE [--org ADDR] [--start ADDR --length N]
//   velmor-z80 asm [FILE] [--org ADDR] (--hex | -o FILE)
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "debugger/assembler.h"
#include "debugger/disasm.h"
#include "host/atomic_file.h"
#include "host/console.h"
#include "tool_options.h"

namespace {

const char* const usage =
    "Usage: velmor-z80 dis FILE [--org ADDR] [--start ADDR --length N]\n"
    "  or:  velmor-z80 asm [FILE] [--org ADDR] (--hex | -o FILE)\n"
    "numbers: 0x1234, #1234 or $1234 hexadecimal, else decimal\n";

// The prefix is stripped first, so the sign test below also covers text after it. The result is
// stored only on success: $1F gives 31, while 0x, -1 and 12z are refused.
bool parse_number(const char* text, uint32_t limit, uint32_t& value) {
  int base = 10;
  if (text[0] == '#' || text[0] == '$') {
    text++;
    base = 16;
  } else if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text += 2;
    base = 16;
  }
  // A bare # or 0x would otherwise pass as 0, since strtoul sets no error for empty text.
  if (!*text) return false;
  char* end;
  errno = 0;
  unsigned long v = strtoul(text, &end, base);
  // strtoul accepts a minus sign and negates the result in unsigned arithmetic, so signs are
  // refused here.
  if (*end || errno || v > limit || text[0] == '-' || text[0] == '+') return false;
  value = uint32_t(v);
  return true;
}

struct Options {
  std::string file, output;
  uint32_t org = 0, start = 0, length = 0;
  bool has_start = false, has_length = false, hex = false;
};

// Reads the options after the command word; 0 with a message when malformed.
int parse_options(int argc, char** argv, Options& o) {
  for (int i = 2; i < argc; i++) {
    std::string a = argv[i];
    // Reads the argument after option a. The index i moves on only when the number is good, so the
    // loop then skips it.
    auto value = [&](uint32_t limit, uint32_t& out) {
      if (i + 1 >= argc || !parse_number(argv[i + 1], limit, out)) {
        fprintf(stderr, "velmor-z80: %s needs a number up to %u\n", a.c_str(), limit);
        return false;
      }
      i++;
      return true;
    };
    if (a == "--org") {
      if (!value(0xFFFF, o.org)) return 0;
    } else if (a == "--start") {
      if (!value(0xFFFF, o.start)) return 0;
      o.has_start = true;
    } else if (a == "--length") {
      // One more than the highest address, so that a length can cover the full 64 KB.
      if (!value(0x10000, o.length)) return 0;
      o.has_length = true;
    } else if (a == "--hex") {
      o.hex = true;
    } else if (a == "-o" && i + 1 < argc) {
      o.output = argv[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      // A -o at the end of the line, without a name, lands here too. A lone - does not: it counts
      // as a file name.
      fprintf(stderr, "velmor-z80: unknown option %s\n%s", a.c_str(), usage);
      return 0;
    } else if (o.file.empty()) {
      o.file = a;
    } else {
      fprintf(stderr, "%s", usage);
      return 0;
    }
  }
  return 1;
}

int disassemble_file(const Options& o) {
  FILE* f = fopen(o.file.c_str(), "rb");
  if (!f) {
    int error = errno;  // the console output may change it
    con_error("cannot open <%s>", o.file.c_str());
    con_host_error(error);
    return 1;
  }
  // One byte more than the address space, so that a larger file shows up as too big instead of
  // being cut silently.
  std::vector<uint8_t> image(0x10001);
  size_t size = fread(image.data(), 1, image.size(), f);
  fclose(f);
  if (size > 0x10000 - o.org) {
    con_error("<%s> does not fit the address space from %04X", o.file.c_str(), o.org);
    return 1;
  }
  uint32_t from = o.has_start ? o.start : o.org;
  // The end is exclusive: with org 8000, start 8010 and length 20 (hexadecimal), the range is
  // 8010-8030 and reading begins at offset 10 of the image.
  uint32_t to = o.has_length ? from + o.length : o.org + uint32_t(size);
  if (from < o.org || to > o.org + size) {
    con_error("the range %04X-%04X lies outside the file (%04X-%04X)", from, to, o.org,
              o.org + uint32_t(size));
    return 1;
  }
  char line[LISTING_TEXT];
  for (uint32_t address = from; address < to;) {
    uint32_t at = address - o.org;
    // The window is limited by the end of the file, not by the end of the range, so an instruction
    // that begins inside the range can still be decoded with its bytes beyond it.
    unsigned window = unsigned(size - at < DISASM_WINDOW ? size - at : DISASM_WINDOW);
    address += listing_text(image.data() + at, window, address, false, line);
    printf("%s\n", line);
  }
  return 0;
}

// Drops a comment after ';' (outside a quoted character) and the line end.
std::string strip_comment(const char* line) {
  std::string s;
  for (size_t i = 0; line[i] && line[i] != '\n' && line[i] != '\r'; i++) {
    if (line[i] == ';' && !(i && line[i - 1] == '\'')) break;
    s += line[i];
  }
  return s;
}

// Output is collected in memory and goes out only after the whole input has assembled, so a bad
// line leaves no partial result.
int assemble_file(const Options& o) {
  if (!o.hex && o.output.empty()) {
    fprintf(stderr, "velmor-z80: asm writes to -o FILE or, with --hex, to the output\n%s", usage);
    return 2;
  }
  FILE* in = o.file.empty() ? stdin : fopen(o.file.c_str(), "r");
  if (!in) {
    int error = errno;
    con_error("cannot open <%s>", o.file.c_str());
    con_host_error(error);
    return 1;
  }
  const char* name = o.file.empty() ? "<stdin>" : o.file.c_str();
  std::vector<uint8_t> image;
  std::string hex;
  uint32_t address = o.org;
  int errors = 0, line_number = 0;
  char line[1024];
  while (fgets(line, sizeof line, in)) {
    line_number++;
    std::string text = strip_comment(line);
    // Blank and comment-only lines count for the line numbers in messages but give no bytes and no
    // hex line.
    if (text.find_first_not_of(" \t") == std::string::npos) continue;
    uint8_t bytes[ASM_MAX_BYTES];
    unsigned column = 0;
    unsigned count = assemble(text.c_str(), address, bytes, &column);
    if (!count) {
      fprintf(stderr, "%s:%d:%u: error: not an instruction: %s\n", name, line_number, column + 1,
              text.c_str());
      errors++;
      continue;
    }
    for (unsigned i = 0; i < count; i++) {
      char part[4];
      snprintf(part, sizeof part, i ? " %02X" : "%02X", bytes[i]);
      hex += part;
    }
    hex += '\n';
    image.insert(image.end(), bytes, bytes + count);
    // Addresses wrap after FFFF: a 2-byte instruction at FFFF is followed by address 0001.
    address = (address + count) & 0xFFFF;
  }
  if (in != stdin) fclose(in);
  if (errors) return 1;
  // With both --hex and -o, the hex text is printed and no file is written.
  if (o.hex) {
    fputs(hex.c_str(), stdout);
    return 0;
  }
  std::string error;
  if (!write_file_atomic(o.output, image.data(), image.size(), error)) {
    con_error("cannot write <%s>: %s", o.output.c_str(), error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (tool_standard_option(argc, argv, "velmor-z80", usage)) return 0;
  Options o;
  std::string command = argc > 1 ? argv[1] : "";
  // parse_options runs only for a known command and prints its own message, so the usage text
  // below is left to an unknown or absent command. Faults in the command line end with status 2,
  // failures of the work with 1.
  if ((command != "dis" && command != "asm") || !parse_options(argc, argv, o)) {
    if (command != "dis" && command != "asm") fprintf(stderr, "%s", usage);
    return 2;
  }
  if (command == "dis") {
    // For dis, --start and --length must come together; asm looks at neither.
    if (o.file.empty() || o.has_start != o.has_length) {
      fprintf(stderr, "%s", usage);
      return 2;
    }
    return disassemble_file(o);
  }
  return assemble_file(o);
}
