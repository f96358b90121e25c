/*
 * Turns the bodies of TZX information blocks into lines of text for the block list and adds no
 * pulses. The select reader returns its line, while the others append records through
 * tape_add_block, mostly framed by a heading and a closing "-". Lengths inside a body are cut to
 * the bytes that remain, so a damaged entry gives shorter text and not a read past the end. The
 * hardware and custom readers rely on their caller for the minimum body size.
 */
#include "media/tape_tzx_info.h"

#include <cstdio>
#include <cstring>

#include "media/tape_image.h"

namespace {
std::string text(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

const char* const ARCHIVE_TYPES[] = {"Title", "Publisher", "Author", "Year", "Language",
                                     "Type", "Price", "Protection", "Origin"};

// In this and the following hardware lists the ID byte from the file is the index, so the order of
// the names is part of the format.
const char* const HW_COMPUTER[] = {
    "ZX Spectrum 16k", "ZX Spectrum 48k, Plus", "ZX Spectrum 48k ISSUE 1",
    "ZX Spectrum 128k (Sinclair)", "ZX Spectrum 128k +2 (Grey case)", "ZX Spectrum 128k +2A, +3",
    "Timex Sinclair TC-2048", "Timex Sinclair TS-2068", "Pentagon 128", "Sam Coupe", "Didaktik M",
    "Didaktik Gama", "ZX-81 or TS-1000 with  1k RAM", "ZX-81 or TS-1000 with 16k RAM or more",
    "ZX Spectrum 128k, Spanish version", "ZX Spectrum, Arabic version", "TK 90-X", "TK 95", "Byte",
    "Elwro", "ZS Scorpion", "Amstrad CPC 464", "Amstrad CPC 664", "Amstrad CPC 6128",
    "Amstrad CPC 464+", "Amstrad CPC 6128+", "Jupiter ACE", "Enterprise", "Commodore 64",
    "Commodore 128"};
const char* const HW_STORAGE[] = {
    "Microdrive", "Opus Discovery", "Disciple", "Plus-D", "Rotronics Wafadrive",
    "TR-DOS (BetaDisk)", "Byte Drive", "Watsford", "FIZ", "Radofin", "Didaktik disk drives",
    "BS-DOS (MB-02)", "ZX Spectrum +3 disk drive", "JLO (Oliger) disk interface", "FDD3000",
    "Zebra disk drive", "Ramex Millenia", "Larken"};
const char* const HW_ROMRAM[] = {"Sam Ram", "Multiface", "Multiface 128k", "Multiface +3",
                                 "MultiPrint", "MB-02 ROM/RAM expansion"};
const char* const HW_SOUND[] = {"Classic AY hardware", "Fuller Box AY sound hardware",
                                "Currah microSpeech", "SpecDrum", "AY ACB stereo; Melodik",
                                "AY ABC stereo"};
const char* const HW_JOYSTICK[] = {"Kempston", "Cursor, Protek, AGF", "Sinclair 2", "Sinclair 1",
                                   "Fuller"};
const char* const HW_MICE[] = {"AMX mouse", "Kempston mouse"};
const char* const HW_CONTROLLER[] = {"Trickstick", "ZX Light Gun", "Zebra Graphics Tablet"};
const char* const HW_SERIAL[] = {"ZX Interface 1", "ZX Spectrum 128k"};
const char* const HW_PARALLEL[] = {
    "Kempston S", "Kempston E", "ZX Spectrum 128k +2A, +3", "Tasman", "DK'Tronics", "Hilderbay",
    "INES Printerface", "ZX LPrint Interface 3", "MultiPrint", "Opus Discovery",
    "Standard 8255 chip with ports 31,63,95"};
const char* const HW_PRINTER[] = {"ZX Printer, Alphacom 32 & compatibles", "Generic Printer",
                                  "EPSON Compatible"};
const char* const HW_MODEM[] = {"VTX 5000", "T/S 2050 or Westridge 2050"};
const char* const HW_DIGITISER[] = {"RD Digital Tracer", "DK'Tronics Light Pen",
                                    "British MicroGraph Pad"};
const char* const HW_NETWORK[] = {"ZX Interface 1"};
const char* const HW_KEYPAD[] = {"Keypad for ZX Spectrum 128k"};
const char* const HW_ADDA[] = {"Harley Systems ADC 8.2", "Blackboard Electronics"};
const char* const HW_EPROM[] = {"Orme Electronics"};

// One hardware class: its name and the list that its ID bytes index.
struct HardwareType {
  const char* name;
  const char* const* ids;
  unsigned count;
};
// The count comes from sizeof, so `list` must be a real array; a pointer would give a wrong count.
#define HW_ROW(name, list) {name, list, sizeof list / sizeof list[0]}
// The row number is the type byte of a hardware entry, so rows may be added only at the end.
const HardwareType HARDWARE_TYPES[] = {
    HW_ROW("computer", HW_COMPUTER),          HW_ROW("ext. storage", HW_STORAGE),
    HW_ROW("ROM/RAM type add-on", HW_ROMRAM), HW_ROW("sound device", HW_SOUND),
    HW_ROW("joystick", HW_JOYSTICK),          HW_ROW("mice", HW_MICE),
    HW_ROW("other controller", HW_CONTROLLER), HW_ROW("serial port", HW_SERIAL),
    HW_ROW("parallel port", HW_PARALLEL),     HW_ROW("printer", HW_PRINTER),
    HW_ROW("modem", HW_MODEM),                HW_ROW("digitaiser", HW_DIGITISER),
    HW_ROW("network adapter", HW_NETWORK),    HW_ROW("keyboard / keypad", HW_KEYPAD),
    HW_ROW("AD/DA converter", HW_ADDA),       HW_ROW("EPROM Programmer", HW_EPROM),
};
#undef HW_ROW

// Indexed by the third byte of a hardware entry.
const char* const RELATIONS[] = {"compatible with", "uses", "compatible, but doesn't use",
                                 "incompatible with"};
}  // namespace

std::string tzx_select_text(const uint8_t* p, size_t n) {
  std::string out = "* choice: ";
  if (!n) return out;
  unsigned count = p[0];
  size_t pos = 1;
  // An entry is a 2-byte jump offset, a length byte and the text. The offset is stepped over
  // unread, and the condition keeps all three bytes inside the body.
  for (unsigned i = 0; i < count && pos + 3 <= n; i++) {
    size_t len = p[pos + 2];
    pos += 3;
    // The text may claim more than is left; it is cut to the remainder, which also ends the loop.
    if (len > n - pos) len = n - pos;
    if (i) out += " / ";
    out += text(p + pos, len);
    pos += len;
  }
  return out;
}

void tzx_message_records(const uint8_t* p, size_t n) {
  tape_add_block("- MESSAGE BLOCK ");
  size_t line = 0;
  // Runs one step past the text so that a last line without CR is added too. `i == n` is tested
  // first, so p[n] is not read. "AB", CR, "C" gives the records "AB" and "C"; an empty message
  // gives one empty record.
  for (size_t i = 0; i <= n; i++) {
    if (i == n || p[i] == '\r') {
      tape_add_block(text(p + line, i - line));
      line = i + 1;
    }
  }
  tape_add_block("-");
}

void tzx_archive_records(const uint8_t* p, size_t n) {
  tape_add_block("- ARCHIVE INFO ");
  // An empty body has no count byte to read.
  unsigned count = n ? p[0] : 0;
  size_t pos = 1;
  // Each entry needs its type and length bytes inside the body before either is read.
  for (unsigned i = 0; i < count && pos + 2 <= n; i++) {
    uint8_t type = p[pos];
    size_t len = p[pos + 1];
    pos += 2;
    if (len > n - pos) len = n - pos;
    // Types 0 to 8 have a name in the table and 0xFF is a comment; the rest get the neutral label
    // "info".
    const char* name = type < 9 ? ARCHIVE_TYPES[type] : type == 0xFF ? "Comment" : "info";
    tape_add_block(std::string(name) + ": " + text(p + pos, len));
    pos += len;
  }
  tape_add_block("-");
}

void tzx_hardware_records(const uint8_t* e, size_t count) {
  tape_add_block("- HARDWARE TYPE ");
  const unsigned types = sizeof HARDWARE_TYPES / sizeof HARDWARE_TYPES[0];
  // The caller must supply 3 * `count` bytes; body_size checks this for ID 0x33.
  for (size_t i = 0; i < count; i++, e += 3) {
    const char* type = "??";
    const char* id = "??";
    if (e[0] < types) {
      const HardwareType& row = HARDWARE_TYPES[e[0]];
      type = row.name;
      id = e[1] < row.count ? row.ids[e[1]] : e[1] == row.count ? "" : "??";
    }
    const char* relation = e[2] < 4 ? RELATIONS[e[2]] : "??";
    char line[TAPE_DESC_CHARS];
    snprintf(line, sizeof line, "%s %s: %s", relation, type, id);
    tape_add_block(line);
  }
  tape_add_block("-");
}

// Needs `n` of at least 20, or the size below would wrap round; body_size ensures it for ID 0x35.
void tzx_custom_records(const uint8_t* p, size_t n) {
  const uint8_t* d = p + 20;
  size_t size = n - 20;
  // The identifier is padded with spaces to 16 bytes and has no terminator, hence memcmp over the
  // full width.
  if (memcmp(p, "POKEs           ", 16)) {
    char id[17];
    // Bytes outside printable ASCII become '?', so the list shows no control characters.
    for (int i = 0; i < 16; i++) id[i] = p[i] >= 32 && p[i] < 127 ? char(p[i]) : '?';
    id[16] = 0;
    tape_add_block(std::string("* custom info: ") + id);
    return;
  }
  tape_add_block("- POKEs block ");
  size_t pos = 0;
  // Reads a length byte and its text at the shared `pos` and moves past both. At the end of the
  // data it returns an empty string and leaves `pos` alone.
  auto counted_text = [&]() {
    if (pos >= size) return std::string();
    size_t len = d[pos++];
    if (len > size - pos) len = size - pos;
    std::string s = text(d + pos, len);
    pos += len;
    return s;
  };
  tape_add_block(counted_text());
  // The calls must follow the order of the data: description, trainer count, then for each trainer
  // a name, a poke count and the pokes.
  unsigned trainers = pos < size ? d[pos++] : 0;
  for (unsigned t = 0; t < trainers && pos < size; t++) {
    tape_add_block(counted_text());
    unsigned pokes = pos < size ? d[pos++] : 0;
    std::string line = "POKE";
    char item[64];
    // A poke takes 5 bytes: flags, a 16-bit address, the value and one byte that is stepped over.
    for (unsigned k = 0; k < pokes && pos + 5 <= size; k++, pos += 5) {
      const uint8_t* e = d + pos;
      snprintf(item, sizeof item, " %u,", rd16(e + 1));
      line += item;
      // Flag 0x10 prints "nn" in place of the value, and a clear 0x08 adds the page from the low
      // three bits. Address 50000 and value 7 give "50000,7(page 3)" with flags 0x03 and
      // "50000,nn" with 0x18.
      if (e[0] & 0x10) line += "nn";
      else line += std::to_string(e[3]);
      if (!(e[0] & 0x08)) {
        snprintf(item, sizeof item, "(page %u)", e[0] & 7u);
        line += item;
      }
      line += "; ";
    }
    tape_add_block(line);
  }
  tape_add_block("-");
}
