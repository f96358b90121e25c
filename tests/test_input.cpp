// Host key names and codes, the ZX layouts, the matrix update, pasting, the mice and the
// ATM keyboard controller.
#include <gtest/gtest.h>
// Only the scancode constants: the key table follows SDL's numbering.
#include <SDL2/SDL_scancode.h>

#include <cstring>
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/input.h"
#include "config/config.h"
#include "config/ini.h"
#include "core/keyboard.h"
#include "host/host.h"

namespace {

using Section = std::map<std::string, std::string>;

// The returned function refers to the section and does not copy it, so the section must live as
// long as the reader is used. A temporary passed inside one call expression lives long enough. Key
// names are compared without case, and value is left untouched when the key is missing.
KeyReader reader(const Section& s) {
  return [&s](const char* key, std::string& value) {
    for (const auto& [k, v] : s)
      if (strcasecmp(k.c_str(), key) == 0) {
        value = v;
        return true;
      }
    return false;
  };
}

// Gives each test a default configuration, no keys held and an idle matrix. A test binds keys with
// load, holds them with press, steps a frame with update_matrix and compares matrix() with rows().
// Keys are active low, as on the Spectrum: a pressed key clears its bit, so 0xFF is an idle
// half-row.
class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    conf = EmulatorConfig{};
    // Ghosting would add bits to rows that share a column, so it is off except where a test turns
    // it on.
    conf.matrix = 0;
    input = InputDevice{};
    memset(key_state, 0, sizeof key_state);
    memset(zx_keys, 0xFF, sizeof zx_keys);
    memset(zx_keys2, 0xFF, sizeof zx_keys2);
  }
  // Some tests point host.input at a local object that no longer exists when this runs, so the
  // host is set up anew before the next test.
  void TearDown() override { host_use_headless(); }
  // The layout index goes into conf before the bindings are read, because a ZX key name is looked
  // up in the chosen layout: CAP exists in the default one but not in BK08.
  void load(const Section& s, uint8_t layout = ZXKEYMAP_DEFAULT) {
    conf.zx_key_map_index = layout;
    load_zx_keys(reader(s));
  }
  // Replaces the whole set of held keys, so press({}) releases everything. Bit 7 marks a key as
  // held. The matrix does not change until update_matrix runs.
  void press(std::initializer_list<unsigned> codes) {
    memset(key_state, 0, sizeof key_state);
    for (unsigned c : codes) key_state[c] = 0x80;
  }
  std::vector<uint8_t> matrix() const {
    std::vector<uint8_t> m(16);
    // Indexes 0-7 are the Spectrum half-rows and 8-15 the second matrix, so index 15 in an
    // expected value is zx_keys2[7].
    for (unsigned i = 0; i < 8; i++) m[i] = zx_keys[i], m[8 + i] = zx_keys2[i];
    return m;
  }
  // The 16 half-rows with the given (row, value) pairs, the rest 0xFF.
  static std::vector<uint8_t> rows(std::initializer_list<std::pair<int, uint8_t>> set) {
    std::vector<uint8_t> m(16, 0xFF);
    // The value is assigned, so a row listed twice keeps the last one; two keys of one half-row
    // need a combined mask such as 0xED.
    for (auto [r, v] : set) m[r] = v;
    return m;
  }
};

}  // namespace

TEST(KeyNames, EveryNameParsesToItsCodeWithoutCase) {
  // Pins the size of the name table: adding or removing a name means changing this number too.
  ASSERT_EQ(key_name_count, 146u);
  for (unsigned i = 0; i < key_name_count; i++) {
    const KeyName& k = key_names[i];
    std::string lower = k.name;
    // tolower is undefined for negative values other than EOF, hence the cast to unsigned char
    // before the call.
    for (char& c : lower) c = char(tolower((unsigned char)c));
    EXPECT_EQ(key_code_by_name(k.name, strlen(k.name)), k.code) << k.name;
    EXPECT_EQ(key_code_by_name(lower.c_str(), lower.size()), k.code) << lower;
    // Codes serve as indexes into key_state, so they must stay below HOST_KEYS. Code 0 is the
    // answer for an unknown name and therefore cannot belong to a key.
    EXPECT_GE(k.code, 1u);
    EXPECT_LT(k.code, unsigned(HOST_KEYS));
  }
  // Names match in full only.
  EXPECT_EQ(key_code_by_name("ENTE", 4), 0u);
  EXPECT_EQ(key_code_by_name("ENTERX", 6), 0u);
  // The length argument ends the name, not the terminating zero: "F1" with length 1 is looked up
  // as "F". The parser relies on this to pass words from the middle of a line.
  EXPECT_EQ(key_code_by_name("F1", 1), key_code_by_name("F", 1));
  // Code 266 reads back as its first name.
  EXPECT_STREQ(key_name_by_code(266), "JFIRE");
}

TEST(KeyNames, SdlScancodesMapToKeyCodes) {
  struct Case {
    SDL_Scancode sc;
    const char* name;
  };
  const Case cases[] = {
    {SDL_SCANCODE_ESCAPE, "ESC"}, {SDL_SCANCODE_1, "1"}, {SDL_SCANCODE_0, "0"},
    {SDL_SCANCODE_Q, "Q"}, {SDL_SCANCODE_P, "P"}, {SDL_SCANCODE_A, "A"}, {SDL_SCANCODE_L, "L"},
    {SDL_SCANCODE_Z, "Z"}, {SDL_SCANCODE_M, "M"}, {SDL_SCANCODE_SPACE, "SPACE"},
    {SDL_SCANCODE_RETURN, "ENTER"}, {SDL_SCANCODE_BACKSPACE, "BACK"}, {SDL_SCANCODE_TAB, "TAB"},
    {SDL_SCANCODE_MINUS, "MINUS"}, {SDL_SCANCODE_EQUALS, "PLUS"},
    {SDL_SCANCODE_LEFTBRACKET, "LB"}, {SDL_SCANCODE_RIGHTBRACKET, "RB"},
    {SDL_SCANCODE_SEMICOLON, "COL"}, {SDL_SCANCODE_APOSTROPHE, "QUOTE"},
    {SDL_SCANCODE_GRAVE, "TIL"}, {SDL_SCANCODE_BACKSLASH, "BACKSL"},
    {SDL_SCANCODE_COMMA, "COMMA"}, {SDL_SCANCODE_PERIOD, "POINT"},
    {SDL_SCANCODE_SLASH, "SLASH"}, {SDL_SCANCODE_CAPSLOCK, "CAPS"},
    {SDL_SCANCODE_F1, "F1"}, {SDL_SCANCODE_F10, "F10"}, {SDL_SCANCODE_F11, "F11"},
    {SDL_SCANCODE_F12, "F12"}, {SDL_SCANCODE_PRINTSCREEN, "PRSCR"},
    {SDL_SCANCODE_SCROLLLOCK, "SCLOCK"}, {SDL_SCANCODE_PAUSE, "PAUSE"},
    {SDL_SCANCODE_INSERT, "INS"}, {SDL_SCANCODE_HOME, "HOME"}, {SDL_SCANCODE_PAGEUP, "PGUP"},
    {SDL_SCANCODE_DELETE, "DEL"}, {SDL_SCANCODE_END, "END"}, {SDL_SCANCODE_PAGEDOWN, "PGDN"},
    {SDL_SCANCODE_UP, "UP"}, {SDL_SCANCODE_DOWN, "DOWN"}, {SDL_SCANCODE_LEFT, "LEFT"},
    {SDL_SCANCODE_RIGHT, "RIGHT"}, {SDL_SCANCODE_NUMLOCKCLEAR, "NUMLOCK"},
    {SDL_SCANCODE_KP_DIVIDE, "GRDIV"}, {SDL_SCANCODE_KP_MULTIPLY, "GRMUL"},
    {SDL_SCANCODE_KP_MINUS, "GRSUB"}, {SDL_SCANCODE_KP_PLUS, "GRADD"},
    {SDL_SCANCODE_KP_ENTER, "GRENTER"}, {SDL_SCANCODE_KP_0, "N0"}, {SDL_SCANCODE_KP_1, "N1"},
    {SDL_SCANCODE_KP_5, "N5"}, {SDL_SCANCODE_KP_9, "N9"}, {SDL_SCANCODE_KP_PERIOD, "NP"},
    {SDL_SCANCODE_LSHIFT, "LSHIFT"}, {SDL_SCANCODE_RSHIFT, "RSHIFT"},
    {SDL_SCANCODE_LALT, "LALT"}, {SDL_SCANCODE_RALT, "RALT"},
    {SDL_SCANCODE_LCTRL, "LCONTROL"}, {SDL_SCANCODE_RCTRL, "RCONTROL"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(key_code_from_usb(c.sc), key_code_by_name(c.name, strlen(c.name))) << c.name;
  // Every letter and digit has its own code.
  std::map<unsigned, int> seen;
  // SDL numbers A to Z and then 1 to 9 and 0 without a gap, so this range covers exactly 36 keys.
  for (int sc = SDL_SCANCODE_A; sc <= SDL_SCANCODE_0; sc++) {
    unsigned code = key_code_from_usb(unsigned(sc));
    EXPECT_NE(code, 0u) << sc;
    // A code seen for the first time starts at 0 in the map, so the check fails from the second
    // key that has the same code.
    EXPECT_EQ(seen[code]++, 0) << "code " << code << " used twice";
  }
  EXPECT_EQ(key_code_from_usb(SDL_SCANCODE_UNKNOWN), 0u);
}

TEST_F(Input, LayoutsApplyTheirMasks) {
  struct Case {
    const char* what;
    uint8_t layout;
    Section section;
    // Host key codes, such as 16 for Q, not SDL scancodes.
    std::initializer_list<unsigned> pressed;
    std::vector<uint8_t> expected;
    // Kempston bits, active high unlike the matrix: fire is 0x10 and up is 0x08, so both together
    // give 0x18.
    uint8_t joystick;
  };
  // A mask is 0xFF with the bits of the pressed keys cleared. SYM is bit 1 and B is bit 4 of
  // half-row 7, so together they give 0xFF - 0x02 - 0x10 = 0xED. BK08 has keys on bits 5 and 7,
  // beyond the five columns of a Spectrum, which gives 0xDF and 0x7F.
  const Case cases[] = {
    {"Q", ZXKEYMAP_DEFAULT, {{"Q", "Q"}}, {16}, rows({{2, 0xFE}}), 0},
    {"both slots: CAP and 1", ZXKEYMAP_DEFAULT, {{"1", "CAP 1"}}, {2},
     rows({{0, 0xFE}, {3, 0xFE}}), 0},
    {"SYM and B share half-row 7", ZXKEYMAP_DEFAULT, {{"B", "SYM B"}}, {48},
     rows({{7, 0xED}}), 0},
    {"names without case", ZXKEYMAP_DEFAULT, {{"ENTER", "ent"}}, {28}, rows({{6, 0xFE}}), 0},
    {"unknown ZX name leaves the slot empty", ZXKEYMAP_DEFAULT, {{"Q", "NOPE Q"}}, {16},
     rows({{2, 0xFE}}), 0},
    {"SHIFT binds both shifts", ZXKEYMAP_DEFAULT, {{"SHIFT", "CAP"}}, {54}, rows({{0, 0xFE}}), 0},
    {"Kempston fire and up", ZXKEYMAP_DEFAULT, {{"SPACE", "KFIRE"}, {"UP", "KUP"}}, {57, 200},
     rows({}), 0x18},
    {"BK08 TAB uses bit 7", ZXKEYMAP_BK08, {{"TAB", "TAB"}}, {15}, rows({{3, 0x7F}}), 0},
    {"BK08 sixth key uses bit 5", ZXKEYMAP_BK08, {{"COL", "COL"}}, {39}, rows({{6, 0xDF}}), 0},
    {"BK08 knows no CAP", ZXKEYMAP_BK08, {{"Q", "CAP"}}, {16}, rows({}), 0},
    {"quorum second matrix", ZXKEYMAP_QUORUM, {{"F1", "F1"}, {"N3", "N3"}}, {59, 81},
     rows({{15, 0xFD}, {14, 0xDF}}), 0},
    {"quorum keeps the Spectrum keys", ZXKEYMAP_QUORUM, {{"A", "A"}}, {30}, rows({{1, 0xFE}}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Loading has to drop the bindings of the case before. Key 16 types Q in the first case, and
    // in "BK08 knows no CAP" the same key must do nothing.
    load(c.section, c.layout);
    press(c.pressed);
    update_matrix();
    EXPECT_EQ(matrix(), c.expected);
    EXPECT_EQ(input.joystick, c.joystick);
  }
}

TEST_F(Input, MatrixGhostingJoinsRowsSharingAColumn) {
  conf.matrix = 1;
  load({{"LSHIFT", "CAP"}, {"Z", "Z"}, {"A", "A"}});
  press({42, 44, 30});
  update_matrix();
  // CAPS SHIFT and Z in half-row 0, A in half-row 1 under CAPS SHIFT: A's row shows Z too.
  EXPECT_EQ(zx_keys[0], 0xFC);
  // Row 0 holds CAPS SHIFT (bit 0) and Z (bit 1), which makes 0xFC; row 1 holds A (bit 0), which
  // makes 0xFE. They share column 0, so both read as 0xFE & 0xFC = 0xFC.
  EXPECT_EQ(zx_keys[1], 0xFC);
  conf.matrix = 0;
  update_matrix();
  // The same three keys are still held; without ghosting row 1 shows A alone.
  EXPECT_EQ(zx_keys[1], 0xFE);
}

TEST_F(Input, AltLocksZxKeys) {
  load({{"Q", "Q"}});
  press({16, 56});
  update_matrix();
  EXPECT_EQ(zx_keys[2], 0xFF);
  // Code 56 is the left Alt, still held here together with Q. With the lock off it no longer keeps
  // Q from the matrix.
  conf.alt_lock = 0;
  update_matrix();
  EXPECT_EQ(zx_keys[2], 0xFE);
}

TEST_F(Input, PcKeyboardMode) {
  conf.keyb_pc_mode = 1;
  load({{"ENTER", "ENT"}, {"A", "A"}});
  press({30, 28});  // A and ENTER: only A while a table key is held
  update_matrix();
  EXPECT_EQ(matrix(), rows({{1, 0xFE}}));
  press({42, 3});  // Shift+2 types SYM+2 (@)
  update_matrix();
  // Key 2 is bit 1 of half-row 3 and SYM is bit 1 of half-row 7. Half-row 0 stays idle: the host
  // Shift has been used up in choosing the character and does not show as CAPS SHIFT.
  EXPECT_EQ(matrix(), rows({{3, 0xFD}, {7, 0xFD}}));
  press({54, 30});  // Shift+A types CAPS+A
  update_matrix();
  EXPECT_EQ(matrix(), rows({{0, 0xFE}, {1, 0xFE}}));
  press({28});  // no table key: the normal map
  update_matrix();
  // ENTER was ignored in the first step because A was held with it. Alone it goes through the
  // bindings given to load.
  EXPECT_EQ(matrix(), rows({{6, 0xFE}}));
}

TEST_F(Input, StickyKeysToggleAndWait) {
  load({{"Q", "Q"}});
  toggle_sticky_keys();
  press({16});
  update_matrix();
  EXPECT_EQ(zx_keys[2], 0xFE);
  press({});
  update_matrix();
  EXPECT_EQ(zx_keys[2], 0xFE) << "stays down after release";
  press({16});
  // The wait is counted in updates, not in key presses. Ten of them pass after the change: the one
  // above with nothing held and these nine with Q held again. The update after the loop is the
  // first that may toggle the key.
  for (int i = 0; i < 9; i++) update_matrix();
  EXPECT_EQ(zx_keys[2], 0xFE) << "keys wait ten frames after a change";
  update_matrix();
  EXPECT_EQ(zx_keys[2], 0xFF) << "the next press toggles it up";
  // Leaving the mode must also let go of keys that were toggled down, and put the input back into
  // its normal mode.
  toggle_sticky_keys();
  press({});
  update_matrix();
  EXPECT_EQ(zx_keys[2], 0xFF);
  EXPECT_EQ(input.mode, uint32_t(INPUT_NORMAL));
}

TEST_F(Input, AutofireAlternatesAtFireRate) {
  conf.fire_rate = 3;
  // The fire key is resolved from its name while the layout is loaded, so conf.fire has to be set
  // before load.
  strcpy(conf.fire, "KFIRE");
  load({});
  toggle_autofire();
  std::string phases;
  for (int f = 0; f < 12; f++) {
    update_matrix();
    phases += input.joystick & 0x10 ? '1' : '0';
  }
  // The fire bit flips on every third update: two idle frames first, since the third update
  // already flips it, then runs of three on and three off.
  EXPECT_EQ(phases, "001110001110");
  strcpy(conf.fire, "nothing");
  load({});
  // The name "nothing" is not in the layout, and autofire must not end up without a key. The
  // fallback shows as a joystick target.
  EXPECT_EQ(fire_key.target, TARGET_JOYSTICK) << "unknown Fire: the layout's first key";
}

namespace {

// Runs the paste to its end: the pressed matrix of each frame in which a key is down,
// with the number of frames it stays down and the frames of the gap before it.
struct Typed {
  std::vector<uint8_t> m;
  // Consecutive frames with this same matrix.
  int frames;
  // Frames with no key down since the press before, or since the start of the run for the first
  // press.
  int gap_before;
};
// Steps frame by frame until the paste puts the input back into its normal mode; the limit keeps a
// paste that never ends from hanging the test. Half-rows 0-7 are recorded, the second matrix is
// not. Idle frames after the last key belong to no entry.
std::vector<Typed> run_paste(const std::vector<uint8_t>& (*)(), int limit = 2000) {
  std::vector<Typed> out;
  int gap = 0;
  for (int f = 0; f < limit && input.mode != INPUT_NORMAL; f++) {
    update_matrix();
    std::vector<uint8_t> m(zx_keys, zx_keys + 8);
    if (m == std::vector<uint8_t>(8, 0xFF)) {
      gap++;
      continue;
    }
    // The same matrix with no idle frame in between is one longer press. After a gap it is a new
    // press, so a doubled letter gives two entries.
    if (!out.empty() && gap == 0 && out.back().m == m) out.back().frames++;
    else out.push_back({m, 1, gap});
    gap = 0;
  }
  return out;
}
const std::vector<uint8_t>& none() {
  static std::vector<uint8_t> v;
  return v;
}
std::vector<uint8_t> keys8(std::initializer_list<std::pair<int, uint8_t>> set) {
  std::vector<uint8_t> m(8, 0xFF);
  // Values for one row are combined with AND, unlike in rows(): {0, 0xFE} and {0, 0xFD} give 0xFC,
  // which is CAPS SHIFT with Z.
  for (auto [r, v] : set) m[r] &= v;
  return m;
}

}  // namespace

TEST_F(Input, PasteTypesWithTheDelays) {
  conf.hold_delay = 2;
  conf.release_delay = 5;
  conf.newline_delay = 20;
  paste_text("Ab\r\n");
  std::vector<Typed> typed = run_paste(none);
  ASSERT_EQ(typed.size(), 3u);
  EXPECT_EQ(typed[0].m, keys8({{0, 0xFE}, {1, 0xFE}}));  // CAP+A
  EXPECT_EQ(typed[1].m, keys8({{7, 0xEF}}));             // B
  EXPECT_EQ(typed[2].m, keys8({{6, 0xFE}}));             // ENTER, once for CR LF
  for (const Typed& t : typed) EXPECT_EQ(t.frames, 2);
  // The idle time between two keys is release_delay plus one frame: 6 frames here.
  EXPECT_EQ(typed[1].gap_before, 5 + 1);
  EXPECT_EQ(typed[2].gap_before, 5 + 1);
  EXPECT_EQ(input.mode, uint32_t(INPUT_NORMAL));
  // The text is gone once typed, so nothing is left for a later paste to repeat.
  EXPECT_TRUE(input.paste_text.empty());
}

TEST_F(Input, PasteNewlineAloneTypesEnterAndAddsTheNewlineDelay) {
  conf.hold_delay = 1;
  conf.release_delay = 2;
  conf.newline_delay = 7;
  paste_text("1\n2");
  std::vector<Typed> typed = run_paste(none);
  ASSERT_EQ(typed.size(), 3u);
  EXPECT_EQ(typed[1].m, keys8({{6, 0xFE}}));
  EXPECT_EQ(typed[1].gap_before, 2 + 1);
  // The newline delay is added after ENTER and not before it: 2 + 7 + 1 = 10 idle frames here,
  // against 2 + 1 = 3 in front of ENTER.
  EXPECT_EQ(typed[2].gap_before, 2 + 7 + 1);
}

TEST_F(Input, PasteCharacterTable) {
  conf.hold_delay = 1;
  conf.release_delay = 1;
  struct Case {
    // Bytes in CP1251, as paste_text takes them, not UTF-8.
    const char* text;
    // One matrix for each press expected in turn. A character that needs the other language gives
    // three: the switch (CAP with 1), the key, and the switch back.
    std::vector<std::vector<uint8_t>> keys;
  };
  const uint8_t SYM = 0xFD;  // half-row 7 bit 1
  const Case cases[] = {
    {"a", {keys8({{1, 0xFE}})}},
    {"Z", {keys8({{0, 0xFE}, {0, 0xFD}})}},
    {"7", {keys8({{4, 0xF7}})}},
    {" ", {keys8({{7, 0xFE}})}},
    {"\"", {keys8({{7, SYM}, {5, 0xFE}})}},
    {"!", {keys8({{7, SYM}, {3, 0xFE}})}},
    {"@", {keys8({{7, SYM}, {3, 0xFD}})}},
    {"~", {keys8({{7, SYM}, {1, 0xFE}})}},
    {"_", {keys8({{7, SYM}, {4, 0xFE}})}},
    {"<", {keys8({{7, SYM}, {2, 0xF7}})}},
    {"*", {keys8({{7, SYM & 0xEF}})}},
    {"\x7F", {keys8({{7, SYM}, {4, 0xF7}})}},
    {"\x01\x80\x9F", {}},  // control and unmapped characters are skipped
    {"\xA8", {keys8({{0, 0xFE}, {2, 0xFB}})}},  // Cyrillic capital IO: CAP+E
    // Cyrillic ZHE (0xC6) converts to 'V': the language switch, CAP+V, the switch again.
    {"\xC6", {keys8({{0, 0xFE}, {3, 0xFE}}), keys8({{0, 0xFE}, {0, 0xEF}}),
              keys8({{0, 0xFE}, {3, 0xFE}})}},
    // small ZHE (0xE6) converts to 'v'
    {"\xE6", {keys8({{0, 0xFE}, {3, 0xFE}}), keys8({{0, 0xEF}}), keys8({{0, 0xFE}, {3, 0xFE}})}},
    // small io (0xB8) types the key of '&' (SYM+6)
    {"\xB8", {keys8({{0, 0xFE}, {3, 0xFE}}), keys8({{7, SYM}, {4, 0xEF}}),
              keys8({{0, 0xFE}, {3, 0xFE}})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The paste before has run to its end, so each character starts from the normal mode and
    // leaves no language switch behind for the next one.
    paste_text(c.text);
    std::vector<Typed> typed = run_paste(none);
    // For the skipped characters both sizes are 0, so the paste must end by itself without
    // pressing a key.
    ASSERT_EQ(typed.size(), c.keys.size());
    for (size_t i = 0; i < typed.size(); i++) EXPECT_EQ(typed[i].m, c.keys[i]) << i;
  }
}

TEST_F(Input, ClipboardPasteConvertsUtf8AndEmptyDoesNothing) {
  // Pairs of bytes become one: D0 90 gives C0, D1 8F gives FF, and the two forms of IO, which lie
  // outside the alphabet's run, give A8 and B8. The three bytes of the euro sign are left out, and
  // the '!' after them shows that reading goes on at the right byte.
  EXPECT_EQ(utf8_to_cp1251("ab\xD0\x90\xD1\x8F\xD0\x81\xD1\x91\xE2\x82\xAC!"),
            std::string("ab\xC0\xFF\xA8\xB8!"));
  EXPECT_EQ(utf8_to_cp1251("\xD0"), "") << "a cut sequence is dropped";
  headless_set_clipboard("");
  paste_clipboard();
  EXPECT_EQ(input.mode, uint32_t(INPUT_NORMAL));
  headless_set_clipboard("\xD0\xB0");  // Cyrillic a
  paste_clipboard();
  // Nothing is typed at once: the paste begins in its gap state with the converted text waiting,
  // and update_matrix does the rest.
  EXPECT_EQ(input.mode, uint32_t(INPUT_PASTE_GAP));
  EXPECT_EQ(input.paste_text, "\xE0");
  // The clipboard outlives the test, so it is emptied for the ones that follow.
  headless_set_clipboard("");
}

TEST(SystemKeys, ParsingSortingAndErrors) {
  static void (*const nothing)() = [] {};
  // The entry with a null name ends the table. Loading sorts the entries in place, so the results
  // below are looked up by name and not by position.
  ActionEntry table[] = {
    {"main.one", nothing, {}},   {"main.combo", nothing, {}}, {"main.missing", nothing, {}},
    {"main.bad", nothing, {}},   {"main.many", nothing, {}},  {nullptr, nullptr, {}},
  };
  Section s = {{"main.one", "F1 ; help"}, {"main.combo", "shift f1"},
               {"main.bad", "F2 NOSUCH"}, {"main.many", "A B C D E"}};
  testing::internal::CaptureStdout();
  // The result is 0 because of the problems in the section, yet the whole table is still
  // processed: the usable entries get their keys and a message is printed for each problem.
  EXPECT_EQ(load_system_keys(table, reader(s)), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("keydef for main.missing not found"), std::string::npos) << out;
  EXPECT_NE(out.find("bad key: NOSUCH"), std::string::npos) << out;
  EXPECT_NE(out.find("warning: too many keys in main.many=A B C D E"), std::string::npos) << out;
  std::map<std::string, std::vector<uint16_t>> keys;
  std::vector<std::string> order;
  for (const ActionEntry* e = table; e->name; e++) {
    keys[e->name].assign(e->keys, e->keys + 4);
    order.push_back(e->name);
  }
  // The text after the semicolon is a comment and binds nothing; 59 is F1.
  EXPECT_EQ(keys["main.one"], (std::vector<uint16_t>{59, 0, 0, 0}));
  // 300 is the code of SHIFT, which stands for either shift key, so it differs from 42 and 54, the
  // codes of the two real keys.
  EXPECT_EQ(keys["main.combo"], (std::vector<uint16_t>{300, 59, 0, 0}));
  // An action without a line is not left with an empty combination. It gets three codes, which
  // also puts it ahead of the two-key entries when the table is sorted.
  EXPECT_EQ(keys["main.missing"], (std::vector<uint16_t>{254, 255, 253, 0}));
  EXPECT_EQ(keys["main.bad"], (std::vector<uint16_t>{60, 0, 0, 0}));
  // A, B, C and D fill the four places and E is dropped with the warning.
  EXPECT_EQ(keys["main.many"], (std::vector<uint16_t>{30, 48, 46, 32}));
  // Most keys first: SHIFT+F1 is tried before F1.
  auto at = [&](const char* n) { return std::find(order.begin(), order.end(), n) - order.begin(); };
  EXPECT_EQ(at("main.many"), 0);
  EXPECT_LT(at("main.missing"), at("main.combo"));
  EXPECT_LT(at("main.combo"), at("main.one"));

  Section good = {{"main.one", "F1"}, {"main.combo", "SHIFT F1"}, {"main.missing", "F3"},
                  {"main.bad", "F2"}, {"main.many", "A"}};
  // The table goes in already sorted and filled by the first load, so this also shows that a
  // second load starts from names and not from old positions.
  EXPECT_EQ(load_system_keys(table, reader(good)), 1);
}

namespace {

// A host whose mouse and joystick report scripted values.
class ScriptedInput final : public HostInput {
 public:
  HostMouse mouse;
  HostJoystick joystick;
  unsigned event = 0;
  uint8_t keys[256] = {};
  std::string dropped;
  // The event is not used up by a poll: it is reported again until the test changes it.
  unsigned pump_events() override { return event; }
  void read_keyboard(uint8_t out[256]) override { memcpy(out, keys, 256); }
  void read_mouse(HostMouse& m) override { m = mouse; }
  void read_joystick(HostJoystick& j) override { j = joystick; }
  bool take_dropped_file(std::string& path) override {
    if (dropped.empty()) return false;
    // The swap hands over the path without a copy but leaves the caller's old string here, so it
    // must be cleared or the next call would report it as another dropped file.
    path.swap(dropped);
    dropped.clear();
    return true;
  }
  void flush() override {}
};

}  // namespace

TEST_F(Input, MouseCaptureButtonsWheelAndJoystick) {
  ScriptedInput scripted;
  host.input = &scripted;
  DisplayMode full;
  // Full screen captures the mouse. Without capture its motion and buttons are ignored, as the
  // last step of this test shows.
  full.full_screen = true;
  ASSERT_EQ(host.display->set_mode(full), 1);
  conf.wheel = WHEEL_KEMPSTON;
  scripted.mouse.dx = 10;
  scripted.mouse.dy = 4;
  scripted.mouse.left = true;
  scripted.mouse.wheel = 2;
  // An x of -1000 must read as left and a y of 1000 as down. Buttons 0x5 are numbers 0 and 2, so
  // number 1 has to stay up.
  scripted.joystick = {true, -1000, 1000, 0x5};
  // The first two polls after the capture ignore the mouse.
  EXPECT_FALSE(poll_devices());
  EXPECT_FALSE(poll_devices());
  EXPECT_EQ(input.mouse_x, 0);
  EXPECT_EQ(input.mouse_buttons, 0x0F) << "no button, the wheel counter still 0";
  EXPECT_FALSE(poll_devices());
  // The script reports a motion of 10 on every poll; a value of 30 here would mean that the first
  // two polls had been counted.
  EXPECT_EQ(input.mouse_x, 10);
  EXPECT_EQ(input.mouse_y, -4) << "Y grows upwards";
  // The low four bits are the buttons, active low, and the high four the wheel: two notches add 32
  // = 0x20, and the left button clears bit 0 of 0x0F, which leaves 0x0E.
  EXPECT_EQ(input.mouse_buttons, 0x2E) << "left down, wheel counter 32 in bits 4-7";
  EXPECT_TRUE(key_state[KEY_LMB] & 0x80);
  EXPECT_TRUE(key_state[KEY_JLEFT] & 0x80);
  EXPECT_TRUE(key_state[KEY_JDOWN] & 0x80);
  EXPECT_FALSE(key_state[KEY_JRIGHT] & 0x80);
  EXPECT_TRUE(key_state[KEY_JB0] & 0x80);
  EXPECT_FALSE(key_state[KEY_JB0 + 1] & 0x80);
  EXPECT_TRUE(key_state[KEY_JB0 + 2] & 0x80);

  conf.mouse_scale = uint8_t(-1);
  conf.swap_mouse = 1;
  conf.wheel = WHEEL_KEYBOARD;
  scripted.mouse.wheel = -1;
  scripted.event = KEY_MWD;
  EXPECT_TRUE(poll_devices());
  EXPECT_EQ(input.prev_mouse_x, 10);
  // The motion is summed unscaled and the scale is applied to the sum: 10 + 10 = 20, halved to 10.
  // Scaling only the new motion would give 10 + 5 = 15.
  EXPECT_EQ(input.mouse_x, 10) << "20 >> 1";
  // The wheel now acts as a key, so its four bits read as ones, and the left button clears bit 1
  // instead of bit 0.
  EXPECT_EQ(input.mouse_buttons, 0xFD) << "swapped: left is the second button";
  EXPECT_TRUE(key_state[KEY_MWD] & 0x80);
  EXPECT_TRUE(key_state[KEY_RMB] & 0x80);

  // Not captured: a window without the mouse lock ignores motion and buttons.
  DisplayMode window;
  host.display->set_mode(window);
  // The result is true because the script still reports KEY_MWD as a new press; it says nothing
  // about the mouse.
  EXPECT_TRUE(poll_devices());
  EXPECT_EQ(input.mouse_x, 10);
  EXPECT_EQ(input.mouse_buttons, 0xFF);
}

// The position read inside a frame lies on the line from the previous position to the current one.
// Halfway through, x is 0 + 100 x 500 / 1000 = 50 and y is 50 - 10 / 2 = 45, so motion may go
// either way.
TEST_F(Input, KempstonMouseMovesAcrossTheFrame) {
  input.prev_mouse_x = 0;
  input.mouse_x = 100;
  input.prev_mouse_y = 50;
  input.mouse_y = 40;
  EXPECT_EQ(kempston_mouse_x(0, 1000), 0);
  EXPECT_EQ(kempston_mouse_x(500, 1000), 50);
  EXPECT_EQ(kempston_mouse_x(1000, 1000), 100);
  EXPECT_EQ(kempston_mouse_y(500, 1000), 45);
  input.mouse_x = 300;
  // The port has eight bits, so the position wraps: 300 reads as 44.
  EXPECT_EQ(kempston_mouse_x(1000, 1000), 300 & 0xFF);
}

TEST_F(Input, AyMouseCountsFromTheReset) {
  input.mouse_buttons = 0xFE;  // left pressed
  input.prev_mouse_x = 0;
  input.mouse_x = 8;
  input.prev_mouse_y = 0;
  input.mouse_y = -4;
  // Bit 6 has to be seen high first, so that the next write makes it fall; the falling edge is
  // what restarts the counters.
  ay_mouse_write(0x40, 0);
  ay_mouse_write(0x00, 0);  // bit 6 falls: bases 8, t0 = 0
  EXPECT_EQ(ay_mouse_read(0, 1000), 0xE0 | 8);
  // The counter has four bits and starts at 8. Half of the motion of 8 has been made by now, so it
  // reads 8 + 4 = 12. The upper bits stay at 0xE0 while the left button is held.
  EXPECT_EQ(ay_mouse_read(500, 1000), 0xE0 | 12);
  EXPECT_EQ(ay_mouse_read(1000, 1000), 0xE0 | 0);  // 16 wraps to 0
  // Bit 6 also selects the axis: high reads Y, low reads X.
  ay_mouse_write(0x40, 0);
  EXPECT_EQ(ay_mouse_read(1000, 1000), 0xE0 | 4);  // Y: 8 - 4
  reset_mouse();
  EXPECT_EQ(input.ay_mouse_base_x, 8);
  EXPECT_EQ(input.ay_mouse_last, 0);
}

TEST(JoyMouse, GridCells) {
  struct Case {
    int x, y;
    bool fire;
    uint8_t bits;
  };
  // The area is split into three columns and three rows, here of 100 pixels. Bit 0 is right, bit 1
  // left, bit 2 down, bit 3 up and bit 4 fire, so the top left cell gives 0x02 + 0x08 = 0x0A and
  // the middle cell gives 0.
  const Case cases[] = {{0, 0, false, 0x0A}, {150, 10, false, 0x08}, {299, 0, false, 0x09},
                        {0, 150, false, 0x02}, {150, 150, false, 0x00}, {299, 150, true, 0x11},
                        {0, 299, false, 0x06}, {150, 299, false, 0x04}, {299, 299, false, 0x05}};
  for (const Case& c : cases) EXPECT_EQ(joymouse_bits(c.x, c.y, 300, 300, c.fire), c.bits);
}

TEST(AtmKeyboard, CommandsModesAndKeys) {
  conf = EmulatorConfig{};
  load_zx_keys(reader({{"Q", "Q"}}));
  atm_keyboard_reset();
  // The controller is driven by reads alone: the argument carries the data. 0x55 announces a
  // command and is answered with 0xAA, the next read gives the command, and some commands take one
  // more read as their parameter.
  EXPECT_EQ(atm_keyboard_read(0x55), 0xAA);
  EXPECT_EQ(atm_keyboard_read(0x01), 0x01) << "version";
  atm_keyboard_key(16, true);  // Q down
  // A clear bit selects a half-row: 0xFB has bit 2 clear, so it asks for half-row 2, where Q is
  // bit 0.
  EXPECT_EQ(atm_keyboard_read(0xFB), 0xFE) << "mode 0: the controller's matrix";
  atm_keyboard_key(16, false);
  EXPECT_EQ(atm_keyboard_read(0xFB), 0xFF);
  // Mode 1: the translated character, once.
  EXPECT_EQ(atm_keyboard_read(0x55), 0xAA);
  // Command 8 with the parameter 1 selects mode 1. The same three reads with another parameter
  // change the mode further down.
  atm_keyboard_read(0x08);
  atm_keyboard_read(0x01);
  atm_keyboard_key(42, true);  // Shift
  atm_keyboard_key(30, true);  // A
  EXPECT_EQ(atm_keyboard_read(0xFF), 'A');
  EXPECT_EQ(atm_keyboard_read(0xFF), 0);
  // Mode 2: modifier flags; mode 3: the last scan code, once.
  atm_keyboard_read(0x55);
  atm_keyboard_read(0x08);
  atm_keyboard_read(0x02);
  // Shift has not been released since mode 1, so its flag is still set; the keys held survive a
  // change of mode.
  EXPECT_EQ(atm_keyboard_read(0x40), 0x01);
  atm_keyboard_read(0x55);
  atm_keyboard_read(0x0A);  // sets bit 7 of the flags
  EXPECT_EQ(atm_keyboard_read(0x40), 0x81);
  atm_keyboard_read(0x55);
  atm_keyboard_read(0x08);
  atm_keyboard_read(0x03);
  // Bit 8 of the code marks an extended key and is not part of the scan code, so mode 3 returns
  // 0x48 alone.
  atm_keyboard_key(0x148, true);  // an extended key: the cursor up
  EXPECT_EQ(atm_keyboard_read(0xFF), 0x48);
  EXPECT_EQ(atm_keyboard_read(0xFF), 0);
  atm_keyboard_read(0x55);
  atm_keyboard_read(0x08);
  atm_keyboard_read(0x02);
  EXPECT_EQ(atm_keyboard_read(0xC0), 0x01) << "the extended flag";
  atm_keyboard_key(0x11D, true);  // right Control
  // 0x83 is bit 7 from command 0x0A, 0x02 for Control and 0x01 for the Shift that is still held.
  EXPECT_EQ(atm_keyboard_read(0x40), 0x83);
  // The cursor key maps through its own entry (UP), not the keypad 8 it shares a code with.
  load_zx_keys(reader({{"UP", "7"}, {"N8", "8"}}));
  atm_keyboard_reset();
  atm_keyboard_key(0x148, true);
  // 0xEF selects half-row 4. Taken for the keypad key, the press would have typed 8, which is bit
  // 2 of the same half-row, and read 0xFB.
  EXPECT_EQ(atm_keyboard_read(0xEF), 0xF7) << "7 is bit 3 of half-row 4";
  atm_keyboard_reset();
  // Command 7 clears the matrix; an unknown command answers 0xFF.
  atm_keyboard_read(0x55);
  atm_keyboard_read(0x08);
  atm_keyboard_read(0x00);
  atm_keyboard_key(16, true);
  atm_keyboard_read(0x55);
  EXPECT_EQ(atm_keyboard_read(0x07), 0xFF);
  EXPECT_EQ(atm_keyboard_read(0xFB), 0xFF);
  atm_keyboard_read(0x55);
  EXPECT_EQ(atm_keyboard_read(0x3F), 0xFF);
}

namespace {
// Actions are plain function pointers, so their lambdas cannot capture a local variable; they
// record what ran in these globals instead.
std::vector<std::string> ran;
std::vector<std::string> loaded;
}  // namespace

TEST_F(Input, HotkeysRunTheLongestHeldCombinationOncePerPress) {
  ScriptedInput scripted;
  host.input = &scripted;
  ActionEntry table[] = {
    {"main.help", [] { ran.push_back("help"); }, {}},
    {"main.sethelp", [] { ran.push_back("sethelp"); }, {}},
    {"main.alt", [] { ran.push_back("alt"); }, {}},
    {nullptr, nullptr, {}},
  };
  Section keys = {{"main.help", "F1"}, {"main.sethelp", "SHIFT F1"}, {"main.alt", "ALT X"}};
  ASSERT_EQ(load_system_keys(table, reader(keys)), 1);
  struct Step {
    std::initializer_list<unsigned> held;
    unsigned event;
    // When true, the press is consumed by poll_devices and is no longer there for the poll inside
    // dispatch_hotkeys, which then has to rely on what the earlier poll left behind.
    bool first_poll;  // the frame's input step polled before the hotkey step
    const char* expect;
  };
  const Step steps[] = {
    {{59}, 59, false, "help"},
    {{59}, 0, false, ""},          // held, no new press: nothing
    {{42, 59}, 59, false, "sethelp"},
    {{54, 59}, 59, false, "sethelp"},  // either shift
    {{184, 45}, 45, false, "alt"},  // right Alt
    {{45}, 45, false, ""},         // X alone is bound to nothing
    {{59}, 59, true, "help"},      // a press taken by the frame's first poll still counts
    {{59}, 59, true, "help"},      // ... also when the key is let go before the hotkey step
  };
  for (const Step& st : steps) {
    ran.clear();
    memset(scripted.keys, 0, sizeof scripted.keys);
    for (unsigned k : st.held) scripted.keys[k] = 0x80;
    scripted.event = st.event;
    if (st.first_poll) {
      poll_devices();
      scripted.event = 0;
      // In the last step alone the key is up again before the hotkey step, so the combination must
      // be matched against what was held when the press arrived.
      if (&st == &steps[std::size(steps) - 1]) memset(scripted.keys, 0, sizeof scripted.keys);
    }
    // The result tells that a key was pressed, not that an action ran: X alone runs nothing and
    // still gives true.
    EXPECT_EQ(dispatch_hotkeys(table), st.event != 0);
    EXPECT_EQ(ran.empty() ? std::string() : ran[0], st.expect);
    EXPECT_LE(ran.size(), 1u);
  }
  EXPECT_EQ(key_state[0], 0) << "code 0 is held only during the test";

  // Without a table only the polling happens; a dropped file goes to the loader once.
  drop_file_handler = [](const char* path) { loaded.push_back(path); };
  scripted.dropped = "/tmp/game.tap";
  scripted.event = 0;
  EXPECT_FALSE(dispatch_hotkeys(nullptr));
  // The second call finds no dropped file, so the list below must hold the path once.
  EXPECT_FALSE(dispatch_hotkeys(nullptr));
  EXPECT_EQ(loaded, std::vector<std::string>{"/tmp/game.tap"});
  // The handler is global; left set, it would also receive files dropped in later tests.
  drop_file_handler = nullptr;
}

// A hotkey's keys never reach the ZX keyboard, whatever order they are released in, and
// the keys held when a dialog closes are not typed until pressed again.
TEST_F(Input, HotkeyAndDialogKeysAreKeptFromTheZxKeyboard) {
  ScriptedInput scripted;
  host.input = &scripted;
  // The bound keys are the ones used in the hotkeys below, so a key that slips through to the ZX
  // side shows up in the matrix.
  load({{"1", "1"}, {"2", "2"}, {"ENTER", "ENT"}, {"LSHIFT", "CAP"}});
  ActionEntry table[] = {
    {"main.size2", [] { ran.push_back("size2"); }, {}},
    {"main.fullscreen", [] { ran.push_back("full"); }, {}},
    {"main.reset48", [] { ran.push_back("reset48"); }, {}},
    {nullptr, nullptr, {}},
  };
  Section keys = {{"main.size2", "ALT 2"}, {"main.fullscreen", "ALT ENTER"},
                  {"main.reset48", "SHIFT F12"}};
  ASSERT_EQ(load_system_keys(table, reader(keys)), 1);
  // The input code finds the combinations through this global pointer, not through an argument.
  // Marks left in hotkey_taken by other tests would hold keys back here, so they are cleared.
  hotkey_table = table;
  memset(hotkey_taken, 0, sizeof hotkey_taken);
  const uint8_t two = 0xFD, enter = 0xFE;  // bit 1 of half-row 3, bit 0 of half-row 6
  struct Step {
    std::initializer_list<unsigned> held;
    bool flush;  // a dialog closed with these keys held
    std::vector<uint8_t> matrix;
  };
  // With AltLock on, Alt already blocks the ZX keys by itself. With it off, 2 and Enter are kept
  // out because the hotkey has taken them, so both settings are needed.
  for (uint8_t alt_lock : {1, 0}) {
    SCOPED_TRACE(alt_lock ? "AltLock=1" : "AltLock=0");
    conf.alt_lock = alt_lock;
    // The steps build on each other: a taken key stays taken until a step in which it is up. That
    // is why an empty step comes before the same key is expected to type.
    const Step steps[] = {
        {{56, 3}, false, rows({})},               // Alt+2 held
        {{3}, false, rows({})},                   // Alt released first: 2 stays taken
        {{}, false, rows({})},
        {{3}, false, rows({{3, two}})},           // 2 pressed alone types
        {{184, 28}, false, rows({})},             // right Alt + Enter
        {{28}, false, rows({})},
        {{42, 88}, false, rows({})},              // Shift+F12: Shift is not CAPS SHIFT
        {{42}, false, rows({})},
        {{}, false, rows({})},
        {{28}, true, rows({})},                   // Enter closed a dialog
        {{28}, false, rows({})},
        {{}, false, rows({})},
        {{28}, false, rows({{6, enter}})},
    };
    for (const Step& st : steps) {
      memset(scripted.keys, 0, sizeof scripted.keys);
      for (unsigned k : st.held) scripted.keys[k] = 0x80;
      // The keys are already marked as held when the input is flushed, so the flush finds Enter
      // down, as it is when Enter has just closed a dialog.
      if (st.flush) flush_input();
      poll_devices();
      // The matrix is built before the hotkey step of the same frame, so a combination has to be
      // recognised during polling; leaving it to the hotkey step would let its keys through for
      // one frame.
      update_matrix();
      dispatch_hotkeys(nullptr);  // the frame's hotkey step
      std::string held;
      for (unsigned k : st.held) held += std::to_string(k) + " ";
      EXPECT_EQ(matrix(), st.matrix) << "held " << held;
    }
  }
  // The table is local to this test, so the global pointer must not outlive it.
  hotkey_table = nullptr;
}

TEST(ShippedKeyMaps, EveryBindingOfTheDefaultIniResolves) {
  IniFile ini;
  ASSERT_EQ(ini_load(std::string(VELMOR_SOURCE_DIR) + "/data/velmor.ini", ini), 1);
  const IniSection* zx = ini_section(ini, "ZX.KEYS.default");
  ASSERT_NE(zx, nullptr);
  unsigned bound = 0;
  for (const IniLine& line : zx->lines) {
    // Name is an entry of the section that is not a key, so it would fail the lookup below.
    if (strcasecmp(line.key.c_str(), "Name") == 0) continue;
    EXPECT_NE(key_code_by_name(line.key.c_str(), line.key.size()), 0u) << line.key;
    std::istringstream words(line.value);
    std::string word;
    // A word that starts with a semicolon opens a comment, and the rest of the line binds nothing.
    while (words >> word && word[0] != ';') {
      EXPECT_NE(zx_key_by_name(zx_layouts[ZXKEYMAP_DEFAULT], word.c_str(), word.size()).target,
                TARGET_NONE) << line.key << "=" << line.value;
      bound++;
    }
  }
  // Guards against a section that is nearly empty or misread: the loop above would pass without
  // having checked much.
  EXPECT_GT(bound, 40u);
  const IniSection* system = ini_section(ini, "SYSTEM.KEYS");
  ASSERT_NE(system, nullptr);
  for (const IniLine& line : system->lines) {
    std::istringstream words(line.value);
    std::string word;
    unsigned count = 0;
    while (words >> word && word[0] != ';') {
      EXPECT_NE(key_code_by_name(word.c_str(), word.size()), 0u) << line.key << "=" << line.value;
      count++;
    }
    EXPECT_GE(count, 1u) << line.key;
    // An action keeps four keys, and a fifth would be dropped with a warning when the table is
    // loaded.
    EXPECT_LE(count, 4u) << line.key;
  }
}
