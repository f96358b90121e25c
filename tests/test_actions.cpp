// The emulator actions: every name binds from the shipped key map and its handler shows
// its status text; the timing and sound adjustment; POKE texts; quick save and load
// against an uninterrupted run; pause; the ATM table; help page tokens.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>

#include "app/display.h"
#include "app/monitor_loop.h"
#include "app/overlay.h"
#include "config/ini.h"
#include "config/load.h"
#include "config/status.h"
#include "media/disk.h"
#include "media/snapshot.h"
#include "private_fs.h"
#include "test_actions_util.h"
#include "test_util.h"
#include "video/fonts.h"
#include "video/screenshot.h"

using namespace actions_test;

namespace {

// A hand-kept copy of the names in main_actions, so an action added to or dropped from that table
// fails the first test until this list and the count of 52 are changed with it. The comparison
// goes through sets, so the order here is free.
const char* const action_names[] = {
    "main.exit", "main.monitor", "main.fullscreen", "main.pause", "main.selectfix",
    "main.selectsnd", "main.incfix", "main.decfix", "main.incfix10", "main.decfix10",
    "main.leds", "main.maxspeed", "main.selectfilter", "main.selectdriver", "main.pokedialog",
    "main.starttape", "main.screenshot", "main.savevideo", "main.reset", "main.reset128",
    "main.resetsys", "main.reset48", "main.resetbasic", "main.resetdos", "main.resetcache",
    "main.nmi", "main.nmidos", "main.nmicache", "main.tapebrowser", "main.settings",
    "main.save", "main.load", "main.savesound", "main.qsave1", "main.qsave2",
    "main.qsave3", "main.qload1", "main.qload2", "main.qload3", "main.keystick",
    "main.autofire", "main.saveall", "main.lockmouse", "main.xtkbd", "main.pastetext",
    "main.size1", "main.size2", "main.sizem", "main.memsearch", "main.help",
    "main.rewind", "main.menu",
};

class Actions : public MachineFixture {};

// Loads the shipped ini, lets load_action_keys turn its text into key codes, then walks
// main_actions up to the entry whose name is null, which ends the table.
TEST_F(Actions, EveryActionBindsFromTheShippedKeyMap) {
  ASSERT_EQ(ini_load(std::string(VELMOR_SOURCE_DIR) + "/data/velmor.ini", config_ini), 1);
  EXPECT_EQ(load_action_keys(), 1);
  std::set<std::string> names;
  for (const ActionEntry* e = main_actions; e->name; e++) {
    names.insert(e->name);
    // Code 254 in the first slot marks an action without a binding, and 0 marks an unused slot.
    // Both must be absent from slot 0.
    EXPECT_NE(e->keys[0], 254) << e->name << " has no binding";
    EXPECT_NE(e->keys[0], 0) << e->name;
  }
  EXPECT_EQ(names, std::set<std::string>(std::begin(action_names), std::end(action_names)));
  EXPECT_EQ(names.size(), 52u);
  // Sorted by the number of keys, most first.
  unsigned previous = 4;
  // The starting value 4 is the number of key slots in an entry, so the first entry always fits.
  // Equal counts may follow each other: 3, 2, 2, 1 passes, while a 1 followed by a 2 fails.
  for (const ActionEntry* e = main_actions; e->name; e++) {
    unsigned n = 0;
    for (uint16_t k : e->keys) n += k != 0;
    EXPECT_LE(n, previous) << e->name;
    previous = n;
  }
  // The ATM table holds one action and then the null name that ends it.
  // HotkeyStepUsesTheAtmTableInAtmKeyboardMode relies on this action being at index 0.
  ASSERT_NE(atm_actions[0].name, nullptr);
  EXPECT_STREQ(atm_actions[0].name, "main.xtkbd");
  EXPECT_EQ(atm_actions[1].name, nullptr);
}

// An older file that lacks the newer keys: they take their shipped bindings, the keys it has
// keep the user's, and nothing is added to the file as read (so nothing is written back).
TEST_F(Actions, KeysMissingFromAnOlderFileTakeTheShippedBindings) {
  std::ifstream in(std::string(VELMOR_SOURCE_DIR) + "/data/velmor.ini");
  std::string text;
  for (std::string line; std::getline(in, line);) {
    // rfind with position 0 tests for a prefix, so just the lines that begin with these keys are
    // dropped. The "=" keeps a longer name with the same beginning from matching.
    if (line.rfind("main.menu=", 0) == 0 || line.rfind("main.rewind=", 0) == 0 || line.rfind("mon.exit=", 0) == 0)
      continue;
    // main.help gets a binding of the user's own, to show below that filling in the missing keys
    // leaves existing ones alone.
    text += (line.rfind("main.help=", 0) == 0 ? "main.help=F12" : line) + "\n";
  }
  // Starts from an empty configuration, since keys left from an earlier load could stand in for
  // the three removed lines and hide a missing fallback.
  config_ini = IniFile{};
  ini_parse(text, config_ini);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The single & is needed: both loaders run even when the first returns 0, so the captured output
  // holds the complaints of both. With && the monitor keys could be skipped.
  int loaded = load_action_keys() & load_monitor_keys();
  std::string output = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  EXPECT_EQ(loaded, 1) << output;
  EXPECT_EQ(output.find("not found"), std::string::npos) << output;
  // Returns all four key slots of an action. An unknown name gives an empty vector, which cannot
  // equal the four-element lists expected below, so a misspelt name fails.
  auto keys_of = [](const char* name) {
    for (const ActionEntry* e = main_actions; e->name; e++)
      if (!strcmp(e->name, name)) return std::vector<uint16_t>(std::begin(e->keys), std::end(e->keys));
    return std::vector<uint16_t>{};
  };
  auto code = [](const char* name) { return uint16_t(key_code_by_name(name, strlen(name))); };
  EXPECT_EQ(keys_of("main.menu"), (std::vector<uint16_t>{code("F10"), 0, 0, 0}));
  EXPECT_EQ(keys_of("main.rewind"), (std::vector<uint16_t>{code("CONTROL"), code("BACK"), 0, 0}));
  EXPECT_EQ(keys_of("main.help"), (std::vector<uint16_t>{code("F12"), 0, 0, 0}));
  // The help text must show the fallback binding too, although config_ini has no main.menu line,
  // as the next check confirms.
  EXPECT_EQ(substitute_help_tokens("{main.menu} {main.help}", 640, 480), "F10 F12");
  EXPECT_EQ(ini_find(config_ini, "SYSTEM.KEYS", "main.menu"), nullptr);
  config_ini = IniFile{};
}

TEST_F(Actions, EveryHandlerShowsItsStatus) {
  struct Row {
    const char* name;
    void (*setup)();
    const char* status;
    int frames;
  };
  const Row rows[] = {
    {"main.monitor", nullptr, "", 0},  // the stop comes before the next instruction
    {"main.incfix", nullptr, "", 0},  // nothing selected yet
    {"main.decfix10", nullptr, "", 0},
    {"main.selectfix", nullptr, "71680 t-states / int", 50},
    {"main.selectsnd", nullptr, "Stereo preset: <none>", 50},
    {"main.leds", [] { conf.leds = 1; }, "leds off", 50},
    {"main.maxspeed", [] { conf.sound_enabled = 1; }, "Max speed: YES", 50},
    {"main.selectfilter", nullptr, "Video: ", 50},  // the headless list answers entry 0
    {"main.selectdriver", [] { video_flags = 0; }, "Not available for this filter", 50},
    {"main.pokedialog", nullptr, "", 0},  // the headless prompt is cancelled
    {"main.screenshot", nullptr, "saving @/sshot000000.scr", 30},  // @: the write folder
    {"main.reset", [] { conf.reset_target = RT_TRDOS; conf.beta128 = 0; }, "Reset to TR-DOS", 50},
    {"main.reset128", nullptr, "Reset to Basic 128", 50},
    {"main.resetsys", [] { service_rom_loaded = 0; }, "", 0},  // an empty page would run 0xFF
    {"main.resetsys", [] { service_rom_loaded = 1; }, "Reset to Service ROM", 50},
    {"main.reset48", nullptr, "Reset to Basic 48", 50},
    {"main.resetbasic", nullptr, "Reset to Basic 48", 50},
    {"main.resetdos", [] { conf.beta128 = 1; }, "Reset to TR-DOS", 50},
    {"main.resetdos", [] { conf.beta128 = 0; }, "", 0},
    {"main.resetcache", [] { conf.cache_size = 0; }, "", 0},
    {"main.resetcache", [] { conf.cache_size = 16; }, "Reset to Cache", 50},
    {"main.nmi", nullptr, "NMI to ???", 50},
    {"main.nmidos", nullptr, "NMI to TR-DOS", 50},
    {"main.nmicache", nullptr, "NMI to Cache", 50},
    {"main.tapebrowser", nullptr, "", 0},  // the sheet is not shown headless
    {"main.settings", nullptr, "", 0},
    {"main.save", nullptr, "", 0},  // the dialog is cancelled headless
    {"main.load", nullptr, "", 0},
    {"main.savesound", nullptr, "", 0},  // the save dialog is cancelled headless
    {"main.qsave2", nullptr, "Quick save to @/qsave2.sna", 30},
    {"main.qload3", nullptr, "", 0},  // no such file: nothing shown
    {"main.keystick", nullptr, "", 0},
    {"main.autofire", nullptr, "autofire on", 30},
    {"main.saveall", nullptr, "all saved", 30},
    // A changed disk: the headless question answers Cancel, and nothing is called saved.
    {"main.saveall", [] { create_disk(drives[1], 1, 1); drives[1].changed = CHANGED_SECTOR; }, "", 0},
    {"main.lockmouse", nullptr, "mouse locked", 30},  // the headless window never locks
    {"main.xtkbd", [] { conf.atm_keyboard = 0; }, "ATM mode on. emulator hotkeys disabled", 50},
    {"main.xtkbd", nullptr, "ATM mode off", 50},
    {"main.pastetext", nullptr, "", 0},
    {"main.size1", [] { video_flags = 0; }, "scale: 1x", 50},
    {"main.size2", [] { video_flags = 0; }, "scale: 2x", 50},
    {"main.sizem", nullptr, "", 0},
    {"main.memsearch", nullptr, "", 0},  // the dialog needs a desktop
    {"main.help", [] { strcpy(conf.help, "/nonexistent/help.html"); }, "", 0},
  };
  for (const Row& row : rows) {
    // Text and timer are cleared before each row; otherwise a handler that shows nothing would
    // seem to show the previous row's message.
    status_text[0] = 0;
    status_timer = 0;
    if (row.setup) row.setup();
    run_action(row.name);
    std::string shown = status();
    // The filter's name is taken from entry 0 of video_filters instead of the table above, so
    // renaming or reordering the filters does not break this row.
    if (!strcmp(row.name, "main.selectfilter"))
      EXPECT_EQ(shown, std::string("Video: ") + video_filters[0].name);
    else
      EXPECT_EQ(shown, at_dir(row.status)) << row.name;
    // Every message stays at least STATUS_MIN_FRAMES, whatever count its action gives.
    EXPECT_EQ(status_timer, row.frames ? std::max(row.frames, STATUS_MIN_FRAMES) : 0) << row.name;
    if (!strcmp(row.name, "main.keystick")) {
      EXPECT_EQ(input.mode, INPUT_STICKY);
    }
    // The action just raises the stop flags, and no instruction runs here to act on them. The two
    // requests are cleared by hand so that they do not carry over into later rows.
    if (!strcmp(row.name, "main.monitor")) {
      EXPECT_TRUE(break_request && cpu.break_now && cpu.debug_checks);
      break_request = cpu.break_now = 0;
    }
  }
  EXPECT_TRUE(fs::exists(dir / "qsave2.sna"));
  EXPECT_TRUE(fs::exists(dir / "sshot000000.scr"));
  // The changed disk from the second main.saveall row sits in a global drive, where it could make
  // a later test ask about saving.
  eject_disk(drives[1]);
}

// Three cases: no question configured, the question answered with Yes, and a changed disk.
// confirm_exit is still 1 in the last case, and exit_requested is set back to 0 between cases
// because the test reads it as a result.
TEST_F(Actions, ExitAsksWhenConfiguredAndEndsTheFrameLoop) {
  conf.confirm_exit = 0;
  run_action("main.exit");
  EXPECT_EQ(exit_requested, 1);
  exit_requested = 0;
  conf.confirm_exit = 1;  // the headless box answers with its default, Yes
  run_action("main.exit");
  EXPECT_EQ(exit_requested, 1);
  // A changed disk asks first; the headless answer, Cancel, keeps the emulator running.
  exit_requested = 0;
  create_disk(drives[2], 1, 1);
  drives[2].changed = CHANGED_TRACK;
  run_action("main.exit");
  EXPECT_EQ(exit_requested, 0);
  eject_disk(drives[2]);
}

// Ctrl+C and SIGTERM end the run after "Exit ?" even with a changed disk (the exit path asks
// about it); a No keeps it going, unless another signal came while the question was up.
TEST_F(Actions, BreakSignalEndsTheRunWhateverTheDisks) {
  // Stands in for the host's dialogs: it records each question, gives the answer set for the row,
  // and can raise break_signalled from inside the box, as a second Ctrl+C would while the question
  // is up.
  struct SignalDialogs final : HostDialogs {
    MsgAnswer answer = MSG_YES;
    bool signal_again = false;  // a signal arrives while the box is shown
    std::vector<std::string> shown;
    MsgAnswer message_box(const char*, const char* text, MsgButtons, MsgIcon, MsgAnswer) override {
      shown.push_back(text);
      if (signal_again) break_signalled = 1;
      return answer;
    }
  } dialogs;
  HostDialogs* saved = host.dialogs;
  host.dialogs = &dialogs;
  // The disk stays changed through all the rows. Since shown must hold no more than the one "Exit
  // ?", the question counts also prove that exit_pending does not ask about the disk.
  create_disk(drives[0], 1, 1);
  drives[0].changed = CHANGED_TRACK;
  // The last row traced: confirm is 1, so the box is shown once; it sets break_signalled again and
  // answers No, and exit_pending still returns true. The row before it has the same answer without
  // the new signal, and the run goes on.
  struct Row {
    uint8_t confirm;
    MsgAnswer answer;
    bool signal_again;
    uint8_t exits;
    size_t questions;
  } rows[] = {
      {0, MSG_YES, false, 1, 0}, {1, MSG_YES, false, 1, 1}, {1, MSG_NO, false, 0, 1}, {1, MSG_NO, true, 1, 1},
  };
  for (const Row& r : rows) {
    exit_requested = 0;
    conf.confirm_exit = r.confirm;
    dialogs.answer = r.answer;
    dialogs.signal_again = r.signal_again;
    dialogs.shown.clear();
    break_signalled = 1;
    EXPECT_EQ(exit_pending(), bool(r.exits)) << int(r.confirm) << " " << int(r.answer) << " " << r.signal_again;
    EXPECT_EQ(dialogs.shown.size(), r.questions);
    // The signal is used up in every row, also when it came a second time or the answer was No. If
    // it stayed set, the next call would ask again.
    EXPECT_EQ(break_signalled, 0);
  }
  // shown is cleared at the start of each row, so this is the question of the last row, which asks
  // exactly once.
  EXPECT_EQ(dialogs.shown[0], "Exit ?");
  exit_requested = 0;
  // dialogs is a local object, so the host must get its old pointer back before the test returns,
  // or it would keep a dangling one.
  host.dialogs = saved;
  eject_disk(drives[0]);
}

// Toggles on and off under both drivers and compares conf.full_scr with the mode the display
// reports, so a handler that updates just one of the two fails.
TEST_F(Actions, FullScreenTogglesForEveryDriver) {
  for (uint8_t driver : {uint8_t(VD_DDRAW), uint8_t(VD_GDI)}) {
    conf.driver = driver;
    conf.full_scr = 0;
    run_action("main.fullscreen");
    EXPECT_EQ(conf.full_scr, 1);
    EXPECT_TRUE(host.display->mode().full_screen);
    run_action("main.fullscreen");
    EXPECT_EQ(conf.full_scr, 0);
    EXPECT_FALSE(host.display->mode().full_screen);
  }
}

TEST_F(Actions, Reset48LocksThePagingAndResetsClearAPendingNmi) {
  // A pending NMI and one in progress are set up first, so the zeros checked at the end can come
  // only from the reset.
  nmi_delay = 7;
  cpu.nmi_in_progress = 1;
  run_action("main.reset48");
  // 0x30 sets bits 4 and 5 of the 128K paging port: bit 4 selects the 48 Basic ROM and bit 5 locks
  // the port against further paging.
  EXPECT_EQ(machine.p7FFD, 0x30);
  EXPECT_TRUE(machine.pEFF7 & 0x04);
  EXPECT_EQ(nmi_delay, 0u);
  EXPECT_EQ(cpu.nmi_in_progress, 0);
}

TEST_F(Actions, NmiWaitsOnAtm3AndTheScorpionsWaitForRam) {
  conf.memory_model = ATM3;
  // 0x8000 is RAM, so the unchanged pc below shows that ATM3 delays the NMI even there, not
  // because the program is in ROM.
  cpu.pc = 0x8000;
  run_action("main.nmi");
  EXPECT_EQ(cpu.pc, 0x8000) << "ATM3 takes it at the next interrupt window";
  EXPECT_EQ(nmi_delay, 1u);

  conf.memory_model = PENTAGON;
  // Clears the delay left by the ATM3 case, so that the Pentagon starts with nothing pending; it
  // then jumps to the Z80's NMI address 0x0066 at once.
  nmi_delay = 0;
  run_action("main.nmi");
  EXPECT_EQ(cpu.pc, 0x0066);

  conf.memory_model = SCORPION;
  // With TR-DOS off and pc at 0x1234, inside the ROM area, the Scorpion cannot take the NMI yet.
  // pc stays and nmi_delay is set to 50 frames' worth of t-states, 3584000 for a frame of 71680.
  machine.flags &= ~MF_TRDOS;
  cpu.pc = 0x1234;
  run_action("main.nmidos");
  EXPECT_EQ(cpu.pc, 0x1234);
  EXPECT_EQ(nmi_delay, frame_tstates * 50);
}

// The inc/dec actions: nothing before a select, then the items in turn.
TEST_F(Actions, AdjustTimingAndSoundItems) {
  conf.preset.names = {"pentagon"};
  conf.preset.selected = 0;
  conf.stereo.names = {"ABC", "ACB", "mono"};
  conf.stereo.selected = 0;
  struct Step {
    const char* action;
    const char* status;  // "" = nothing shown
  };
  // The steps build on each other. For the frame, main.incfix adds 100 and main.incfix10 adds
  // 1000: 71680, 71780, 72780, then 72680 after main.decfix. For the line they add 1 and 10. Lists
  // move one entry even with the "10" actions, and switches flip. Repeating a select goes to the
  // next item of its group, while coming from the other group shows the item last used there.
  const Step steps[] = {
    {"main.incfix", ""},
    {"main.decfix10", ""},
    {"main.selectfix", "71680 t-states / int"},
    {"main.incfix", "71780 t-states / int"},
    {"main.incfix10", "72780 t-states / int"},
    {"main.decfix", "72680 t-states / int"},
    {"main.selectsnd", "Stereo preset: ABC"},
    {"main.incfix", "Stereo preset: ACB"},
    {"main.decfix10", "Stereo preset: ABC"},
    {"main.decfix", "Stereo preset: mono"},  // wraps
    {"main.selectsnd", "Digital Soundchip: no"},
    {"main.incfix", "Digital Soundchip: yes"},
    {"main.selectfix", "72680 t-states / int"},  // back to timing: the same item
    {"main.selectfix", "224 t-states / line"},
    {"main.incfix", "225 t-states / line"},
    {"main.incfix10", "235 t-states / line"},
    {"main.selectfix", "paper starts at 17989"},
    {"main.decfix", "paper starts at 17988"},
    {"main.selectfix", "border only: 0"},
    {"main.incfix10", "border only: 1"},
    {"main.decfix", "border only: 0"},
    {"main.selectfix", "hardware mc: 0"},
    {"main.incfix", "hardware mc: 1"},
    {"main.selectfix", "72680 t-states / int"},  // wraps from item 4 to 0
  };
  for (const Step& s : steps) {
    status_timer = 0;
    status_text[0] = 0;
    run_action(s.action);
    EXPECT_EQ(status(), s.status) << s.action;
  }
  // The frame length is held both in frame_tstates and in cpu.tpi, and an adjustment has to change
  // the two together.
  EXPECT_EQ(frame_tstates, 72680u);
  EXPECT_EQ(cpu.tpi, 72680u);
  EXPECT_EQ(conf.line, 235u);
  EXPECT_EQ(conf.preset.selected, -1) << "the timing is custom now";
  EXPECT_EQ(conf.use_samples, 1);
  // A reset restores the configured frame length.
  reset(RT_BASIC48);
  EXPECT_EQ(frame_tstates, 71680u);
}

TEST_F(Actions, AdjustedFrameIsClampedBySetUp) {
  run_action("main.selectfix");
  // 80 steps of 1000 would take 80000 from 71680. After 69 steps 2680 is left, and the next would
  // give 1680, so the value stops at the lower limit of 2000 and stays there.
  for (int k = 0; k < 80; k++) run_action("main.decfix10");
  EXPECT_EQ(frame_tstates, 2000u);
  EXPECT_EQ(conf.frame_tstates, 71680u) << "the configured value stays";
}

// The result is -1 for a correct text, otherwise an offset into it. A number out of range gives
// the offset just after its digits: 5 for "16383,1", which lies below RAM, and 9 for "40000,256".
// A stray character gives its own offset, 8 for the x in "50000,1,x". A missing value counts as 0.
TEST(Pokes, TextsAreCheckedAndWritten) {
  struct Row {
    const char* text;
    int result;  // -1 correct
    std::vector<std::pair<uint16_t, uint8_t>> writes;
  };
  const Row rows[] = {
    {"63481,201:63585,201", -1, {{63481, 201}, {63585, 201}}},
    {"40000", -1, {{40000, 0}}},
    {"16383,1", 5, {}},
    {"40000,256", 9, {}},
    {"40000;", -1, {{40000, 0}}},
    {";", 1, {}},
    {"", -1, {}},
    {"x", 0, {}},
    {"65536,1", 5, {}},
    {"50000 7 50001 8", -1, {{50000, 7}, {50001, 8}}},
    {"50000,1,x", 8, {}},
    {"99999999999999999999,1", 20, {}},
  };
  setup_machine();
  for (const Row& row : rows) {
    // The fill value 0xAA is used by none of the rows, so every poke shows up as a changed byte,
    // including those that write 0.
    for (uint32_t a = 16384; a < 65536; a++) *cpu.direct_mem(a) = 0xAA;
    EXPECT_EQ(apply_pokes(row.text, false), row.result) << row.text;
    // The first call only checks and must leave RAM alone even when the text is correct. ASSERT
    // ends the test at the first difference instead of reporting up to 49152 of them.
    for (uint32_t a = 16384; a < 65536; a++) ASSERT_EQ(*cpu.direct_mem(a), 0xAA) << "check wrote";
    if (row.result >= 0) continue;
    EXPECT_EQ(apply_pokes(row.text, true), -1);
    unsigned changed = 0;
    for (uint32_t a = 16384; a < 65536; a++) changed += *cpu.direct_mem(a) != 0xAA;
    // Comparing the number of changed bytes catches writes to addresses outside the list, which
    // the check of the listed addresses would miss.
    EXPECT_EQ(changed, row.writes.size()) << row.text;
    for (auto [address, value] : row.writes) EXPECT_EQ(*cpu.direct_mem(address), value) << row.text;
  }
}

// IM 2 through a table at 0xFE00 to 0x9090: a frame counter at 0x7000, the border and one
// screen byte per frame; the main loop halts.
void load_halting_program() {
  // Writes the bytes one after another from address a, through the emulated memory map instead of
  // a fixed page.
  auto poke = [](uint32_t a, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) main_fast_mem.write(a++, b);
  };
  poke(0x8000, {0xF3, 0x31, 0x00, 0x7F, 0x3E, 0xFE, 0xED, 0x47, 0xED, 0x5E, 0xFB,
                0x76, 0x18, 0xFD});
  // The table needs 257 bytes, not 256. In IM 2 the Z80 reads a two-byte address at I * 256 plus
  // the byte on the bus, so a bus byte of 0xFF reads 0xFEFF and 0xFF00. With 0x90 in both, every
  // bus value leads to 0x9090.
  for (uint32_t a = 0xFE00; a <= 0xFF00; a++) main_fast_mem.write(a, 0x90);
  poke(0x9090, {0xF5, 0xE5, 0x2A, 0x00, 0x70, 0x23, 0x22, 0x00, 0x70, 0x7D, 0xE6, 0x07,
                0xD3, 0xFE, 0x7C, 0xE6, 0x17, 0xF6, 0x40, 0x67, 0x75, 0xE1, 0xF1, 0xFB,
                0xED, 0x4D});
  // The 768 attribute bytes follow the 6144 bytes of pixels. 0x38 is black ink on white paper, so
  // the pixels that the interrupt routine writes are visible in the compared picture.
  memset(screen_page + 0x1800, 0x38, 768);
  cpu.pc = 0x8000;
}

// Holds copies, not pointers, because the emulator goes on to overwrite its registers, RAM and
// frame buffer between the two captures.
struct Snapshot {
  TZ80State regs;
  std::vector<uint8_t> ram, picture;
};

Snapshot capture_state() {
  Snapshot s;
  // The cast takes just the register part of cpu, leaving out the rest of the CPU object.
  s.regs = static_cast<TZ80State&>(cpu);
  // Copies all eight pages of a 128K machine, paged in or not, so that a page the snapshot loses
  // or mixes up is noticed.
  for (unsigned p = 0; p < 8; p++) s.ram.insert(s.ram.end(), ram_page(p), ram_page(p) + PAGE_SIZE);
  s.picture.assign(frame_buffer, frame_buffer + size_t(video.stride) * video.height);
  return s;
}

// Saves, runs on for a number of frames and captures; then loads the save, runs the same number of
// frames and captures again. Both loops must have the same length, or the frame counter and the
// screen would differ even after a perfect load.
TEST_F(Actions, QuickLoadRestoresTheMachineOfTheQuickSave) {
  load_halting_program();
  for (int f = 0; f < 30; f++) emulate_frame();
  // The counter at 0x7000 is at offset 0x3000 of page 5, which is mapped from 0x4000. After 30
  // frames its low byte has not yet wrapped, so zero means that the interrupts never ran and the
  // comparison would prove nothing.
  ASSERT_GT(ram_page(5)[0x3000], 0) << "the program runs";
  run_action("main.qsave1");
  EXPECT_EQ(status(), at_dir("Quick save to @/qsave1.sna"));
  // Past the message, which differs between the two runs.
  for (int f = 0; f < STATUS_MIN_FRAMES + 10; f++) emulate_frame();
  Snapshot uninterrupted = capture_state();

  run_action("main.qload1");
  EXPECT_EQ(status(), at_dir("Quick load from @/qsave1.sna"));
  for (int f = 0; f < STATUS_MIN_FRAMES + 10; f++) emulate_frame();
  Snapshot restored = capture_state();

  const TZ80State& a = uninterrupted.regs;
  const TZ80State& b = restored.regs;
  EXPECT_EQ(a.pc, b.pc);
  EXPECT_EQ(a.sp, b.sp);
  EXPECT_EQ(a.af, b.af);
  EXPECT_EQ(a.bc, b.bc);
  EXPECT_EQ(a.de, b.de);
  EXPECT_EQ(a.hl, b.hl);
  EXPECT_EQ(a.ix, b.ix);
  EXPECT_EQ(a.iy, b.iy);
  EXPECT_EQ(a.alt_af, b.alt_af);
  EXPECT_EQ(a.i, b.i);
  EXPECT_EQ(a.im, b.im);
  EXPECT_EQ(a.iff1, b.iff1);
  EXPECT_EQ(a.t, b.t);
  // EXPECT_TRUE on the comparison, not EXPECT_EQ, keeps a failure from printing the contents of
  // these large vectors.
  EXPECT_TRUE(uninterrupted.ram == restored.ram) << "memory differs";
  EXPECT_TRUE(uninterrupted.picture == restored.picture) << "picture differs";
}

// An installed copy: the program's directory holds the configuration, the write folder is
// the user's data folder, made on the first save.
TEST_F(Actions, QuickSaveAndScreenshotGoToTheWriteFolder) {
  const fs::path home = dir / "home", data = home / ".local/share/velmor";
  write_dir = data.string();
  const char* old_home = getenv("HOME");
  // The old value is copied before setenv, which may invalidate the pointer from getenv. An unset
  // HOME is remembered by the null pointer, so that it is unset again at the end instead of left
  // empty.
  std::string saved_home = old_home ? old_home : "";
  // With HOME pointing above the write folder, the status lines are expected to shorten the path
  // to "~".
  setenv("HOME", home.c_str(), 1);
  run_action("main.qsave3");
  EXPECT_EQ(status(), "Quick save to ~/.local/share/velmor/qsave3.sna");
  conf.scrshot = SCRSHOT_SCR;
  screenshot_counter = 0;
  run_action("main.screenshot");
  EXPECT_EQ(status(), "saving ~/.local/share/velmor/sshot000000.scr");
  run_action("main.qload3");
  EXPECT_EQ(status(), "Quick load from ~/.local/share/velmor/qsave3.sna");
  if (old_home) setenv("HOME", saved_home.c_str(), 1);
  else unsetenv("HOME");
  EXPECT_TRUE(fs::exists(data / "qsave3.sna"));
  // 6912 bytes are a whole Spectrum screen: 6144 of pixels and 768 of attributes.
  EXPECT_EQ(fs::file_size(data / "sshot000000.scr"), 6912u);
  EXPECT_FALSE(fs::exists(dir / "qsave3.sna")) << "nothing beside the configuration";
}

// F5 into a full disk keeps the previous quick save whole and says why on the status line.
TEST_F(Actions, QuickSaveIntoAFullDiskKeepsTheOldFile) {
  PrivateFsResult run = run_on_private_tmpfs(
      160 * 1024, false,
      [](const std::string& d) {
        // The sizes make the second save fail. Eight RAM pages alone take 131072 bytes and the
        // filler 20480, so at most 12288 of the 163840 bytes stay free, too few for another
        // snapshot beside the old one. The old file is filled with 'o' so that any overwritten
        // part shows.
        write_filler(d + "/qsave1.sna", SNA128_SIZE, 'o');
        write_filler(d + "/filler", 20 * 1024);
      },
      [this](const std::string& d) -> std::string {
        // This callback reports by its returned text: an empty string is a pass, anything else
        // says what went wrong and is compared with "" after the run.
        write_dir = d;
        testing::internal::CaptureStdout();
        run_action("main.qsave1");
        testing::internal::GetCapturedStdout();
        std::string want = "can't save " + d + "/qsave1.sna: No space left on device";
        if (status() != want) return "status: " + status();
        if (read_bytes(d + "/qsave1.sna") != std::vector<uint8_t>(SNA128_SIZE, 'o')) return "the old save changed";
        int entries = 0;
        for (const auto& e : fs::directory_iterator(d)) entries += e.is_regular_file();
        // Only the old save and the filler may be there. A third file would be a partly written
        // snapshot left behind, taking space on a disk that is already full.
        return entries == 2 ? "" : "a temporary stayed";
      });
  if (!run.available) GTEST_SKIP() << "no private tmpfs here";
  EXPECT_EQ(run.failure, "");
}

TEST_F(Actions, PauseWaitsForAPressWithSoundStopped) {
  ScriptedKeys keys;
  // Static, so that the lambda for on_pump can use it without a capture. It keeps its value when
  // the test is repeated in one process, hence the reset on the next line.
  static int paused_pumps;
  paused_pumps = 0;
  // Three pumps without a key and a fourth with one. The count of 4 below therefore shows that
  // paused was set during every pump, and that the wait ended at the press.
  keys.events = {0, 0, 0, 57};
  keys.on_pump = [] { paused_pumps += paused; };
  host.input = &keys;
  // Blanks the picture so that the pixels read back below come from the "pause" text and not from
  // an earlier frame.
  memset(frame_buffer, 0, sizeof frame_buffer);
  run_action("main.pause");
  EXPECT_EQ(paused_pumps, 4);
  EXPECT_EQ(paused, 0);
  // "pause" at line 1, x = W - 32: the first glyph row of 'p' is its second font row.
  int x = int(video.width) - 32;
  for (int row = 0; row < 8; row++) {
    // The six pixels of a glyph row are in the upper bits of its byte; the shift by 2 lines them
    // up with got, which collects six bits from the left.
    uint8_t expect = font_6x8.glyph['p'][row] >> 2;
    uint8_t got = 0;
    for (int b = 0; b < 6; b++) {
      int px = x + b;
      // Each group of 8 pixels takes two bytes in the frame buffer, pixels and then attribute.
      // Pixel 290 of a row is in group 36, at byte offset 72, and is bit 5 of it.
      uint8_t cell = frame_buffer[(1 + row) * video.stride + (px >> 3) * 2];
      got = uint8_t(got << 1 | (cell >> (7 - (px & 7)) & 1));
    }
    EXPECT_EQ(got, expect) << "row " << row;
  }
  // The byte after the pixels is the attribute; its low four bits hold the text's colour.
  EXPECT_EQ(frame_buffer[video.stride + (x >> 3) * 2 + 1] & 0x0F, 15);
}

TEST_F(Actions, HotkeyStepUsesTheAtmTableInAtmKeyboardMode) {
  ActionEntry* reset_entry = const_cast<ActionEntry*>(find_action(main_actions, "main.reset"));
  ActionEntry* xtkbd_main = const_cast<ActionEntry*>(find_action(main_actions, "main.xtkbd"));
  ActionEntry* xtkbd_atm = &atm_actions[0];
  // The bindings are written straight into the tables, so the test does not depend on a key map.
  // Ctrl+ScrollLock goes into both tables, since the mode has to be switched from either side.
  const uint16_t f12[4] = {88, 0, 0, 0}, ctrl_sclock[4] = {KEY_CONTROL, 70, 0, 0};
  memcpy(reset_entry->keys, f12, sizeof f12);
  memcpy(xtkbd_main->keys, ctrl_sclock, sizeof ctrl_sclock);
  memcpy(xtkbd_atm->keys, ctrl_sclock, sizeof ctrl_sclock);
  ScriptedKeys keys;
  host.input = &keys;
  conf.atm_keyboard = 1;
  // A press needs both parts: the key marked as held with 0x80 and its code as an event.
  keys.keys[88] = 0x80;
  keys.events = {88};
  process_hotkeys();
  EXPECT_EQ(status(), "") << "F12 reaches the machine in ATM mode";
  keys.keys[88] = 0;
  // KEY_CONTROL in the binding is met here by key 29 being held. F12 was released first, as a key
  // still held could disturb the match.
  keys.keys[29] = keys.keys[70] = 0x80;
  keys.events = {70};
  process_hotkeys();
  EXPECT_EQ(status(), "ATM mode off");
  EXPECT_EQ(conf.atm_keyboard, 0);
  keys.keys[29] = keys.keys[70] = 0;
  // The same F12 press that did nothing before now resets, which shows that process_hotkeys has
  // gone back to main_actions.
  keys.keys[88] = 0x80;
  keys.events = {88};
  process_hotkeys();
  EXPECT_EQ(status(), "Reset to Basic 48");
}

// Covers the binding and size tokens and the texts that must stay as they are: a token of 300
// letters, and a brace that is never closed. A name without a binding becomes "not defined".
TEST(HelpPage, TokensBecomeBindingsAndTheWindowSize) {
  config_ini = IniFile{};
  std::string ini_path = (fs::temp_directory_path() / "velmor-help-test.ini").string();
  {
    FILE* f = fopen(ini_path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The "; help" after the first binding checks that a trailing comment does not end up in the
    // help text. Spaces between the keys come out as "-".
    fputs("[SYSTEM.KEYS]\nmain.help=LCONTROL F1 ; help\nmain.exit=ALT F4\n", f);
    fclose(f);
  }
  ASSERT_EQ(ini_load(ini_path, config_ini), 1);
  fs::remove(ini_path);
  std::string long_token(300, 'a');
  struct Row {
    std::string page, expect;
  };
  const Row rows[] = {
    {"press {main.help} for help", "press LCONTROL-F1 for help"},
    {"{main.exit}", "ALT-F4"},
    {"{main.none}", "not defined"},
    {"<td width={?x} height={?y}>", "<td width=620 height=460>"},
    {"{" + long_token + "}", "{" + long_token + "}"},
    {"open { brace", "open { brace"},
  };
  for (const Row& row : rows) EXPECT_EQ(substitute_help_tokens(row.page, 620, 460), row.expect);
  config_ini = IniFile{};
}

}  // namespace

// "HighPriority" raises the process priority, and gives it back at maximum speed when
// "ShareCPU" is on; without the privilege it says so.
TEST(ProcessPriority, HighPriorityFollowsMaxSpeedWithShareCpu) {
  // The test runs in a forked child because the priority belongs to the process; changing it here
  // would affect the tests that follow.
  pid_t child = fork();
  if (child == 0) {
    conf = EmulatorConfig{};
    conf.high_priority = 1;
    conf.share_cpu = 1;
    conf.sound_enabled = 1;
    testing::internal::CaptureStdout();
    apply_process_priority();
    std::string out = testing::internal::GetCapturedStdout();
    errno = 0;
    int raised = getpriority(PRIO_PROCESS, 0);
    // Raising the priority usually needs a privilege, so either outcome is accepted, but a refusal
    // has to be reported in the output.
    bool ok = raised == HIGH_PRIORITY_NICE || out.find("HighPriority: the priority cannot be raised") != std::string::npos;
    conf.sound_enabled = 0;  // maximum speed shares the processor at normal priority
    apply_process_priority();
    // Nice value 0 is normal priority, which the child must reach whether or not the raise above
    // succeeded.
    ok = ok && getpriority(PRIO_PROCESS, 0) == 0;
    // _exit ends the child at once, without returning into the test runner or running the exit
    // handlers copied from the parent. The exit code is its only report.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first; a child
  // killed by a signal fails the test.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
