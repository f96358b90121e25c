// Per-instruction vectors from elsewhere: the Fuse core tests and the single-step tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "json_min.h"
#include "test_util.h"
#include "test_z80_util.h"

namespace {

// Runs published instruction vectors through the test processor and compares the complete result
// with the expected one. Each vector is parsed into Registers, loaded with apply, stepped, and
// read back with capture; compare then lists the differences after masking the known
// disagreements, and Failures gathers them per opcode. Fuse vectors come from a pair of text files
// and run up to a given t-state, while single-step vectors come from one JSON file per opcode and
// run one step. The RAM is static and cleared by the TTestZ80 constructor, so a processor must be
// created before its memory is filled.
enum Field { FIELD_F, FIELD_MEMPTR, FIELD_IM, FIELD_PC, FIELD_HALTED };

// Where our processor's rules deliberately differ from a vector set. Nothing else is masked.
struct Disagreement {
  const char* vectors;   // the sets it applies to: "fuse", "sst", space-separated
  const char* opcodes;   // opcode keys (hex bytes without separators), space-separated
  Field field;
  // Used for F and MEMPTR only. The IM, PC and HALTED fields are dropped from the comparison
  // whole, which is why their rows give 0.
  uint16_t mask;         // bits left out of the comparison
  enum When { ALWAYS, REPEATING } when;
  // REPEATING: the block instruction went round again (PC back on it).
  const char* reason;
};

// Relies on the joining of adjacent string literals: with p as "dd", the first entry becomes "dd34
// ". The space after the last entry lets a second use follow directly in the same list.
#define INDEX_MEMORY_OPS(p)                                                                              \
  p "34 " p "35 " p "36 " p "46 " p "4e " p "56 " p "5e " p "66 " p "6e " p "7e " p "70 " p "71 " p "72 " \
  p "73 " p "74 " p "75 " p "77 " p "86 " p "8e " p "96 " p "9e " p "a6 " p "ae " p "b6 " p "be "

// Rows add up: each one that matches the set, the opcode and the condition is applied. A Fuse
// "edb2" that repeats, for example, loses four flag bits through one row and all of MEMPTR through
// another.
const Disagreement disagreements[] = {
    {"fuse", "02 12", FIELD_MEMPTR, 0x00FF, Disagreement::ALWAYS,
     "LD (BC),A / LD (DE),A set only MEMPTR's high byte (to A); the part also sets the low byte to rr + 1"},
    {"sst", "02 12 dd02 dd12 fd02 fd12", FIELD_MEMPTR, 0x00FF, Disagreement::ALWAYS,
     "LD (BC),A / LD (DE),A set only MEMPTR's high byte (to A); the part also sets the low byte to rr + 1"},
    {"fuse sst", INDEX_MEMORY_OPS("dd") INDEX_MEMORY_OPS("fd"), FIELD_MEMPTR, 0xFFFF, Disagreement::ALWAYS,
     "(IX+d)/(IY+d) instructions outside the DDCB group leave MEMPTR unchanged; the part sets it to IX+d"},
    {"fuse sst", "ed4e ed6e", FIELD_IM, 0, Disagreement::ALWAYS, "ED 4E and ED 6E select IM 1; the NMOS part selects IM 0"},
    {"fuse", "edb0 edb1 edb8 edb9", FIELD_F, FLAG_5 | FLAG_3, Disagreement::REPEATING,
     "a block instruction going round again takes F5/F3 from the high byte of PC, as the part does "
     "(and the single-step vectors show); these older vectors keep those of the transfer"},
    {"fuse", "edb2 edb3 edba edbb", FIELD_F, FLAG_5 | FLAG_3 | FLAG_H | FLAG_PV, Disagreement::REPEATING,
     "INIR/INDR/OTIR/OTDR going round again take F5/F3 from PC and correct H and P/V for B's next "
     "count, as the part does (and the single-step vectors show); these older vectors do not"},
    {"fuse", "edb2 edb3 edba edbb", FIELD_MEMPTR, 0xFFFF, Disagreement::REPEATING,
     "INIR/INDR/OTIR/OTDR going round again set MEMPTR to PC + 1 as the part does (and the single-step "
     "vectors show); these older vectors keep BC +/- 1 there"},
    {"sst", "76 dd76 fd76", FIELD_PC, 0, Disagreement::ALWAYS,
     "HALT leaves PC on the HALT opcode, which is fetched again until an interrupt; the vectors step past it"},
    {"sst", "76 dd76 fd76", FIELD_HALTED, 0, Disagreement::ALWAYS,
     "HALT leaves PC on the HALT opcode, which is fetched again until an interrupt; the vectors step past it"},
};

// Matches whole words, so key "02" is not found in "dd02"; a substring search would mask unrelated
// opcodes.
bool listed(const char* list, const std::string& key) {
  std::istringstream words(list);
  std::string w;
  while (words >> w)
    if (w == key) return true;
  return false;
}

struct Registers {
  uint32_t af, bc, de, hl, af_, bc_, de_, hl_, ix, iy, sp, pc, memptr;
  uint32_t i, r, iff1, iff2, im, halted, t;
  uint32_t q;  // the flags latch of SCF/CCF; the Fuse vectors do not give it
};

// The values are positional and must keep the declaration order of Registers. The processor's
// register fields can hold more than 16 bits, so they are cut to the width of the vectors.
Registers capture(const TTestZ80& z) {
  return {z.af & 0xFFFF, z.bc & 0xFFFF, z.de & 0xFFFF, z.hl & 0xFFFF, z.alt_af & 0xFFFF, z.alt_bc & 0xFFFF,
          z.alt_de & 0xFFFF, z.alt_hl & 0xFFFF, z.ix & 0xFFFF, z.iy & 0xFFFF, z.sp & 0xFFFF, z.pc & 0xFFFF,
          z.memptr & 0xFFFF, z.i, z.r(), z.iff1, z.iff2, z.im, z.halted, z.t, z.q};
}

void apply(TTestZ80& z, const Registers& r) {
  z.af = r.af, z.bc = r.bc, z.de = r.de, z.hl = r.hl;
  z.alt_af = r.af_, z.alt_bc = r.bc_, z.alt_de = r.de_, z.alt_hl = r.hl_;
  z.ix = r.ix, z.iy = r.iy, z.sp = r.sp, z.pc = r.pc, z.memptr = r.memptr;
  // Bit 7 of R is kept apart because opcode fetches count r_low past it, while on the processor
  // only the low seven bits count. An R of 0x85 gives r_low 0x85 and r_hi 0x80.
  z.i = uint8_t(r.i), z.r_low = uint8_t(r.r), z.r_hi = uint8_t(r.r & 0x80);
  z.iff1 = uint8_t(r.iff1), z.iff2 = uint8_t(r.iff2), z.im = uint8_t(r.im), z.halted = uint8_t(r.halted);
  z.t = r.t;
  z.q = uint8_t(r.q);
}

// Compares expected and actual state with the disagreements of `vectors` applied;
// returns a description of the differences (empty when equal).
std::string compare(const char* vectors, const std::string& key, const Registers& start, Registers want,
                    Registers got) {
  // A PC back at its starting value means the block instruction repeats. Other instructions can
  // end there too, but the REPEATING rows name block opcodes only.
  bool repeated = got.pc == start.pc;
  for (const Disagreement& d : disagreements) {
    if (!listed(d.vectors, vectors) || !listed(d.opcodes, key)) continue;
    if (d.when == Disagreement::REPEATING && !repeated) continue;
    if (d.field == FIELD_F) want.af &= ~uint32_t(d.mask), got.af &= ~uint32_t(d.mask);
    // Clearing the same bits on both sides makes them equal: with mask 0x00FF, 1234 against 1299
    // becomes 1200 against 1200, while a wrong high byte is still reported.
    if (d.field == FIELD_MEMPTR) want.memptr &= ~uint32_t(d.mask), got.memptr &= ~uint32_t(d.mask);
    if (d.field == FIELD_IM) want.im = got.im = 0;
    if (d.field == FIELD_PC) want.pc = got.pc = 0;
    if (d.field == FIELD_HALTED) want.halted = got.halted = 0;
  }
  std::string out;
  char buf[96];
  auto check = [&](const char* name, uint32_t w, uint32_t g) {
    if (w == g) return;
    snprintf(buf, sizeof buf, " %s=%04X(want %04X)", name, g, w);
    out += buf;
  };
  check("AF", want.af, got.af);
  check("BC", want.bc, got.bc);
  check("DE", want.de, got.de);
  check("HL", want.hl, got.hl);
  check("AF'", want.af_, got.af_);
  check("BC'", want.bc_, got.bc_);
  check("DE'", want.de_, got.de_);
  check("HL'", want.hl_, got.hl_);
  check("IX", want.ix, got.ix);
  check("IY", want.iy, got.iy);
  check("SP", want.sp, got.sp);
  check("PC", want.pc, got.pc);
  check("MEMPTR", want.memptr, got.memptr);
  check("I", want.i, got.i);
  check("R", want.r, got.r);
  check("IFF1", want.iff1, got.iff1);
  check("IFF2", want.iff2, got.iff2);
  check("IM", want.im, got.im);
  check("HALT", want.halted, got.halted);
  check("T", want.t, got.t);
  // The Fuse vectors carry no Q, so their expected value is just the zero from initialization and
  // is not compared.
  if (std::string(vectors) == "sst") check("Q", want.q, got.q);
  return out;
}

// Collects failures per opcode key and reports the first few in full.
struct Failures {
  std::map<std::string, unsigned> per_key;
  std::vector<std::string> samples;
  unsigned total = 0;
  void add(const std::string& key, const std::string& name, const std::string& what) {
    total++;
    // The count goes up before the sample limit is tested, so totals per key stay exact even when
    // no text is stored. At most two samples per key are kept, and 60 in all, so one broken opcode
    // cannot crowd out the others.
    if (per_key[key]++ < 2 && samples.size() < 60) samples.push_back(name + ":" + what);
  }
  std::string report() const {
    std::string s;
    for (const auto& line : samples) s += line + "\n";
    for (const auto& [key, n] : per_key) s += key + " x" + std::to_string(n) + "  ";
    return s;
  }
};

// ---- Fuse ----

struct FuseTest {
  std::string name;
  Registers regs{};
  uint32_t run_for = 0;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> memory;
};

bool read_registers(std::istream& in, Registers& r, uint32_t* run_for) {
  // The stream may still be in decimal mode from an earlier call, so hex is set again for each
  // group.
  if (!(in >> std::hex >> r.af >> r.bc >> r.de >> r.hl >> r.af_ >> r.bc_ >> r.de_ >> r.hl_ >> r.ix >> r.iy >>
        r.sp >> r.pc >> r.memptr))
    return false;
  unsigned t;
  // All of these are hex except the last number, the t-states, so the stream is switched to
  // decimal just before it. The input file gives the t-state to run to here, and the expected file
  // the one reached.
  if (!(in >> std::hex >> r.i >> r.r >> r.iff1 >> r.iff2 >> r.im >> r.halted >> std::dec >> t)) return false;
  *run_for = t;
  return true;
}

// Memory blocks "addr b b b -1" until a lone "-1" (input) or a blank line (expected).
void read_memory(std::istream& in, std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& out, bool until_blank) {
  std::string line;
  while (std::getline(in, line)) {
    // The input file may have blank lines before its closing "-1", so they are skipped there; in
    // the expected file a blank line ends the test.
    if (line.empty()) {
      if (until_blank) return;
      continue;
    }
    std::istringstream words(line);
    std::string w;
    words >> w;
    if (w == "-1") return;
    // A line "8000 3e 01 -1" becomes the address 0x8000 with the bytes 3E and 01.
    std::pair<uint32_t, std::vector<uint8_t>> block{uint32_t(std::stoul(w, nullptr, 16)), {}};
    while (words >> w && w != "-1") block.second.push_back(uint8_t(std::stoul(w, nullptr, 16)));
    out.push_back(std::move(block));
  }
}

std::vector<FuseTest> read_fuse_input(const std::string& path) {
  std::ifstream in(path);
  std::vector<FuseTest> tests;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    FuseTest t;
    t.name = line;
    if (!read_registers(in, t.regs, &t.run_for)) break;
    std::getline(in, line);
    read_memory(in, t.memory, false);
    tests.push_back(std::move(t));
  }
  return tests;
}

std::map<std::string, FuseTest> read_fuse_expected(const std::string& path) {
  std::ifstream in(path);
  std::map<std::string, FuseTest> tests;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    FuseTest t;
    t.name = line;
    // Lines starting with a space are bus events and are skipped. The position is remembered after
    // each one, so that the first register line, already consumed by the check, can be read again
    // after the seek.
    std::streampos pos = in.tellg();
    while (std::getline(in, line) && !line.empty() && line[0] == ' ') pos = in.tellg();
    in.seekg(pos);
    uint32_t final_t = 0;
    if (!read_registers(in, t.regs, &final_t)) break;
    t.regs.t = final_t;
    // Extraction with >> leaves the rest of the line behind. Without this read, read_memory would
    // take that remainder for the blank line that ends the test and return no blocks.
    std::getline(in, line);
    read_memory(in, t.memory, true);
    tests[t.name] = std::move(t);
  }
  return tests;
}

TEST(Z80Vectors, FuseCoreTests) {
  REQUIRE_TESTDATA(dir, "z80/fuse/tests.in");
  std::string base = dir.substr(0, dir.rfind('/'));
  std::vector<FuseTest> inputs = read_fuse_input(base + "/tests.in");
  std::map<std::string, FuseTest> expected = read_fuse_expected(base + "/tests.expected");
  // Parsing stops quietly at a bad or missing file, so this keeps an empty list from passing as
  // success.
  ASSERT_GT(inputs.size(), 1000u);
  Failures failures;
  for (const FuseTest& test : inputs) {
    auto want = expected.find(test.name);
    ASSERT_NE(want, expected.end()) << test.name;
    TTestZ80 z;
    for (const auto& [address, bytes] : test.memory)
      for (size_t k = 0; k < bytes.size(); k++) TTestZ80::ram[(address + k) & 0xFFFF] = bytes[k];
    // Copied after the initial bytes are in place and before anything runs. The expected file's
    // blocks are laid over it, so a stray write anywhere in the 64K shows as a difference.
    std::vector<uint8_t> memory_want(TTestZ80::ram, TTestZ80::ram + 65536);
    for (const auto& [address, bytes] : want->second.memory)
      for (size_t k = 0; k < bytes.size(); k++) memory_want[(address + k) & 0xFFFF] = bytes[k];
    Registers start = test.regs;
    start.t = 0;
    apply(z, start);
    z.in_returns_high_byte = true;  // as the vectors' own harness answers
    // The part before the underscore is the opcode key: "edb0_1" gives "edb0", and a name without
    // one is used whole.
    std::string key = test.name.substr(0, test.name.find('_'));
    while (z.t < test.run_for) z.step();
    // The loop above ends after the first step that reaches or passes run_for, so T is compared at
    // the end of a step.
    std::string diff = compare("fuse", key, start, want->second.regs, capture(z));
    for (uint32_t a = 0; a < 65536; a++) {
      if (TTestZ80::ram[a] != memory_want[a]) {
        char buf[48];
        snprintf(buf, sizeof buf, " mem[%04X]=%02X(want %02X)", a, TTestZ80::ram[a], memory_want[a]);
        diff += buf;
        // One differing cell is enough for the report; a runaway block copy would otherwise fill
        // it.
        break;
      }
    }
    if (!diff.empty()) failures.add(key, test.name, diff);
  }
  EXPECT_EQ(failures.total, 0u) << failures.report();
}

// ---- single-step tests ----

Registers sst_registers(const JsonValue& s) {
  Registers r{};
  // The main registers come as separate bytes, so A = 12h and F = 34h make 1234h; the alternate
  // set is already in pairs. Fields not assigned here, halted and t, stay 0.
  r.af = s["a"].u() << 8 | s["f"].u();
  r.bc = s["b"].u() << 8 | s["c"].u();
  r.de = s["d"].u() << 8 | s["e"].u();
  r.hl = s["h"].u() << 8 | s["l"].u();
  r.af_ = s["af_"].u(), r.bc_ = s["bc_"].u(), r.de_ = s["de_"].u(), r.hl_ = s["hl_"].u();
  r.ix = s["ix"].u(), r.iy = s["iy"].u(), r.sp = s["sp"].u(), r.pc = s["pc"].u(), r.memptr = s["wz"].u();
  r.i = s["i"].u(), r.r = s["r"].u(), r.iff1 = s["iff1"].u(), r.iff2 = s["iff2"].u(), r.im = s["im"].u();
  r.q = s["q"].u();
  return r;
}

TEST(Z80Vectors, SingleStepTests) {
  REQUIRE_TESTDATA(dir, "z80/sst/00.json");
  std::string base = dir.substr(0, dir.rfind('/'));
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(base))
    if (entry.path().extension() == ".json") files.push_back(entry.path().string());
  // Directory order is unspecified; sorting makes the stored samples the same on each run.
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 1000u);
  Failures failures;
  unsigned cases = 0;
  for (const std::string& file : files) {
    std::string key = std::filesystem::path(file).stem().string();
    // Brings file names to the form of the table's keys: "dd_02" becomes "dd02".
    key.erase(std::remove(key.begin(), key.end(), '_'), key.end());
    std::string text = read_text(file);
    JsonValue doc;
    ASSERT_TRUE(JsonParser(text).parse(doc)) << file;
    for (const JsonValue& test : doc.items) {
      cases++;
      TTestZ80 z;
      const JsonValue& initial = test["initial"];
      const JsonValue& final_state = test["final"];
      for (const JsonValue& cell : initial["ram"].items) TTestZ80::ram[cell.items[0].u()] = uint8_t(cell.items[1].u());
      // Read answers are queued in bus order, and port_in takes them from the front.
      for (const JsonValue& port : test["ports"].items)
        if (port.items[2].text == "r") z.port_reads.push_back(uint8_t(port.items[1].u()));
      Registers start = sst_registers(initial);
      apply(z, start);
      z.step();
      Registers want = sst_registers(final_state);
      // The cycle list has one entry per t-state, so its length is the expected time; start.t is
      // 0.
      want.t = unsigned(test["cycles"].items.size());
      std::string diff = compare("sst", key, start, want, capture(z));
      // Port writes must agree in address, value and order; the t-state that the log also holds is
      // left out.
      std::vector<std::pair<uint32_t, uint8_t>> outs_want, outs_got;
      for (const JsonValue& port : test["ports"].items)
        if (port.items[2].text == "w") outs_want.push_back({port.items[0].u(), uint8_t(port.items[1].u())});
      for (const BusEvent& e : z.port_writes) outs_got.push_back({e.address, e.value});
      if (outs_want != outs_got) diff += " port writes differ";
      for (const JsonValue& cell : final_state["ram"].items) {
        uint32_t a = cell.items[0].u();
        if (TTestZ80::ram[a] != cell.items[1].u()) {
          char buf[48];
          snprintf(buf, sizeof buf, " mem[%04X]=%02X(want %02X)", a, TTestZ80::ram[a], cell.items[1].u());
          diff += buf;
        }
      }
      if (!diff.empty()) failures.add(key, test["name"].text, diff);
    }
  }
  // Guards against files that parse but hold few or no tests, which would leave the failure count
  // at zero.
  EXPECT_GT(cases, 30000u);
  EXPECT_EQ(failures.total, 0u) << failures.report();
}

}  // namespace
