#include "host/host.h"

#include <cstdint>
#include <strings.h>

uint8_t key_state[HOST_KEYS];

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

unsigned key_code_by_name(const char* name, size_t length) {
  for (const KeyName& k : key_names)
    if (!strncasecmp(k.name, name, length) && !k.name[length]) return k.code;
  return 0;
}

const char* key_name_by_code(unsigned code) {
  for (const KeyName& k : key_names)
    if (k.code == code) return k.name;
  return nullptr;
}

// USB HID keyboard usages (the numbering of SDL scancodes) to the keyboard device's scan
// codes, extended keys with bit 7 set.
struct UsbKey {
  uint16_t usage;
  uint8_t code;
};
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

unsigned key_code_from_usb(unsigned usage) {
  for (const UsbKey& k : usb_keys)
    if (k.usage == usage) return k.code;
  return 0;
}

uint8_t joymouse_bits(int x, int y, int w, int h, bool fire) {
  static const uint8_t grid[3][3] = {{0x0A, 0x08, 0x09}, {0x02, 0x00, 0x01}, {0x06, 0x04, 0x05}};
  if (w <= 0 || h <= 0) return 0;
  int col = x * 3 / w, row = y * 3 / h;
  col = col < 0 ? 0 : col > 2 ? 2 : col;
  row = row < 0 ? 0 : row > 2 ? 2 : row;
  return uint8_t(grid[row][col] | (fire ? 0x10 : 0));
}

char key_character(unsigned code, bool shift) {
  // Rows of the keyboard by code: 2-13, 16-27, 30-41, 43-53, and the space bar.
  static const char plain[] = "1234567890-=\0\0qwertyuiop[]\0\0asdfghjkl;'`\0\\zxcvbnm,./";
  static const char shifted[] = "!@#$%^&*()_+\0\0QWERTYUIOP{}\0\0ASDFGHJKL:\"~\0|ZXCVBNM<>?";
  if (code == 57) return ' ';
  if (code < 2 || code > 53) return 0;
  return (shift ? shifted : plain)[code - 2];
}
