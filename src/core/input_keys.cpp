// Host key names and codes, the ZX key layouts and the key-map sections.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "core/input.h"
#include "host/console.h"

// Names are matched without regard to case. A code may have two names, as 266 has JFIRE and JB0;
// key_name_by_code returns the earlier one, so the order decides which name load_zx_keys asks the
// section for. No entry may use code 0, which means "unknown" in the lookups and "no key" in an
// ActionEntry.
const KeyName key_names[] = {
  {"ESC", 1},
  {"F1", 59}, {"F2", 60}, {"F3", 61}, {"F4", 62}, {"F5", 63}, {"F6", 64}, {"F7", 65},
  {"F8", 66}, {"F9", 67}, {"F10", 68}, {"F11", 87}, {"F12", 88},
  {"PRSCR", 183}, {"SCLOCK", 70}, {"PAUSE", 197},
  {"1", 2}, {"2", 3}, {"3", 4}, {"4", 5}, {"5", 6}, {"6", 7}, {"7", 8}, {"8", 9}, {"9", 10},
  {"0", 11},
  {"Q", 16}, {"W", 17}, {"E", 18}, {"R", 19}, {"T", 20}, {"Y", 21}, {"U", 22}, {"I", 23},
  {"O", 24}, {"P", 25},
  {"A", 30}, {"S", 31}, {"D", 32}, {"F", 33}, {"G", 34}, {"H", 35}, {"J", 36}, {"K", 37},
  {"L", 38},
  {"Z", 44}, {"X", 45}, {"C", 46}, {"V", 47}, {"B", 48}, {"N", 49}, {"M", 50},
  {"MINUS", 12}, {"PLUS", 13}, {"BACK", 14}, {"TAB", 15}, {"LB", 26}, {"RB", 27},
  {"CAPS", 58}, {"TIL", 41}, {"SPACE", 57}, {"COL", 39}, {"QUOTE", 40}, {"ENTER", 28},
  {"COMMA", 51}, {"POINT", 52}, {"SLASH", 53}, {"BACKSL", 43},
  {"SHIFT", 300}, {"ALT", 298}, {"CONTROL", 299},
  {"LSHIFT", 42}, {"LALT", 56}, {"LCONTROL", 29}, {"RSHIFT", 54}, {"RALT", 184},
  {"RCONTROL", 157},
  {"INS", 210}, {"HOME", 199}, {"PGUP", 201}, {"DEL", 211}, {"END", 207}, {"PGDN", 209},
  {"UP", 200}, {"DOWN", 208}, {"LEFT", 203}, {"RIGHT", 205},
  {"NUMLOCK", 69}, {"GRDIV", 181}, {"GRMUL", 55}, {"GRSUB", 74}, {"GRADD", 78},
  {"GRENTER", 156},
  {"N0", 82}, {"N1", 79}, {"N2", 80}, {"N3", 81}, {"N4", 75}, {"N5", 76}, {"N6", 77},
  {"N7", 71}, {"N8", 72}, {"N9", 73}, {"NP", 83},
  {"LMB", 257}, {"RMB", 258}, {"MMB", 259}, {"MWU", 260}, {"MWD", 261},
  {"JLEFT", 262}, {"JRIGHT", 263}, {"JUP", 264}, {"JDOWN", 265}, {"JFIRE", 266},
  {"JB0", 266}, {"JB1", 267}, {"JB2", 268}, {"JB3", 269}, {"JB4", 270}, {"JB5", 271},
  {"JB6", 272}, {"JB7", 273}, {"JB8", 274}, {"JB9", 275}, {"JB10", 276}, {"JB11", 277},
  {"JB12", 278}, {"JB13", 279}, {"JB14", 280}, {"JB15", 281}, {"JB16", 282}, {"JB17", 283},
  {"JB18", 284}, {"JB19", 285}, {"JB20", 286}, {"JB21", 287}, {"JB22", 288}, {"JB23", 289},
  {"JB24", 290}, {"JB25", 291}, {"JB26", 292}, {"JB27", 293}, {"JB28", 294}, {"JB29", 295},
  {"JB30", 296}, {"JB31", 297},
};
const unsigned key_name_count = sizeof key_names / sizeof key_names[0];

// `a` ends with a zero, `b` is a slice of a longer text. Comparing the lengths first keeps "F1"
// from matching "F10" and the loop inside both. The casts are needed because toupper is undefined
// for negative char values.
static bool same_name(const char* a, const char* b, size_t length) {
  if (strlen(a) != length) return false;
  for (size_t i = 0; i < length; i++)
    if (toupper((unsigned char)a[i]) != toupper((unsigned char)b[i])) return false;
  return true;
}

unsigned key_code_by_name(const char* name, size_t length) {
  for (const KeyName& k : key_names)
    if (same_name(k.name, name, length)) return k.code;
  return 0;
}

// Null for a code that has no name, such as 86, the non-US backslash; load_zx_keys skips those
// codes.
const char* key_name_by_code(unsigned code) {
  for (const KeyName& k : key_names)
    if (k.code == code) return k.name;
  return nullptr;
}

// USB HID keyboard usages (the numbering of SDL scancodes) to the keyboard device's scan
// codes, extended keys with bit 7 set.
struct UsbKey {
  // 16 bits, since the media usages go above 255.
  uint16_t usage;
  uint8_t code;
};
// Two usages may give one code, as 49 and 50 both give 43. Bit 7 tells a key from its twin: Left
// Control is 29, Right Control 29 + 128 = 157.
static const UsbKey usb_keys[] = {
  {4, 30}, {5, 48}, {6, 46}, {7, 32}, {8, 18}, {9, 33}, {10, 34}, {11, 35}, {12, 23},
  {13, 36}, {14, 37}, {15, 38}, {16, 50}, {17, 49}, {18, 24}, {19, 25}, {20, 16}, {21, 19},
  {22, 31}, {23, 20}, {24, 22}, {25, 47}, {26, 17}, {27, 45}, {28, 21}, {29, 44},
  {30, 2}, {31, 3}, {32, 4}, {33, 5}, {34, 6}, {35, 7}, {36, 8}, {37, 9}, {38, 10}, {39, 11},
  {40, 28},   // Return
  {41, 1},    // Escape
  {42, 14},   // Backspace
  {43, 15},   // Tab
  {44, 57},   // Space
  {45, 12},   // - _
  {46, 13},   // = +
  {47, 26},   // [
  {48, 27},   // ]
  {49, 43},   // backslash
  {50, 43},   // non-US # (same position as backslash)
  {51, 39},   // ;
  {52, 40},   // '
  {53, 41},   // `
  {54, 51},   // ,
  {55, 52},   // .
  {56, 53},   // /
  {57, 58},   // Caps Lock
  {58, 59}, {59, 60}, {60, 61}, {61, 62}, {62, 63}, {63, 64}, {64, 65}, {65, 66}, {66, 67},
  {67, 68}, {68, 87}, {69, 88},  // F1-F12
  {70, 183},  // Print Screen
  {71, 70},   // Scroll Lock
  {72, 197},  // Pause
  {73, 210},  // Insert
  {74, 199},  // Home
  {75, 201},  // Page Up
  {76, 211},  // Delete
  {77, 207},  // End
  {78, 209},  // Page Down
  {79, 205},  // Right
  {80, 203},  // Left
  {81, 208},  // Down
  {82, 200},  // Up
  {83, 69},   // Num Lock
  {84, 181},  // keypad /
  {85, 55},   // keypad *
  {86, 74},   // keypad -
  {87, 78},   // keypad +
  {88, 156},  // keypad Enter
  {89, 79}, {90, 80}, {91, 81}, {92, 75}, {93, 76}, {94, 77}, {95, 71}, {96, 72}, {97, 73},
  {98, 82},   // keypad 0
  {99, 83},   // keypad .
  {100, 86},  // non-US backslash (the 102nd key)
  {101, 221}, // Application (menu)
  {102, 222}, // Power
  {103, 141}, // keypad =
  {104, 100}, {105, 101}, {106, 102},  // F13-F15
  {127, 160}, // Mute
  {128, 176}, // Volume Up
  {129, 174}, // Volume Down
  {133, 179}, // keypad ,
  {135, 115}, // International 1 (ro)
  {136, 112}, // International 2 (kana)
  {137, 125}, // International 3 (yen)
  {138, 121}, // International 4 (convert)
  {139, 123}, // International 5 (no convert)
  {224, 29},  // Left Control
  {225, 42},  // Left Shift
  {226, 56},  // Left Alt
  {227, 219}, // Left GUI
  {228, 157}, // Right Control
  {229, 54},  // Right Shift
  {230, 184}, // Right Alt
  {231, 220}, // Right GUI
  {258, 153}, // next track
  {259, 144}, // previous track
  {260, 164}, // stop
  {261, 162}, // play/pause
  {262, 160}, // mute
  {263, 237}, // media select
  {265, 236}, // mail
  {266, 161}, // calculator
  {267, 235}, // my computer
  {268, 229}, // search
  {269, 178}, // web home
  {270, 234}, // back
  {271, 233}, // forward
  {272, 232}, // stop
  {273, 231}, // refresh
  {274, 230}, // favourites
  {282, 223}, // sleep
};

// 0 for a usage not in the table, the same "unknown" value as in key_code_by_name.
unsigned key_code_from_usb(unsigned usage) {
  for (const UsbKey& k : usb_keys)
    if (k.usage == usage) return k.code;
  return 0;
}

// ---- ZX layouts --------------------------------------------------------------------------

static constexpr KeySlot matrix_bit(unsigned row, unsigned bit) {
  // The mask has only the key's own bit clear: row 1, bit 2 ("D") becomes {1, 0xFB}.
  return KeySlot{uint8_t(row), uint8_t(~(1u << bit))};
}
static constexpr KeySlot joy_bit(unsigned bit) {
  return KeySlot{TARGET_JOYSTICK, uint8_t(~(1u << bit))};
}

// Every layout begins with these five, so layout.keys[0], the fallback for the fire key in
// load_zx_keys, depends on their order.
#define JOYSTICK_KEYS \
  {"KRIGHT", joy_bit(0)}, {"KLEFT", joy_bit(1)}, {"KDOWN", joy_bit(2)}, {"KUP", joy_bit(3)}, \
  {"KFIRE", joy_bit(4)}
// The names go in bit order, from bit 0 up: in row 4 "0" gets the mask 0xFE and "6" the mask 0xEF.
#define ROW5(r, a, b, c, d, e) \
  {a, matrix_bit(r, 0)}, {b, matrix_bit(r, 1)}, {c, matrix_bit(r, 2)}, {d, matrix_bit(r, 3)}, \
  {e, matrix_bit(r, 4)}
// Row r is the half-row that a Spectrum reads with address line A8 + r low, so both the rows and
// the names within them follow the hardware and can't be reordered.
#define SPECTRUM_KEYS                                                        \
  ROW5(0, "CAP", "Z", "X", "C", "V"), ROW5(1, "A", "S", "D", "F", "G"),       \
  ROW5(2, "Q", "W", "E", "R", "T"), ROW5(3, "1", "2", "3", "4", "5"),         \
  ROW5(4, "0", "9", "8", "7", "6"), ROW5(5, "P", "O", "I", "U", "Y"),         \
  ROW5(6, "ENT", "L", "K", "J", "H"), ROW5(7, "SPC", "SYM", "M", "N", "B")
// The seventh key goes to bit 7, not 6: bit 6 of the keyboard port is the tape input.
#define ROW7(r, a, b, c, d, e, f, g) \
  ROW5(r, a, b, c, d, e), {f, matrix_bit(r, 5)}, {g, matrix_bit(r, 7)}

static const ZxKeyDef layout_default[] = {JOYSTICK_KEYS, SPECTRUM_KEYS};

// CAP and SYM don't exist here: their places in the matrix are named ALT and CTL. A key section
// written for the default layout therefore loses those two keys under this one.
static const ZxKeyDef layout_bk08[] = {
  JOYSTICK_KEYS,
  ROW7(0, "ALT", "Z", "X", "C", "V", "RUS", "SHF"),
  ROW7(1, "A", "S", "D", "F", "G", "BSL", "SL"),
  ROW7(2, "Q", "W", "E", "R", "T", "CMA", "PNT"),
  ROW7(3, "1", "2", "3", "4", "5", "TIL", "TAB"),
  ROW7(4, "0", "9", "8", "7", "6", "MNS", "PLS"),
  ROW7(5, "P", "O", "I", "U", "Y", "LB", "RB"),
  ROW7(6, "ENT", "L", "K", "J", "H", "COL", "QUO"),
  ROW7(7, "SPC", "CTL", "M", "N", "B", "R/A", "CPS"),
};

// Adds rows 8-15 to the standard eight. The names are those of the ZX side, though some look like
// host keys: "N1" here is row 8, bit 3, while in key_names it is host code 79.
static const ZxKeyDef layout_quorum[] = {
  JOYSTICK_KEYS, SPECTRUM_KEYS,
  {"RUS", matrix_bit(8, 0)}, {"LAT", matrix_bit(8, 1)}, {"N1", matrix_bit(8, 3)},
  {"N2", matrix_bit(8, 4)}, {".", matrix_bit(8, 5)},
  {"CAPS", matrix_bit(9, 0)}, {"F2", matrix_bit(9, 1)}, {"TILDA", matrix_bit(9, 2)},
  {"N4", matrix_bit(9, 3)}, {"QUOTE", matrix_bit(9, 4)}, {"N6", matrix_bit(9, 5)},
  {"TAB", matrix_bit(10, 0)}, {"F4", matrix_bit(10, 1)}, {"N7", matrix_bit(10, 3)},
  {"N5", matrix_bit(10, 4)}, {"N9", matrix_bit(10, 5)},
  {"EBOX", matrix_bit(11, 0)}, {"F5", matrix_bit(11, 1)}, {"BS", matrix_bit(11, 2)},
  {"NSLASH", matrix_bit(11, 3)}, {"N8", matrix_bit(11, 4)}, {"NMINUS", matrix_bit(11, 5)},
  {"-", matrix_bit(12, 0)}, {"+", matrix_bit(12, 2)}, {"DEL", matrix_bit(12, 3)},
  {"NSTAR", matrix_bit(12, 4)}, {"GBOX", matrix_bit(12, 5)},
  {"COLON", matrix_bit(13, 0)}, {"F3", matrix_bit(13, 1)}, {"\\", matrix_bit(13, 2)},
  {"]", matrix_bit(13, 4)}, {"[", matrix_bit(13, 5)},
  {",", matrix_bit(14, 0)}, {"/", matrix_bit(14, 4)}, {"N3", matrix_bit(14, 5)},
  {"F1", matrix_bit(15, 1)}, {"N0", matrix_bit(15, 3)}, {"NPOINT", matrix_bit(15, 4)},
  {"NPLUS", matrix_bit(15, 5)},
};

// conf.zx_key_map_index selects by position, so the order is part of the configuration's meaning.
// A new layout also needs the size here and the limit in load_zx_keys raised.
const ZxLayout zx_layouts[3] = {
  {"default", layout_default, sizeof layout_default / sizeof layout_default[0]},
  {"BK08", layout_bk08, sizeof layout_bk08 / sizeof layout_bk08[0]},
  {"quorum", layout_quorum, sizeof layout_quorum / sizeof layout_quorum[0]},
};

// An unknown name gives a default KeySlot and no message.
KeySlot zx_key_by_name(const ZxLayout& layout, const char* name, size_t length) {
  for (unsigned i = 0; i < layout.count; i++)
    if (same_name(layout.keys[i].name, name, length)) return layout.keys[i].slot;
  return KeySlot{};
}

// Indexed by host key code; two slots let one host key stand for a pair such as CAP with 5.
KeySlot key_map[HOST_KEYS][2];

// The next blank-separated word of `text` from `pos`; false at the end or at ';'.
static bool next_word(const std::string& text, size_t& pos, size_t& start, size_t& length) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) pos++;
  // `pos` stays on the ';', so further calls return false too. A ';' also ends a word it touches:
  // "Q W;x" gives Q, then W, then false.
  if (pos >= text.size() || text[pos] == ';') return false;
  start = pos;
  while (pos < text.size() && text[pos] != ' ' && text[pos] != '\t' && text[pos] != ';') pos++;
  length = pos - start;
  return true;
}

// Rebuilds the whole map for the chosen layout. It goes through the host codes and asks the
// section for each name, so a line in the section with an unknown host key name is never noticed.
void load_zx_keys(const KeyReader& section) {
  const ZxLayout& layout = zx_layouts[conf.zx_key_map_index < 3 ? conf.zx_key_map_index : 0];
  // Cleared first, or keys removed from the section would keep their old mapping.
  for (auto& slots : key_map) slots[0] = slots[1] = KeySlot{};
  for (unsigned code = 0; code < HOST_KEYS; code++) {
    const char* name = key_name_by_code(code);
    std::string value;
    if (!name || !section(name, value)) continue;
    size_t pos = 0, start, length;
    // Words after the second are ignored. With LEFT=CAP 5 in the default layout, code 203 gets {0,
    // 0xFE} and {3, 0xEF}.
    for (unsigned slot = 0; slot < 2 && next_word(value, pos, start, length); slot++)
      key_map[code][slot] = zx_key_by_name(layout, value.c_str() + start, length);
  }
  // Each row holds the code for either side, then the left and the right key's own codes.
  static const uint16_t either[3][3] = {{KEY_ALT, 56, 184}, {KEY_CONTROL, 29, 157},
                                        {KEY_SHIFT, 42, 54}};
  for (const auto& e : either) {
    // Must run after the loop above: a mapping for SHIFT replaces what LSHIFT and RSHIFT were
    // given there. Without one, each side keeps its own.
    if (key_map[e[0]][0].target == TARGET_NONE && key_map[e[0]][1].target == TARGET_NONE)
      continue;
    for (unsigned side = 1; side < 3; side++) {
      key_map[e[side]][0] = key_map[e[0]][0];
      key_map[e[side]][1] = key_map[e[0]][1];
    }
  }
  // Looked up in the same layout, as the name may exist in one and not in another.
  input.fire_key = zx_key_by_name(layout, conf.fire, strlen(conf.fire));
  if (input.fire_key.target == TARGET_NONE) input.fire_key = layout.keys[0].slot;
}

static unsigned key_count(const ActionEntry& entry) {
  unsigned n = 0;
  for (uint16_t k : entry.keys) n += k != 0;
  return n;
}

// Fills and sorts the table in place, up to the entry with a null name. A problem makes the result
// 0 but doesn't stop the work, so the table is usable either way. Entries change places, so an
// index taken before the call may mean another action after it.
int load_system_keys(ActionEntry* table, const KeyReader& section) {
  int ok = 1;
  unsigned count = 0;
  for (; table[count].name; count++) {
    ActionEntry& entry = table[count];
    // Zeros mark free places, and key_count relies on them when fewer than four keys are stored.
    for (uint16_t& k : entry.keys) k = 0;
    std::string value;
    if (!section(entry.name, value)) {
      con_error("keydef for %s not found", entry.name);
      ok = 0;
    }
    size_t pos = 0, start, length;
    unsigned stored = 0;
    while (next_word(value, pos, start, length)) {
      unsigned code = key_code_by_name(value.c_str() + start, length);
      // Only the bad word is dropped: "ALT XYZ F4" is reported, yet still binds ALT with F4.
      if (!code) {
        con_print(CON_BRIGHT_RED, "bad key: %.*s\n", int(length), value.c_str() + start);
        ok = 0;
      } else if (stored == 4) {
        // The entry keeps its first four keys.
        con_print(CON_BRIGHT_RED, "warning: too many keys in %s=%s\n", entry.name,
                  value.c_str());
        ok = 0;
        break;
      } else {
        entry.keys[stored++] = uint16_t(code);
      }
    }
    // An entry left without keys gets three codes that neither key_names nor usb_keys contains, so
    // no key from those tables can trigger it. In the sort below it counts as a three-key
    // combination.
    if (!stored) {
      entry.keys[0] = 254;
      entry.keys[1] = 255;
      entry.keys[2] = 253;
    }
  }
  // Most keys first, so that a combination is found before its subsets.
  for (unsigned i = 0; i + 1 < count; i++) {
    // Selection sort by falling key count: ALT with F4 comes before F4 alone. Entries with equal
    // counts may change their order: counts 1, 1, 2 for A, B, C end as C, B, A.
    unsigned best = i;
    for (unsigned j = i + 1; j < count; j++)
      if (key_count(table[j]) > key_count(table[best])) best = j;
    if (best != i) std::swap(table[i], table[best]);
  }
  return ok;
}
