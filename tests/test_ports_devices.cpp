// The port map's routing to the devices behind it, seen through recording hooks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/keyboard.h"
#include "test_memory_fixture.h"

namespace {

// The shared log of hook calls, in order. It is global because the hook lambdas capture nothing,
// and setup empties it for the next case.
std::vector<std::string> calls;

// Formats one call as text. Arguments beyond those the format uses are ignored, as printf allows,
// so callers with nothing to show pass 0. Text past 63 characters would be cut off.
void record(const char* fmt, unsigned a, unsigned b = 0) {
  char text[64];
  snprintf(text, sizeof text, fmt, a, b);
  calls.push_back(text);
}

// Every hook records its call; reads answer a value derived from their argument.
void plug_recorders() {
  // Answers are chosen to reveal which chip, register or port was reached: chip 1 reads 0x31, IDE
  // register 7 reads 0xE7, controller port 1F reads 0x10. The joystick, mouse, tape-level and some
  // other read hooks answer without logging, so a keyboard read leaves the log empty unless the
  // tape is started.
  PortDevices& d = devices;
  // The source is logged as its enumerator's number, which is what the "level" lines in the table
  // begin with.
  d.set_sound_level = [](SoundLevel l, int32_t v) { record("level %u %u", l, unsigned(v)); };
  d.ay_select = [](unsigned c, uint8_t r) { record("ay%u select %02X", c, r); };
  d.ay_write = [](unsigned c, uint8_t v) { record("ay%u write %02X", c, v); };
  d.ay_read = [](unsigned c) -> uint8_t { record("ay%u read", c); return uint8_t(0x30 + c); };
  // A register other than 14 keeps the AY mouse out of ordinary reads; the row that tests the
  // mouse replaces this hook.
  d.ay_selected = [](unsigned) -> uint8_t { return 7; };
  d.saa_select = [](uint8_t v) { record("saa select %02X", v); };
  d.saa_write = [](uint8_t v) { record("saa write %02X", v); };
  d.gs_out = [](uint8_t p, uint8_t v) { record("gs out %02X %02X", p, v); };
  d.gs_in = [](uint8_t p) -> uint8_t { record("gs in %02X", p); return 0x7E; };
  d.wd_out = [](uint8_t p, uint8_t v) { record("wd out %02X %02X", p, v); };
  d.wd_in = [](uint8_t p) -> uint8_t { record("wd in %02X", p); return uint8_t(p ^ 0x0F); };
  d.ide_write = [](unsigned r, uint8_t v) { record("ide %u = %02X", r, v); };
  d.ide_read = [](unsigned r) -> uint8_t { record("ide %u read", r); return uint8_t(0xE0 + r); };
  d.ide_write_data = [](uint16_t w) { record("ide data = %04X", w); };
  // The two halves differ, so a test can tell which byte of the word came first.
  d.ide_read_data = []() -> uint16_t { record("ide data read", 0); return 0xBEEF; };
  d.ide_reset = [] { record("ide reset", 0); };
  d.ide_interrupt = []() -> uint8_t { return 0xFF; };
  d.zc_write = [](uint8_t v) { record("zc write %02X", v); };
  d.zc_read = []() -> uint8_t { return 0x5C; };
  // The CMOS hooks take the address from the machine, so the log also proves that an earlier OUT
  // latched it.
  d.cmos_read = []() -> uint8_t { record("cmos read %02X", machine.cmos_addr); return 0x42; };
  d.cmos_write = [](uint8_t v) { record("cmos %02X = %02X", machine.cmos_addr, v); };
  d.eeprom_write_lines = [](uint8_t v) { record("eeprom %02X", v); };
  d.eeprom_line = []() -> uint8_t { return 0xBF; };
  d.read_joystick = []() -> uint8_t { return 0x15; };
  d.read_mouse_x = []() -> uint8_t { return 0x11; };
  d.read_mouse_y = []() -> uint8_t { return 0x22; };
  d.read_mouse_buttons = []() -> uint8_t { return 0xFE; };
  d.ay_mouse_write = [](uint8_t v) { record("ay mouse %02X", v); };
  d.ay_mouse_read = []() -> uint8_t { return 0x0A; };
  d.tape_level = []() -> uint8_t { return 0x00; };
  d.tape_autostart = [] { record("tape start", 0); };
}

// Brings up a model with its default RAM and recording hooks. The latches and flags are set before
// set_banks, which derives the DOS-port state from them, and the log is emptied last so that
// nothing from the set-up is counted. The flags are assigned, not merged, which drops whatever
// setup_machine left there.
void setup(MemoryModel model, bool dos = false) {
  setup_machine(model, memory_models[model].default_ram);
  if (model == QUORUM) machine.p00 = 0x80;  // no DOS ports unless asked
  if (model == ATM710 || model == ATM3) machine.atm_port77_addr = 0x4377;
  machine.flags = dos ? MF_TRDOS : 0;
  set_banks();
  plug_recorders();
  calls.clear();
}

using Calls = std::vector<std::string>;

// A sequence of OUTs and the full log they must produce. The comparison is exact and ordered, so
// an empty expect states that no recorded device was reached. A configure function that changes a
// latch affecting the DOS ports has to call set_banks itself.
struct OutRow {
  const char* what;
  MemoryModel model;
  bool dos;
  void (*configure)();
  std::vector<std::pair<uint32_t, uint8_t>> outs;
  Calls expect;
};

// Several rows hinge on state carried between OUTs. A 16-bit IDE word is sent once both bytes are
// in: 0x34 then 0x12 gives 1234 under nemo-divide, while nemo latches the high byte through port
// 11 first. A change of either the beeper or the mic bit sends both levels, and 0x17 after 0x10
// sends none because just the border bits differ. Soundrive adds the two channels of a side: 0x10
// gives 250, and 0x20 on the second adds 500 for 750.
const std::vector<OutRow>& out_rows() {
  static const std::vector<OutRow> rows = {
      {"beta128 ports in dos", PENTAGON, true, nullptr,
       {{0x1F, 0x08}, {0x3F, 1}, {0x5F, 2}, {0x7F, 3}, {0xFF, 0x3C}},
       {"wd out 1F 08", "wd out 3F 01", "wd out 5F 02", "wd out 7F 03", "wd out FF 3C"}},
      {"no beta128 ports outside dos", PENTAGON, false, nullptr, {{0x1F, 0x08}, {0x7F, 3}}, {}},
      {"quorum controller ports", QUORUM, true, [] { machine.p00 = 0; set_banks(); },
       {{0x80, 0x08}, {0x83, 3}, {0x85, 0x01}, {0x85, 0x13}, {0x1F, 0x08}},
       {"wd out 1F 08", "wd out 7F 03", "wd out FF 10", "wd out FF 03"}},
      {"profi controller ports", PROFI, true, nullptr,
       {{0x03, 0x08}, {0x63, 3}, {0xE3, 0x3C}, {0x1F, 0x08}},
       {"wd out 1F 08", "wd out 7F 03", "wd out FF 3C", "wd out 1F 08"}},
      {"profi dffd bit 5 moves the system port", PROFI, true, [] { machine.pDFFD = 0x20; set_banks(); },
       {{0xE3, 0x3C}, {0xA3, 0x3D}}, {"wd out FF 3D"}},
      {"profi extended controller ports", PROFI, true, [] { machine.p7FFD = 0x10; machine.pDFFD = 0x20; set_banks(); },
       {{0x83, 0x08}, {0xE3, 0x3C}, {0x23, 0x3D}}, {"wd out 1F 08", "wd out 7F 3C", "wd out FF 3D"}},
      {"general sound", PENTAGON, false, [] { conf.gs_type = GS_Z80; },
       {{0xBB, 0x01}, {0xB3, 0x02}, {0x33, 0x80}, {0xBF, 0x03}},
       {"gs out BB 01", "gs out B3 02", "gs out 33 80"}},
      {"general sound off", PENTAGON, false, nullptr, {{0xBB, 0x01}}, {}},
      {"z-controller", PENTAGON, false, [] { conf.zc = 1; }, {{0x57, 0x40}}, {"zc write 40"}},
      {"ay default scheme", PENTAGON, false, [] { conf.ay_scheme = AY_SCHEME_SINGLE; },
       {{0xFFFD, 0x07}, {0xBFFD, 0x3F}}, {"ay0 select 07", "ay0 write 3F"}},
      {"ay data ignored without a scheme", PENTAGON, false, nullptr,
       {{0xFFFD, 0x07}, {0xBFFD, 0x3F}}, {"ay0 select 07"}},
      {"ay quadro by A12", PENTAGON, false, [] { conf.ay_scheme = AY_SCHEME_QUADRO; },
       {{0xEFFD, 0x01}, {0xFFFD, 0x02}, {0xAFFD, 0x03}, {0xBFFD, 0x04}},
       {"ay0 select 01", "ay1 select 02", "ay0 write 03", "ay1 write 04"}},
      {"ay nolk select byte", PENTAGON, false, [] { conf.ay_scheme = AY_SCHEME_NOLK; },
       {{0xFFFD, 0xF9}, {0xBFFD, 0x11}, {0xFFFD, 0xFE}, {0xBFFD, 0x22}},
       {"ay1 select F9", "ay1 write 11", "ay0 select FE", "ay0 write 22"}},
      {"ay ruv select port", PENTAGON, false, [] { conf.ay_scheme = AY_SCHEME_RUV; },
       {{0x1F, 0x01}, {0xBFFD, 0x11}}, {"ay1 write 11"}},
      {"saa1099", PENTAGON, false, [] { conf.saa1099 = 1; },
       {{0x01FF, 0x1C}, {0x00FF, 0x02}}, {"saa select 1C", "saa write 02"}},
      {"beeper and mic levels change with their bits", PENTAGON, false, nullptr,
       {{0xFE, 0x10}, {0xFE, 0x17}, {0xFE, 0x08}},
       {"level 0 4000", "level 1 0", "level 0 0", "level 1 1000"}},
      {"covox fb", PENTAGON, false, [] { conf.covox_fb = 1; }, {{0xFB, 0x80}, {0x7B, 0x01}},
       {"level 2 4096", "level 2 32"}},
      {"covox dd", PENTAGON, false, [] { conf.covox_dd = 1; }, {{0xDD, 0x40}}, {"level 3 1000"}},
      {"soundrive", PENTAGON, false, [] { conf.sd = 1; },
       {{0x0F, 0x10}, {0x1F, 0x20}, {0x4F, 0x40}, {0x5F, 0x40}},
       {"level 4 250", "level 4 750", "level 5 1000", "level 5 2000"}},
      {"pentagon cmos ports", PENTAGON, false, [] { conf.cmos = CMOS_DALLAS; machine.pEFF7 = 0x80; },
       {{0xDFF7, 0x0E}, {0xBFF7, 0x55}}, {"cmos 0E = 55"}},
      {"pentagon cmos needs eff7 bit 7", PENTAGON, false, [] { conf.cmos = CMOS_DALLAS; },
       {{0xDFF7, 0x0E}, {0xBFF7, 0x55}}, {}},
      {"atm3 cmos in dos", ATM3, true, [] { conf.cmos = CMOS_DALLAS; },
       {{0xDEF7, 0x0D}, {0xBEF7, 0x66}}, {"cmos 0D = 66"}},
      {"nemo-divide word, low byte first", PENTAGON, false, [] { conf.hdd_scheme = IDE_NEMO_DIVIDE; },
       {{0x10, 0x34}, {0x10, 0x12}}, {"ide data = 1234"}},
      {"nemo-divide high byte through 11", PENTAGON, false, [] { conf.hdd_scheme = IDE_NEMO_DIVIDE; },
       {{0x11, 0xAB}, {0x10, 0xCD}}, {"ide data = ABCD"}},
      {"nemo-divide registers", PENTAGON, false, [] { conf.hdd_scheme = IDE_NEMO_DIVIDE; },
       {{0xF0, 0xEC}, {0x50, 0x01}, {0xC8, 0x04}}, {"ide 7 = EC", "ide 2 = 01", "ide 8 = 04"}},
      {"nemo", PENTAGON, false, [] { conf.hdd_scheme = IDE_NEMO; },
       {{0x11, 0x12}, {0x10, 0x34}, {0xF0, 0xEC}, {0xC8, 0x02}, {0x48, 0x02}},
       {"ide data = 1234", "ide 7 = EC", "ide 8 = 02"}},
      {"nemo-a8 latch on A8", PENTAGON, false, [] { conf.hdd_scheme = IDE_NEMO_A8; },
       {{0x0110, 0x12}, {0x0010, 0x34}}, {"ide data = 1234"}},
      {"divide", PENTAGON, false, [] { conf.hdd_scheme = IDE_DIVIDE; },
       {{0xA3, 0x34}, {0xA3, 0x12}, {0xBF, 0xEC}}, {"ide data = 1234", "ide 7 = EC"}},
      {"atm ide in dos", ATM710, true, [] { conf.hdd_scheme = IDE_ATM; },
       {{0x010F, 0x12}, {0x000F, 0x34}, {0x00EF, 0xEC}}, {"ide data = 1234", "ide 7 = EC"}},
      {"smuc ports", PENTAGON, true, [] { conf.smuc = 1; conf.hdd_scheme = IDE_SMUC; },
       {{0xDFBA, 0x0B}, {0xFFBA, 0x81}, {0xDFBA, 0x99}, {0x7FBA, 0x3C}},
       {"ide reset", "eeprom 81", "cmos 0B = 99"}},
  };
  // The table is a function-local static, so it is built on the first call and the returned
  // reference stays valid for the rest of the run.
  return rows;
}

// Routes the OUTs of a row through the real port map and compares everything the hooks saw.
TEST(PortDevices, OutRouting) {
  for (const OutRow& row : out_rows()) {
    setup(row.model, row.dos);
    // Runs after setup, which would otherwise undo it: setup puts p00 back to 0x80 for QUORUM, for
    // example.
    if (row.configure) row.configure();
    for (auto [port, value] : row.outs) port_out(port, value);
    EXPECT_EQ(calls, row.expect) << row.what;
  }
}

// One IN and the byte it must return. The log is not compared here, since the hooks' distinctive
// answers already identify the source.
struct InRow {
  const char* what;
  MemoryModel model;
  bool dos;
  void (*configure)();
  uint32_t port;
  uint8_t expect;
};

// Expected bytes follow from the recorders. The controller hook returns its port XOR 0x0F, so
// status port 1F reads 0x10, and QUORUM's port 83 reads 0x70 because it is passed on as 7F. The
// SCORPION joystick row mixes two sources: 0x15 from the joystick with bits 5-7 of the
// controller's 0xF0 gives 0xF5. A result of 0xFF marks a port that nothing answers.
const std::vector<InRow>& in_rows() {
  static const std::vector<InRow> rows = {
      {"unassigned port", PENTAGON, false, nullptr, 0x00FF, 0xFF},
      {"kempston joystick off", PENTAGON, false, [] { conf.k_joystick = 0; }, 0x001F, 0xFF},
      {"kempston joystick", PENTAGON, false, nullptr, 0x001F, 0x15},
      {"scorpion joystick bits 5-7 from the controller", SCORPION, false, nullptr, 0x001F, 0xF5},
      {"kempston mouse x", PENTAGON, false, [] { conf.mouse = MOUSE_KEMPSTON; }, 0xFBDF, 0x11},
      {"kempston mouse y", PENTAGON, false, [] { conf.mouse = MOUSE_KEMPSTON; }, 0xFFDF, 0x22},
      {"kempston mouse buttons", PENTAGON, false, [] { conf.mouse = MOUSE_KEMPSTON; }, 0xFADF, 0xFE},
      {"mouse port without mouse is the joystick", PENTAGON, false, nullptr, 0xFBDF, 0x15},
      {"beta128 status in dos", PENTAGON, true, nullptr, 0x001F, 0x10},
      {"beta128 system port in dos", PENTAGON, true, nullptr, 0x00FF, 0xF0},
      {"quorum controller", QUORUM, true, [] { machine.p00 = 0; set_banks(); }, 0x0083, 0x70},
      {"quorum has no 1F controller port", QUORUM, true, [] { machine.p00 = 0; set_banks(); }, 0x001F, 0x15},
      {"ay register read", PENTAGON, false, [] { conf.ay_scheme = AY_SCHEME_SINGLE; }, 0xFFFD, 0x30},
      {"ay second chip", PENTAGON, false, [] { conf.ay_scheme = AY_SCHEME_SINGLE; machine.active_ay = 1; },
       0xFFFD, 0x31},
      {"ay quadro by A12", PENTAGON, false, [] { conf.ay_scheme = AY_SCHEME_QUADRO; }, 0xEFFD, 0x30},
      {"ay without a scheme", PENTAGON, false, nullptr, 0xFFFD, 0xFF},
      {"ay mouse on register 14", PENTAGON, false,
       [] { conf.ay_scheme = AY_SCHEME_SINGLE; conf.mouse = MOUSE_AY; devices.ay_selected = [](unsigned) -> uint8_t { return 14; }; },
       0xFFFD, 0x0A},
      {"general sound", PENTAGON, false, [] { conf.gs_type = GS_Z80; }, 0x00BB, 0x7E},
      {"z-controller", PENTAGON, false, [] { conf.zc = 1; }, 0x0057, 0x5C},
      {"atm710 status port", ATM710, false, nullptr, 0x7FFD, 0x7F},
      {"atm ide status port", PENTAGON, false, [] { conf.hdd_scheme = IDE_ATM; }, 0x7FFD, 0x7F},
      {"pentagon 7ffd reads nothing", PENTAGON, false, nullptr, 0x7FFD, 0xFF},
      {"pentagon cmos", PENTAGON, false, [] { conf.cmos = CMOS_DALLAS; machine.pEFF7 = 0x80; }, 0xBFF7, 0x42},
      {"pentagon cmos off by eff7", PENTAGON, false, [] { conf.cmos = CMOS_DALLAS; }, 0xBFF7, 0xFF},
      {"scorpion cmos with eff7 bit 7", SCORPION, false, [] { conf.cmos = CMOS_DALLAS; machine.pEFF7 = 0x80; },
       0xBFF7, 0x42},
      {"atm3 cmos in dos", ATM3, true, [] { conf.cmos = CMOS_DALLAS; }, 0xBEF7, 0x42},
      {"atm3 cmos data port moves in dos", ATM3, true, [] { conf.cmos = CMOS_DALLAS; }, 0xBFF7, 0xFF},
      {"nemo-divide status", PENTAGON, false, [] { conf.hdd_scheme = IDE_NEMO_DIVIDE; }, 0x00C8, 0xE8},
      {"nemo register", PENTAGON, false, [] { conf.hdd_scheme = IDE_NEMO; }, 0x00F0, 0xE7},
      {"nemo unassigned", PENTAGON, false, [] { conf.hdd_scheme = IDE_NEMO; }, 0x0048, 0xFF},
      {"divide register", PENTAGON, false, [] { conf.hdd_scheme = IDE_DIVIDE; }, 0x00BF, 0xE7},
      {"smuc version", PENTAGON, true, [] { conf.smuc = 1; }, 0x5FBE, 0x57},
      {"smuc nvram line", PENTAGON, true, [] { conf.smuc = 1; }, 0xFFBA, 0xBF},
      {"smuc aux", PENTAGON, true, [] { conf.smuc = 1; machine.smuc_aux = 0x80; }, 0x7FBA, 0xBF},
      {"floating bus off", PENTAGON, false, nullptr, 0x40FF, 0xFF},
  };
  return rows;
}

// Each row gets its own setup, so an option or a hook replaced by one row's configure does not
// decide the next row's routing through the hooks.
TEST(PortDevices, InRouting) {
  for (const InRow& row : in_rows()) {
    setup(row.model, row.dos);
    if (row.configure) row.configure();
    EXPECT_EQ(port_in(row.port), row.expect) << row.what;
  }
}

// Turns the options on while removing the hooks, so the reads take the routes to the devices and
// find nobody there. They must return 0xFF instead of calling an empty hook.
TEST(PortDevices, AbsentDevicesReadFF) {
  const uint32_t ports[] = {0x001F, 0xFBDF, 0xFFFD, 0x00BB, 0x0057, 0xBFF7, 0x00C8, 0x00F0};
  setup(PENTAGON);
  // Has to follow setup, which plugs the recorders in.
  devices = PortDevices{};
  conf.mouse = MOUSE_KEMPSTON;
  conf.gs_type = GS_Z80;
  conf.zc = 1;
  conf.cmos = CMOS_DALLAS;
  conf.ay_scheme = AY_SCHEME_SINGLE;
  machine.pEFF7 = 0x80;
  for (uint32_t port : ports) EXPECT_EQ(port_in(port), 0xFF) << std::hex << port;
  // The IDE ports are tried again with a scheme selected, because the loop above read C8 and F0
  // without one. Port 0010 also covers the 16-bit data read.
  conf.hdd_scheme = IDE_NEMO_DIVIDE;
  EXPECT_EQ(port_in(0x00C8), 0xFF);
  EXPECT_EQ(port_in(0x0010), 0xFF);
}

// The device hands over 16 bits but the port carries eight. The first read fetches 0xBEEF, returns
// 0xEF and keeps 0xBE; the second returns the kept byte without asking the device again. A second
// fetch would skip a word of the sector.
TEST(PortDevices, IdeWordReadsLatchTheHighByte) {
  struct Row {
    const char* what;
    uint8_t scheme;
    uint32_t port;
  } rows[] = {{"nemo-divide", IDE_NEMO_DIVIDE, 0x0010}, {"divide", IDE_DIVIDE, 0x00A3}};
  for (const Row& row : rows) {
    setup(PENTAGON);
    conf.hdd_scheme = row.scheme;
    EXPECT_EQ(port_in(row.port), 0xEF) << row.what;
    EXPECT_EQ(port_in(row.port), 0xBE) << row.what;
    // Checked after both reads, so the log would show a second fetch.
    EXPECT_EQ(calls, Calls{"ide data read"}) << row.what << ": one word for two reads";
  }
  setup(PENTAGON);
  // This scheme gives the high byte a port of its own, so the pair is read at 0010 and 0011 and
  // not twice at one address.
  conf.hdd_scheme = IDE_NEMO;
  EXPECT_EQ(port_in(0x0010), 0xEF);
  EXPECT_EQ(port_in(0x0011), 0xBE) << "nemo: A0 reads the latched high byte";
}

// The flags accumulate over reads: the mouse is added to the joystick's flag and does not replace
// it. A keyboard read sets neither.
TEST(PortDevices, InputUseFlags) {
  setup(PENTAGON);
  input_use = 0;
  port_in(0x00FE);
  EXPECT_EQ(input_use, 0);
  port_in(0x001F);
  EXPECT_EQ(input_use, INPUT_USED_JOYSTICK);
  // Without this option FBDF would answer as the joystick, and the mouse flag would stay clear.
  conf.mouse = MOUSE_KEMPSTON;
  port_in(0xFBDF);
  EXPECT_EQ(input_use, INPUT_USED_JOYSTICK | INPUT_USED_MOUSE);
  // Cleared because the flags are global and the overlay's input indicator reads them.
  input_use = 0;
}

// A zero bit in the high address byte selects a half-row, and the selected rows are ANDed. High
// byte 0x7E selects rows 0 and 7, so 0xFE & 0xFB = 0xFA. A low tape level clears bit 6, turning
// 0xFE into 0xBE.
TEST(PortKeyboard, HalfRowsAndTapeBit) {
  struct Row {
    const char* what;
    uint32_t port;
    uint8_t tape;
    uint8_t expect;
  } rows[] = {
      {"caps shift row", 0xFEFE, 0xFF, 0xFE},
      {"other row", 0xBFFE, 0xFF, 0xFF},
      {"two rows", 0x7EFE, 0xFF, 0xFA},
      {"all rows", 0x00FE, 0xFF, 0xFA},
      {"tape low", 0xFEFE, 0x00, 0xBE},
  };
  for (const Row& row : rows) {
    setup(PENTAGON);
    // Static so that the hook can use it without a capture. Its value is assigned on the next line
    // for each row, since an initialiser would run just once.
    static uint8_t tape;
    tape = row.tape;
    devices.tape_level = [] { return tape; };
    zx_keys[0] = 0xFE;  // CAPS SHIFT
    zx_keys[7] = 0xFB;  // M
    EXPECT_EQ(port_in(row.port), row.expect) << row.what;
  }
  // Released again, as the key matrix is shared with other tests.
  zx_keys[0] = zx_keys[7] = 0xFF;
}

// The overlay's keyboard indicator shows which half-rows a program scanned since it was drawn.
TEST(PortKeyboard, ReadsMarkTheHalfRowsScanned) {
  setup(PENTAGON);
  // Starts with all bits set because scanning clears them: each read ANDs in its high address
  // byte, so 0xFF & 0xFE & 0x7F leaves 0x7E. A high byte of 0xFF therefore changes nothing.
  half_rows_read = 0xFF;
  port_in(0xFEFE);
  port_in(0x7FFE);
  EXPECT_EQ(half_rows_read, 0x7E);
  port_in(0xFFFE);  // no row selected
  EXPECT_EQ(half_rows_read, 0x7E);
  half_rows_read = 0xFF;
}

// A7 clear, as in port 7E, reads the second matrix. The high byte selects rows as usual: FB has
// bit 2 clear and finds the key in row 2, FD selects row 1 and finds none.
TEST(PortKeyboard, QuorumSecondMatrix) {
  setup(QUORUM);
  zx_keys2[2] = 0xEF;
  EXPECT_EQ(port_in(0xFB7E), 0xEF);
  EXPECT_EQ(port_in(0xFD7E), 0xFF);
  zx_keys2[2] = 0xFF;
}

// Bit 7 of a keyboard read depends on the position within the frame, and the windows depend on the
// frame length. The rows sit on both sides of the edges: at 71680 it is low from 7200 up to and
// including 7239 and high again at 7240, while at 80000 the same 7200 reads high.
TEST(PortKeyboard, Atm450Bit7Windows) {
  struct Row {
    uint32_t frame, t;
    uint8_t bit7;
  } rows[] = {{71680, 7199, 0x80}, {71680, 7200, 0x00}, {71680, 7239, 0x00}, {71680, 7240, 0x80},
              {71680, 7300, 0x00}, {71680, 7325, 0x80}, {71680, 7365, 0x00}, {80000, 7200, 0x80},
              {80000, 21514, 0x00}, {80000, 21782, 0x00}, {80000, 21848, 0x80}};
  for (const Row& row : rows) {
    setup(ATM450);
    // The frame length and position are set after setup, directly before the read that uses them.
    cpu.tpi = row.frame;
    cpu.t = row.t;
    EXPECT_EQ(port_in(0xFEFE) & 0x80, row.bit7) << row.frame << " " << row.t;
  }
}

// A keyboard read starts the tape when three things hold together: the option is on, pc is 0x0564,
// and the ROM holds 0x1F at that address. After the first row, each row breaks exactly one of
// them.
TEST(PortKeyboard, TapeAutoStart) {
  struct Row {
    uint8_t enabled;
    uint32_t pc;
    uint8_t rom_byte;
    bool started;
  } rows[] = {{1, 0x0564, 0x1F, true}, {0, 0x0564, 0x1F, false}, {1, 0x0565, 0x1F, false},
              {1, 0x0564, 0x00, false}};
  for (const Row& row : rows) {
    setup(PENTAGON);
    // Bit 4 maps ROM(1) at window 0, and set_banks must apply it before the test byte is planted
    // there.
    machine.p7FFD = 0x10;
    set_banks();
    conf.tape_auto_start = row.enabled;
    cpu.pc = row.pc;
    // Written through bank_read because that pointer leads to the mapped ROM page itself.
    bank_read[0][0x0564] = row.rom_byte;
    port_in(0xFEFE);
    // Compares the whole log, so the start has to be recorded once and with no other call beside
    // it.
    EXPECT_EQ(calls == Calls{"tape start"}, row.started) << row.pc << " " << int(row.rom_byte);
    // The ROM image outlives the row, so the planted byte is removed.
    bank_read[0][0x0564] = 0;
  }
}

// The IN is used for its side effect: FB puts the cache in window 0 and 7B brings the ROM back,
// while the value read is still 0xFF.
TEST(PortMemory, CacheSwitchedByInFbAnd7b) {
  setup(PENTAGON);
  conf.cache_size = 32;
  machine.p7FFD = 0x10;
  set_banks();
  EXPECT_EQ(port_in(0x00FB), 0xFF);
  EXPECT_EQ(window_page(0), CACHE(0));
  // Equal pointers mean that writes land in the same memory that is read, so the cache is writable
  // in window 0, unlike ROM.
  EXPECT_EQ(bank_write[0], bank_read[0]);
  port_in(0x007B);
  EXPECT_EQ(window_page(0), ROM(1));
  // With size 0 the same IN must leave the ROM in place.
  conf.cache_size = 0;
  port_in(0x00FB);
  EXPECT_EQ(window_page(0), ROM(1)) << "no cache configured";
}

// An IN stores the low byte of its port address in atm450_rom, and bit 7 of that byte selects the
// ROM: FB gives the service ROM(0), 7B gives ROM(2).
TEST(PortMemory, Atm450RomLatchByIn) {
  setup(ATM450);
  // Bit 7 is set here because the other latch, when that bit is clear, maps RAM over window 0 and
  // would hide the ROM choice.
  machine.atm450_fe = 0x80;
  set_banks();
  port_in(0x00FB);
  EXPECT_EQ(machine.atm450_rom, 0xFB);
  EXPECT_EQ(window_page(0), ROM(0)) << "service ROM";
  port_in(0x007B);
  EXPECT_EQ(window_page(0), ROM(2));
}

TEST(PortDebugger, LastAccessesAreRecorded) {
  setup(PENTAGON);
  port_out(0x12FE, 0x34);
  EXPECT_EQ(last_out_port, 0x12FE);
  EXPECT_EQ(last_io_value, 0x34);
  // The upper half of the argument is dropped, so 0x1234FFFE is recorded as FFFE.
  port_in(0x1234FFFE);
  EXPECT_EQ(last_in_port, 0xFFFE) << "ports are 16 bits";
}

}  // namespace
