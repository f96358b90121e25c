// Host key names and codes, the ZX key layouts and the key-map sections.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "app/input.h"
#include "config/config.h"
#include "host/console.h"

// ---- ZX layouts --------------------------------------------------------------------------

static constexpr KeySlot matrix_bit(unsigned row, unsigned bit) {
  // The mask has a single 0 at the key's bit, ready to be ANDed into an active-low row: bit 2
  // gives 0xFB.
  return KeySlot{uint8_t(row), uint8_t(~(1u << bit))};
}
static constexpr KeySlot joy_bit(unsigned bit) {
  return KeySlot{TARGET_JOYSTICK, uint8_t(~(1u << bit))};
}

#define JOYSTICK_KEYS \
  {"KRIGHT", joy_bit(0)}, {"KLEFT", joy_bit(1)}, {"KDOWN", joy_bit(2)}, {"KUP", joy_bit(3)}, \
  {"KFIRE", joy_bit(4)}
// Names go from bit 0 upwards, so the rows with the 0 and P keys run from the keyboard's edge
// inwards.
#define ROW5(r, a, b, c, d, e) \
  {a, matrix_bit(r, 0)}, {b, matrix_bit(r, 1)}, {c, matrix_bit(r, 2)}, {d, matrix_bit(r, 3)}, \
  {e, matrix_bit(r, 4)}
#define SPECTRUM_KEYS                                                        \
  ROW5(0, "CAP", "Z", "X", "C", "V"), ROW5(1, "A", "S", "D", "F", "G"),       \
  ROW5(2, "Q", "W", "E", "R", "T"), ROW5(3, "1", "2", "3", "4", "5"),         \
  ROW5(4, "0", "9", "8", "7", "6"), ROW5(5, "P", "O", "I", "U", "Y"),         \
  ROW5(6, "ENT", "L", "K", "J", "H"), ROW5(7, "SPC", "SYM", "M", "N", "B")
// The two extra keys take bits 5 and 7; bit 6 is left free.
#define ROW7(r, a, b, c, d, e, f, g) \
  ROW5(r, a, b, c, d, e), {f, matrix_bit(r, 5)}, {g, matrix_bit(r, 7)}

static const ZxKeyDef layout_default[] = {JOYSTICK_KEYS, SPECTRUM_KEYS};

// Replaces the Spectrum rows rather than extending them: ALT and CTL sit where CAP and SYM are in
// the other layouts, and those two names are unknown here.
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

// The extra keys use rows 8 to 15, beyond the Spectrum's eight; atm_keyboard_key() passes over
// such targets.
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

// conf.zx_key_map_index picks the entry, so reordering this array would change what a stored
// setting means.
const ZxLayout zx_layouts[3] = {
  {"default", layout_default, sizeof layout_default / sizeof layout_default[0]},
  {"BK08", layout_bk08, sizeof layout_bk08 / sizeof layout_bk08[0]},
  {"quorum", layout_quorum, sizeof layout_quorum / sizeof layout_quorum[0]},
};

// `name` need not end at `length`, so a match takes two tests: the first `length` characters
// agree, and the layout's name ends there. "S" therefore does not match "SPC". An unknown name
// gives the empty slot.
KeySlot zx_key_by_name(const ZxLayout& layout, const char* name, size_t length) {
  for (unsigned i = 0; i < layout.count; i++)
    if (!strncasecmp(layout.keys[i].name, name, length) && !layout.keys[i].name[length]) return layout.keys[i].slot;
  return KeySlot{};
}

// Indexed by host key code; the two slots let one key press two ZX keys at once.
KeySlot key_map[HOST_KEYS][2];
KeySlot fire_key;

// The next blank-separated word of `text` from `pos`; false at the end or at ';'.
static bool next_word(const std::string& text, size_t& pos, size_t& start, size_t& length) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) pos++;
  if (pos >= text.size() || text[pos] == ';') return false;
  start = pos;
  while (pos < text.size() && text[pos] != ' ' && text[pos] != '\t' && text[pos] != ';') pos++;
  length = pos - start;
  return true;
}

// Rebuilds key_map and fire_key from the section; an index beyond the three layouts falls back to
// the default one. Keys the section does not list stay empty, because the slots are cleared first.
void load_zx_keys(const KeyReader& section) {
  const ZxLayout& layout = zx_layouts[conf.zx_key_map_index < 3 ? conf.zx_key_map_index : 0];
  for (auto& slots : key_map) slots[0] = slots[1] = KeySlot{};
  for (unsigned code = 0; code < HOST_KEYS; code++) {
    const char* name = key_name_by_code(code);
    std::string value;
    if (!name || !section(name, value)) continue;
    size_t pos = 0, start, length;
    // At most two names are taken and further ones are ignored; an unknown name still uses up its
    // slot.
    for (unsigned slot = 0; slot < 2 && next_word(value, pos, start, length); slot++)
      key_map[code][slot] = zx_key_by_name(layout, value.c_str() + start, length);
  }
  // Each row holds the code that stands for either side, then the left and the right key's own
  // codes.
  static const uint16_t either[3][3] = {{KEY_ALT, 56, 184}, {KEY_CONTROL, 29, 157},
                                        {KEY_SHIFT, 42, 54}};
  for (const auto& e : either) {
    // Without a binding for either side, the separate bindings of left and right stay; with one,
    // it overwrites both.
    if (key_map[e[0]][0].target == TARGET_NONE && key_map[e[0]][1].target == TARGET_NONE)
      continue;
    for (unsigned side = 1; side < 3; side++) {
      key_map[e[side]][0] = key_map[e[0]][0];
      key_map[e[side]][1] = key_map[e[0]][1];
    }
  }
  fire_key = zx_key_by_name(layout, conf.fire, strlen(conf.fire));
  // A configured name that the layout lacks falls back to the first entry, so fire_key still has a
  // target.
  if (fire_key.target == TARGET_NONE) fire_key = layout.keys[0].slot;
}

static unsigned key_count(const ActionEntry& entry) {
  unsigned n = 0;
  for (uint16_t k : entry.keys) n += k != 0;
  return n;
}

const ActionEntry* find_action(const ActionEntry* table, const char* name) {
  for (; table->name; table++)
    if (!strcmp(table->name, name)) return table;
  return nullptr;
}

// Binds the actions from their lines in the section. A missing line, an unknown key or a fifth key
// makes the result 0, but the remaining actions are still bound.
int load_system_keys(ActionEntry* table, const KeyReader& section) {
  int ok = 1;
  unsigned count = 0;
  for (; table[count].name; count++) {
    ActionEntry& entry = table[count];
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
      if (!code) {
        con_print(CON_BRIGHT_RED, "bad key: %.*s\n", int(length), value.c_str() + start);
        ok = 0;
      } else if (stored == 4) {
        con_print(CON_BRIGHT_RED, "warning: too many keys in %s=%s\n", entry.name,
                  value.c_str());
        ok = 0;
        break;
      } else {
        entry.keys[stored++] = uint16_t(code);
      }
    }
    // An action without keys gets three codes that no key has, so it cannot be triggered. An entry
    // of zeros would name no key that has to be held.
    if (!stored) {
      entry.keys[0] = 254;
      entry.keys[1] = 255;
      entry.keys[2] = 253;
    }
  }
  // Most keys first, so that a combination is found before its subsets.
  for (unsigned i = 0; i + 1 < count; i++) {
    unsigned best = i;
    for (unsigned j = i + 1; j < count; j++)
      if (key_count(table[j]) > key_count(table[best])) best = j;
    // Whole entries trade places, so an action must be found by name and not by its index.
    if (best != i) std::swap(table[i], table[best]);
  }
  return ok;
}
