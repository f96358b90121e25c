// The disassembler and the line assembler: their edge cases, the round trip over the
// whole opcode space, and agreement with z80dasm and pasmo.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "debugger/assembler.h"
#include "debugger/disasm.h"
#include "tool_util.h"
#include "test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string text_of(const Bytes& code, uint32_t address, unsigned* length = nullptr) {
  char text[DISASM_TEXT];
  unsigned n = disassemble(code.data(), unsigned(code.size()), address, false, text);
  if (length) *length = n;
  return text;
}

Bytes assembled(const std::string& text, uint32_t address = 0x8000) {
  uint8_t bytes[ASM_MAX_BYTES];
  unsigned n = assemble(text.c_str(), address, bytes);
  return Bytes(bytes, bytes + n);
}

std::string hex(const Bytes& bytes) {
  std::string s;
  char part[4];
  for (uint8_t b : bytes) {
    snprintf(part, sizeof part, "%02X", b);
    s += part;
  }
  return s;
}

TEST(Disassembler, EdgeCases) {
  struct Case {
    Bytes code;
    uint32_t address;
    const char* text;
    unsigned length;
  };
  const Case cases[] = {
    {{0x01, 0x34, 0x12}, 0x8000, "ld   bc,1234", 3},
    {{0xDD, 0xDD, 0x21, 0x34, 0x12}, 0, "ld   ix,1234", 5},
    {{0xFD, 0xDD, 0xE5}, 0, "push ix", 3},          // the last prefix wins
    {{0xDD, 0x00}, 0, "nop", 2},                    // a prefix without an index form
    {{0xED, 0x70}, 0, "in   (c)", 2},
    {{0xED, 0x71}, 0, "out  (c),0", 2},
    {{0xED, 0x4E}, 0, "im   0/1", 2},
    {{0xED, 0x6E}, 0, "im   0/1", 2},
    {{0xED, 0x00}, 0, "nop*", 2},
    {{0xDD, 0xED, 0x45}, 0, "retn", 3},             // ED drops the index prefix
    {{0xDD, 0x7E, 0x80}, 0, "ld   a,(ix-80)", 3},
    {{0xFD, 0x75, 0x7F}, 0, "ld   (iy+7F),l", 3},
    {{0xDD, 0x66, 0x05}, 0, "ld   h,(ix+05)", 3},
    {{0xDD, 0x64}, 0, "ld   xh,xh", 2},
    {{0xDD, 0x36, 0x05, 0xAA}, 0, "ld   (ix+05),AA", 4},
    {{0xDD, 0xCB, 0x03, 0x06}, 0, "rlc  (ix+03)", 4},
    {{0xDD, 0xCB, 0x03, 0x00}, 0, "rlc  b,(ix+03)", 4},
    {{0xDD, 0xCB, 0x03, 0x80}, 0, "res  0,b,(ix+03)", 4},  // res also copies into B
    {{0xDD, 0xCB, 0x03, 0x40}, 0, "bit  0,(ix+03)", 4},    // bit writes nothing back
    {{0xFD, 0xCB, 0xFF, 0xFE}, 0, "set  7,(iy-01)", 4},
    {{0xCB, 0x30}, 0, "sli  b", 2},
    {{0x18, 0x13}, 0xFFF0, "jr   0005", 2},         // targets wrap around the address space
    {{0x18, 0xFA}, 0x0002, "jr   FFFE", 2},
    {{0x10, 0xFE}, 0x8000, "djnz 8000", 2},
    {{0x08}, 0, "ex   af,af'", 1},
    {{0xF5}, 0, "push af", 1},
    {{0xDD, 0xE9}, 0, "jp   (ix)", 2},
    {{0xFF}, 0, "rst  38", 1},
    {{0x76}, 0, "halt", 1},
  };
  for (const Case& c : cases) {
    unsigned length;
    EXPECT_EQ(text_of(c.code, c.address, &length), c.text) << hex(c.code);
    EXPECT_EQ(length, c.length) << hex(c.code);
  }
}

TEST(Disassembler, ListingLines) {
  char line[LISTING_TEXT];
  const struct {
    Bytes code;
    const char* line;
  } cases[] = {
    {{0x01, 0x34, 0x12}, "8000 013412     ld   bc,1234"},
    {{0xDD, 0xCB, 0x03, 0x80}, "8000 DDCB0380   res  0,b,(ix+03)"},
    {{0xDD, 0xDD, 0x21, 0x34, 0x12}, "8000 ..DD213412 ld   ix,1234"},
    {{0x00}, "8000 00         nop"},
  };
  for (const auto& c : cases) {
    listing_text(c.code.data(), unsigned(c.code.size()), 0x8000, false, line);
    EXPECT_STREQ(line, c.line);
  }
}

// A window full of prefixes is one "nop*" of the window; a short window never reads past
// its end (the sanitizer run catches a read beyond these exact-size buffers).
TEST(Disassembler, StaysInsideItsWindow) {
  Bytes prefixes(16, 0xDD);
  unsigned length;
  EXPECT_EQ(text_of(prefixes, 0, &length), "nop*");
  EXPECT_EQ(length, 16u);
  Bytes cut = {0xDD, 0x21};  // ld ix,nn with the operand missing
  EXPECT_EQ(text_of(cut, 0, &length), "ld   ix,0000");
  Bytes cb = {0xFD, 0xCB};
  EXPECT_EQ(text_of(cb, 0, &length), "rlc  b,(iy+00)");
}

TEST(Disassembler, PreviousInstruction) {
  // ld bc,1234 at 8000, ld ix,5678 at 8003, nops before them; the window starts 16 bytes
  // before the address asked about.
  const uint8_t code[] = {0x01, 0x34, 0x12, 0xDD, 0x21, 0x78, 0x56, 0x00};
  auto previous = [&](uint32_t code_at, uint32_t address) {
    uint8_t window[16 + DISASM_WINDOW] = {};
    memcpy(window + ((code_at - (address - 16)) & 0xFFFF), code, sizeof code);
    return previous_instruction(window, address);
  };
  EXPECT_EQ(previous(0x8000, 0x8007), 0x8003u);
  EXPECT_EQ(previous(0x8000, 0x8005), 0x8003u);  // from inside an instruction: its start
  EXPECT_EQ(previous(0x8000, 0x8003), 0x8000u);
  EXPECT_EQ(previous(0x0000, 0x0003), 0x0000u);
  EXPECT_EQ(previous(0x0000, 0x0000), 0xFFFFu);  // the nop before, across the wrap
}

TEST(Assembler, EdgeCases) {
  const struct {
    const char* text;
    uint32_t address;
    const char* bytes;  // "" = refused
  } cases[] = {
    {"ld a,(ix-80)", 0, "DD7E80"},
    {"LD  A , B", 0, "78"},
    {"JP (HL)", 0, "E9"},
    {"ld a, (hl)", 0, ""},              // the space before "(" stays and matches no row
    {"add a,b", 0, "80"},
    {"ld xh,5", 0, "DD2605"},
    {"ld a,'A'", 0, "3E41"},
    {"ld a,'a'", 0, "3E61"},
    {"jr 8081", 0x8000, "187F"},
    {"jr 8082", 0x8000, ""},            // 128 bytes on
    {"jr 7F82", 0x8000, "1880"},
    {"jr 0005", 0xFFF0, "1813"},
    {"djnz 8000", 0x8000, "10FE"},
    {"ld bc,de", 0, ""},                // register names are not numbers
    {"ld hl,bc", 0, ""},
    {"ld sp,de", 0, ""},
    {"ld (bc),hl", 0, ""},
    {"ld a,(c)", 0, ""},
    {"jp c", 0, ""},
    {"call c", 0, ""},
    {"ld a,c", 0, "79"},
    {"jp 0c", 0, "C30C00"},
    {"ld a,(0c)", 0, "3A0C00"},
    {"ld a,DE", 0, "3EDE"},             // a two-digit byte as the listing prints it
    {"ld (hl),(hl)", 0, ""},            // that is halt
    {"push sp", 0, ""},                 // that is push af
    {"push af", 0, "F5"},
    {"ld (ix+1),(ix+2)", 0, ""},
    {"ld h,xh", 0, ""},                 // DD 64 is ld xh,xh
    {"ld xh,(ix+1)", 0, ""},            // DD 66 01 is ld h,(ix+01)
    {"ld h,(ix+5)", 0, "DD6605"},
    {"ld (iy-1),l", 0, "FD75FF"},
    {"ld a,(ix)", 0, "DD7E00"},
    {"ld a,(ix+80)", 0, ""},
    {"ld a,(iy+5)", 0, "FD7E05"},
    {"res 0,b,(ix+3)", 0, "DDCB0380"},
    {"set 7,(iy+7f)", 0, "FDCB7FFE"},
    {"rlc (ix+3)", 0, "DDCB0306"},
    {"bit 7,(hl)", 0, "CB7E"},
    {"ex af,af'", 0, "08"},
    {"in (c)", 0, "ED70"},
    {"out (c),0", 0, "ED71"},
    {"in a,(fe)", 0, "DBFE"},
    {"ld ix,1234", 0, "DD213412"},
    {"ld (1234),hl", 0, "223412"},      // the short form, not ED 63
    {"ld (1234),de", 0, "ED533412"},
    {"ld a,10000", 0, ""},
    {"nop", 0, "00"},
    {"nop nop", 0, ""},
    {"", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(assembled(c.text, c.address)), c.bytes) << c.text;
}

// Every instruction of the opcode space with the operand bytes 12 34 (after the
// displacement for DD CB / FD CB): one slot of 8 bytes each, padded with nop.

std::vector<Bytes> opcode_space() {
  std::vector<Bytes> cases;
  for (int op = 0; op < 256; op++) cases.push_back({uint8_t(op), 0x12, 0x34});
  for (int op = 0; op < 256; op++) cases.push_back({0xCB, uint8_t(op), 0x12, 0x34});
  for (int op = 0; op < 256; op++) cases.push_back({0xED, uint8_t(op), 0x12, 0x34});
  for (uint8_t prefix : {0xDD, 0xFD}) {
    for (int op = 0; op < 256; op++) cases.push_back({prefix, uint8_t(op), 0x12, 0x34});
    for (int op = 0; op < 256; op++) cases.push_back({prefix, 0xCB, 0x12, uint8_t(op)});
  }
  for (Bytes& c : cases) c.resize(8, 0x00);
  return cases;
}

constexpr uint32_t SPACE_ORG = 0x8000;

// ED opcodes that repeat a documented one, and what they repeat.
const std::map<uint8_t, Bytes> ed_mirrors = {
  {0x4C, {0xED, 0x44}}, {0x54, {0xED, 0x44}}, {0x5C, {0xED, 0x44}}, {0x64, {0xED, 0x44}},
  {0x6C, {0xED, 0x44}}, {0x74, {0xED, 0x44}}, {0x7C, {0xED, 0x44}}, {0x55, {0xED, 0x45}},
  {0x65, {0xED, 0x45}}, {0x75, {0xED, 0x45}}, {0x5D, {0xED, 0x4D}}, {0x6D, {0xED, 0x4D}},
  {0x7D, {0xED, 0x4D}}, {0x66, {0xED, 0x46}}, {0x76, {0xED, 0x56}}, {0x7E, {0xED, 0x5E}},
  {0x4E, {0xED, 0x4E}}, {0x6E, {0xED, 0x4E}}, {0x63, {0x22}}, {0x6B, {0x2A}},
};

// Assembling the text of `code` (at `address`) gives the bytes back, except where several
// encodings share one text: the ED opcodes that repeat another ("nop*" for those that do
// nothing assembles as ED 00), bit (ix+d) with a register field, and an index prefix before
// an opcode without an index form, or before another prefix (the plain instruction comes
// back, its target unchanged).
TEST(Assembler, RoundTripsTheOpcodeSpace) {
  int aliases = 0;
  for (const Bytes& code : opcode_space()) {
    unsigned length;
    std::string text = text_of(code, SPACE_ORG, &length);
    Bytes back = assembled(text, SPACE_ORG);
    ASSERT_FALSE(back.empty()) << hex(code) << " " << text;
    EXPECT_EQ(text_of(back, SPACE_ORG), text) << hex(code);
    Bytes want(code.begin(), code.begin() + length);
    bool prefixed = code[0] == 0xDD || code[0] == 0xFD;
    if (code[0] == 0xED && ed_mirrors.count(code[1])) {
      want = ed_mirrors.at(code[1]);
      want.insert(want.end(), code.begin() + 2, code.begin() + length);
    } else if (text == "nop*") {
      want = {0xED, 0x00};
    } else if (prefixed && code[1] == 0xCB && (code[3] & 0xC0) == 0x40) {
      want[3] = uint8_t((code[3] & 0xF8) | 6);
    } else if (prefixed && back.size() < length) {
      want = back;  // the text check above holds the meaning
    }
    if (want != Bytes(code.begin(), code.begin() + length)) aliases++;
    EXPECT_EQ(hex(back), hex(want)) << hex(code) << " " << text;
  }
  EXPECT_LT(aliases, 800);
}

// z80dasm's listing of the slots: text and byte count by address.
struct PeerLine {
  std::string text;
  unsigned length;
};

std::map<uint32_t, PeerLine> z80dasm_listing(const std::string& path, uint32_t org) {
  std::string out;
  char origin[16];
  snprintf(origin, sizeof origin, "0x%X", org);
  EXPECT_EQ(run_captured({"z80dasm", "-u", "-a", "-t", "-g", origin, path}, &out), 0);
  std::map<uint32_t, PeerLine> lines;
  std::istringstream in(out);
  std::string line;
  // "\t<text>\t\t;<addr>\t<hex bytes> \t<chars>"
  const std::regex row(R"(^\t(.*?)\t+;([0-9a-f]{4})\t((?:[0-9a-f]{2} )+))");
  std::smatch m;
  while (std::getline(in, line))
    if (std::regex_search(line, m, row))
      lines[uint32_t(std::stoul(m[2], nullptr, 16))] = {m[1], unsigned(m[3].length() / 3)};
  return lines;
}

std::map<uint32_t, PeerLine> our_listing(const std::string& path, uint32_t org) {
  std::string out;
  char origin[16];
  snprintf(origin, sizeof origin, "0x%X", org);
  EXPECT_EQ(run_captured({built_program("velmor-z80"), "dis", path, "--org", origin}, &out), 0);
  std::map<uint32_t, PeerLine> lines;
  std::istringstream in(out);
  std::string line;
  uint32_t previous = 0;
  bool first = true;
  while (std::getline(in, line)) {
    uint32_t address = uint32_t(std::stoul(line.substr(0, 4), nullptr, 16));
    if (!first) lines[previous].length = address - previous;
    lines[address] = {line.substr(16), 0};
    previous = address;
    first = false;
  }
  return lines;
}

// z80dasm's spelling turned into ours where only the spelling differs; numbers of both
// become plain upper-case hexadecimal without leading zeros.
std::string peer_spelling(std::string t, uint32_t address) {
  std::smatch m;
  if (std::regex_search(t, m, std::regex(R"(\$([+-]\d+))"))) {  // jr $+n
    char target[8];
    snprintf(target, sizeof target, "%xh", unsigned(address + std::stoi(m[1])) & 0xFFFF);
    t = m.prefix().str() + target + m.suffix().str();
  }
  t = std::regex_replace(t, std::regex(R"(\bi([xy][hl])\b)"), "$1");
  // "rlc (ix+012h) & ld b,(ix+012h)" is our "rlc b,(ix+12)"
  t = std::regex_replace(t, std::regex(R"(^(\S+ (?:\d,)?)(\(i[xy][+-]\w+\)) & ld (\w),\(i[xy][+-]\w+\)$)"),
                         "$1$3,$2");
  if (t == "in f,(c)") t = "in (c)";
  std::string out;
  std::regex number(R"(\b0*([0-9a-f]+)h\b)");
  auto begin = std::sregex_iterator(t.begin(), t.end(), number);
  size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    out += t.substr(last, size_t(it->position()) - last);
    char v[8];
    snprintf(v, sizeof v, "%lX", std::stoul((*it)[1], nullptr, 16));
    out += v;
    last = size_t(it->position() + it->length());
  }
  return std::regex_replace(out + t.substr(last), std::regex(R"(\s+)"), " ");
}

std::string our_spelling(const std::string& t) {
  std::string s = std::regex_replace(t, std::regex(R"(\s+)"), " ");
  std::string out;
  std::regex number(R"(\b[0-9A-F]+\b)");
  size_t last = 0;
  for (auto it = std::sregex_iterator(s.begin(), s.end(), number); it != std::sregex_iterator(); ++it) {
    out += s.substr(last, size_t(it->position()) - last);
    char v[8];
    snprintf(v, sizeof v, "%lX", std::stoul(it->str(), nullptr, 16));
    out += v;
    last = size_t(it->position() + it->length());
  }
  return out + s.substr(last);
}

TEST(Disassembler, AgreesWithZ80dasmOverTheOpcodeSpace) {
  REQUIRE_TOOL("z80dasm");
  TempDir dir;
  std::vector<Bytes> cases = opcode_space();
  {
    std::ofstream f(dir.file("ops.bin"), std::ios::binary);
    for (const Bytes& c : cases) f.write(reinterpret_cast<const char*>(c.data()), std::streamsize(c.size()));
  }
  auto peer = z80dasm_listing(dir.file("ops.bin"), SPACE_ORG);
  auto ours = our_listing(dir.file("ops.bin"), SPACE_ORG);
  // The deliberate differences, each counted: z80dasm names an index prefix before an
  // opcode without an index form an illegal sequence (we show the plain instruction, the
  // prefix counted in its length); it shows an ED opcode outside its table as one byte
  // (we show the documented instruction it repeats, or "nop*"); it prints a register copy
  // after bit (ix+d), which bit does not do.
  std::map<std::string, int> differences;
  for (size_t i = 0; i < cases.size(); i++) {
    uint32_t address = SPACE_ORG + uint32_t(i) * 8;
    ASSERT_TRUE(peer.count(address) && ours.count(address)) << std::hex << address;
    const PeerLine& p = peer[address];
    const PeerLine& o = ours[address];
    const Bytes& code = cases[i];
    if (p.text.find("illegal sequence") != std::string::npos) {
      Bytes plain(code.begin() + 1, code.end());
      unsigned plain_length;
      EXPECT_EQ(o.text, text_of(plain, address + 1, &plain_length)) << hex(code);
      EXPECT_EQ(o.length, plain_length + 1) << hex(code);
      differences["index prefix without an index form"]++;
      continue;
    }
    if (p.text.find("next byte illegal after ed") != std::string::npos) {
      ASSERT_EQ(code[0], 0xED);
      if (ed_mirrors.count(code[1])) {
        Bytes mirror = ed_mirrors.at(code[1]);
        mirror.insert(mirror.end(), code.begin() + 2, code.end());
        EXPECT_EQ(o.text, text_of(mirror, address)) << hex(code);
      } else {
        EXPECT_EQ(o.text, "nop*") << hex(code);
      }
      differences["ED opcode outside the documented set"]++;
      continue;
    }
    std::string peer_text = p.text;
    if (code[1] == 0xCB && (code[3] & 0xC0) == 0x40 && peer_text.find(" & ld ") != std::string::npos) {
      peer_text = peer_text.substr(0, peer_text.find(" & ld "));
      differences["bit (ix+d) with a register field"]++;
    }
    std::string want = peer_spelling(peer_text, address);
    EXPECT_EQ(our_spelling(o.text), want) << hex(code) << ": z80dasm " << p.text;
    EXPECT_EQ(o.length, p.length) << hex(code) << " " << o.text;
  }
  EXPECT_GT(differences["index prefix without an index form"], 0);
  // z80dasm knows ED 40-7F but the mirrors, 77 and 7F, and the 16 block instructions; the
  // one-byte table's slot for ED reads ED 12.
  EXPECT_EQ(differences["ED opcode outside the documented set"],
            256 - (64 - int(ed_mirrors.size()) - 2) - 16 + 1);
  EXPECT_EQ(differences["bit (ix+d) with a register field"], 2 * 8 * 7);
}

TEST(Disassembler, InstructionBoundariesAgreeWithZ80dasmOnZexdoc) {
  REQUIRE_TOOL("z80dasm");
  REQUIRE_TESTDATA(path, "z80/cpm/zexdoc.com");
  auto peer = z80dasm_listing(path, 0x100);
  auto ours = our_listing(path, 0x100);
  // Where the two tools read a byte sequence differently (the two illegal forms above),
  // both listings meet again within the next few bytes; anywhere else every start agrees.
  std::set<uint32_t> starts_ours, starts_peer;
  for (auto& [a, line] : ours) starts_ours.insert(a);
  for (auto& [a, line] : peer) starts_peer.insert(a);
  int explained = 0;
  for (auto& [a, line] : peer) {
    if (line.text.find("illegal") == std::string::npos) continue;
    explained++;
    uint32_t end = a + line.length;
    while (!(starts_ours.count(end) && starts_peer.count(end)) && end < a + 8) end++;
    EXPECT_LT(end, a + 8) << std::hex << a;
    for (uint32_t x = a; x < end; x++) starts_ours.erase(x), starts_peer.erase(x);
  }
  EXPECT_EQ(starts_ours, starts_peer);
  EXPECT_GT(starts_peer.size(), 6000u);
  EXPECT_LT(explained, 40);
}

// Our text in pasmo's syntax: numbers with the h suffix, ixh for xh, sll for sli.
std::string pasmo_spelling(const std::string& text) {
  std::string t = std::regex_replace(text, std::regex(R"(\b([0-9A-F]+)\b)"), "0$1h");
  t = std::regex_replace(t, std::regex(R"(\b([xy][hl])\b)"), "i$1");
  return std::regex_replace(t, std::regex(R"(^sli\b)"), "sll");
}

// Texts pasmo has no spelling for: the undocumented in/out forms, the register-copy forms,
// "nop*", and "im 0/1", which pasmo reads as im with the expression 0/1 = 0.
bool pasmo_lacks(const std::string& text) {
  std::string t = std::regex_replace(text, std::regex(R"(\s+)"), " ");
  return t == "in (c)" || t == "out (c),0" || t == "nop*" || t == "im 0/1" ||
         std::regex_search(t, std::regex(R"(^\w+ (\d,)?[a-z],\(i[xy])"));
}

TEST(Assembler, AgreesWithPasmoOverTheOpcodeSpace) {
  REQUIRE_TOOL("pasmo");
  std::vector<std::pair<std::string, Bytes>> lines;
  for (const Bytes& code : opcode_space()) {
    uint32_t address = SPACE_ORG + uint32_t(lines.size()) * 8;
    std::string text = text_of(code, address);
    if (!pasmo_lacks(text)) lines.push_back({text, assembled(text, address)});
  }
  std::string source;
  char org[32];
  for (size_t i = 0; i < lines.size(); i++) {
    snprintf(org, sizeof org, " org 0%Xh\n", unsigned(SPACE_ORG + i * 8));
    source += org + std::string(" ") + pasmo_spelling(lines[i].first) + "\n";
  }
  PasmoProgram program = pasmo_program(source);
  ASSERT_FALSE(program.bytes.empty()) << program.error;
  Bytes image = program.bytes;
  image.resize(lines.size() * 8);
  for (size_t i = 0; i < lines.size(); i++) {
    const Bytes& ours = lines[i].second;
    ASSERT_FALSE(ours.empty()) << lines[i].first;
    Bytes theirs(image.begin() + long(i * 8), image.begin() + long(i * 8 + ours.size()));
    EXPECT_EQ(hex(ours), hex(theirs)) << lines[i].first;
  }
  EXPECT_GT(lines.size(), 1000u);
}

TEST(Z80Tool, AssemblesLinesAndNamesTheFaultyOnes) {
  TempDir dir;
  std::string out, errors;
  EXPECT_EQ(run_captured({built_program("velmor-z80"), "asm", "--hex", "--org", "0x8000"}, &out,
                        "ld a,(ix-80)\n\n  jr 8003 ; back\nld a,';'\n"),
            0);
  EXPECT_EQ(out, "DD 7E 80\n18 FE\n3E 3B\n");
  EXPECT_EQ(run_captured({built_program("velmor-z80"), "asm", "-o", dir.file("x.bin")}, &out,
                        "nop\nld bc,de\nld  a , q\n", &errors),
            1);
  EXPECT_NE(errors.find("<stdin>:2:7: error: not an instruction: ld bc,de"), std::string::npos) << errors;
  EXPECT_NE(errors.find("<stdin>:3:9: error"), std::string::npos) << errors;
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.bin")));
  EXPECT_EQ(run_captured({built_program("velmor-z80"), "asm", "-o", dir.file("x.bin")}, &out,
                        "ld sp,8000\nhalt\n"),
            0);
  EXPECT_EQ(read_bytes(dir.file("x.bin")), (Bytes{0x31, 0x00, 0x80, 0x76}));
  EXPECT_EQ(run_captured({built_program("velmor-z80"), "dis", dir.file("x.bin"), "--org", "#8000",
                         "--start", "0x8003", "--length", "1"},
                        &out),
            0);
  EXPECT_EQ(out, "8003 76         halt\n");
}

}  // namespace
