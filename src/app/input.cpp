// The per-frame input step: host keys to the ZX matrices, joystick and mice, pasting.
#include <cstring>

#include "app/input.h"
#include "config/config.h"
#include "core/keyboard.h"
#include "core/state.h"

// One record carries the state between the steps of a frame: poll_devices() fills key_state and
// the mouse fields, update_matrix() turns them into the ZX matrices and the joystick byte, and the
// mouse port reads work from the last two positions.
InputDevice input;

// ---- PC-keyboard mode and paste tables ------------------------------------------------------

namespace {

constexpr uint8_t SYM = ZX_SYM, CAP = ZX_CAPS;

// The key code of a letter or digit on the Spectrum keyboard.
constexpr uint8_t zx_char(char c) {
  // The string index is the half-row and the place in it the bit. The bytes 1 to 3 hold the places
  // of keys that type no letter or digit. 'H' is row 6, place 4, so its code is 6 << 4 | 5 = 0x65.
  // Since the bit is stored plus one, 0 is free to mean no key.
  const char* rows[8] = {"\x01ZXCV", "ASDFG", "QWERT", "12345", "09876", "POIUY", "\x02LKJH",
                         " \x03MNB"};
  if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  for (unsigned r = 0; r < 8; r++)
    for (unsigned b = 0; b < 5; b++)
      if (rows[r][b] == c) return zx_code(r, b);
  return 0;
}
constexpr uint8_t KEY_ENTER_ZX = zx_code(6, 0);
constexpr uint8_t KEY_SPACE_ZX = zx_code(7, 0);

// A host key with the ZX code it types without and with the PC's Shift. The codes bring their own
// ZX shift: Shift with 7 (host code 8) is SYMBOL SHIFT + 6, the ampersand.
struct PcKey {
  uint16_t host;
  uint8_t plain, shifted;
};
// The order is also the priority, as apply_pc_keyboard() takes the first held entry.
constexpr PcKey pc_keys[] = {
  {2, zx_char('1'), uint8_t(SYM | zx_char('1'))}, {3, zx_char('2'), uint8_t(SYM | zx_char('2'))},
  {4, zx_char('3'), uint8_t(SYM | zx_char('3'))}, {5, zx_char('4'), uint8_t(SYM | zx_char('4'))},
  {6, zx_char('5'), uint8_t(SYM | zx_char('5'))}, {7, zx_char('6'), uint8_t(SYM | zx_char('H'))},
  {8, zx_char('7'), uint8_t(SYM | zx_char('6'))}, {9, zx_char('8'), uint8_t(SYM | zx_char('B'))},
  {10, zx_char('9'), uint8_t(SYM | zx_char('8'))}, {11, zx_char('0'), uint8_t(SYM | zx_char('9'))},
  {12, uint8_t(SYM | zx_char('J')), uint8_t(SYM | zx_char('0'))},
  {13, uint8_t(SYM | zx_char('L')), uint8_t(SYM | zx_char('K'))},
  {16, zx_char('Q'), uint8_t(CAP | zx_char('Q'))}, {17, zx_char('W'), uint8_t(CAP | zx_char('W'))},
  {18, zx_char('E'), uint8_t(CAP | zx_char('E'))}, {19, zx_char('R'), uint8_t(CAP | zx_char('R'))},
  {20, zx_char('T'), uint8_t(CAP | zx_char('T'))}, {21, zx_char('Y'), uint8_t(CAP | zx_char('Y'))},
  {22, zx_char('U'), uint8_t(CAP | zx_char('U'))}, {23, zx_char('I'), uint8_t(CAP | zx_char('I'))},
  {24, zx_char('O'), uint8_t(CAP | zx_char('O'))}, {25, zx_char('P'), uint8_t(CAP | zx_char('P'))},
  {30, zx_char('A'), uint8_t(CAP | zx_char('A'))}, {31, zx_char('S'), uint8_t(CAP | zx_char('S'))},
  {32, zx_char('D'), uint8_t(CAP | zx_char('D'))}, {33, zx_char('F'), uint8_t(CAP | zx_char('F'))},
  {34, zx_char('G'), uint8_t(CAP | zx_char('G'))}, {35, zx_char('H'), uint8_t(CAP | zx_char('H'))},
  {36, zx_char('J'), uint8_t(CAP | zx_char('J'))}, {37, zx_char('K'), uint8_t(CAP | zx_char('K'))},
  {38, zx_char('L'), uint8_t(CAP | zx_char('L'))},
  {39, uint8_t(SYM | zx_char('O')), uint8_t(SYM | zx_char('Z'))},
  {40, uint8_t(SYM | zx_char('7')), uint8_t(SYM | zx_char('P'))},
  {44, zx_char('Z'), uint8_t(CAP | zx_char('Z'))}, {45, zx_char('X'), uint8_t(CAP | zx_char('X'))},
  {46, zx_char('C'), uint8_t(CAP | zx_char('C'))}, {47, zx_char('V'), uint8_t(CAP | zx_char('V'))},
  {48, zx_char('B'), uint8_t(CAP | zx_char('B'))}, {49, zx_char('N'), uint8_t(CAP | zx_char('N'))},
  {50, zx_char('M'), uint8_t(CAP | zx_char('M'))},
  {51, uint8_t(SYM | zx_char('N')), uint8_t(SYM | zx_char('R'))},
  {52, uint8_t(SYM | zx_char('M')), uint8_t(SYM | zx_char('T'))},
  {53, uint8_t(SYM | zx_char('V')), uint8_t(SYM | zx_char('C'))},
  {43, uint8_t(SYM | zx_char('D')), uint8_t(SYM | zx_char('S'))},
};
static_assert(sizeof pc_keys / sizeof pc_keys[0] == 44);

// The key that types a character 0x20-0x7F; 0 for none.
constexpr uint8_t paste_key_of(unsigned c) {
  // A character and the key that types it together with SYMBOL SHIFT.
  struct Punct {
    uint8_t ch;
    char key;
  };
  constexpr Punct punct[] = {
    {0x21, '1'}, {0x22, 'P'}, {0x23, '3'}, {0x24, '4'}, {0x25, '5'}, {0x26, '6'}, {0x27, '7'},
    {0x28, '8'}, {0x29, '9'}, {0x2A, 'B'}, {0x2B, 'K'}, {0x2C, 'N'}, {0x2D, 'J'}, {0x2E, 'M'},
    {0x2F, 'V'}, {0x3A, 'Z'}, {0x3B, 'O'}, {0x3C, 'R'}, {0x3D, 'L'}, {0x3E, 'T'}, {0x3F, 'C'},
    {0x40, '2'}, {0x5B, 'Y'}, {0x5C, 'D'}, {0x5D, 'U'}, {0x5E, 'H'}, {0x5F, '0'}, {0x60, 'X'},
    {0x7B, 'F'}, {0x7C, 'S'}, {0x7D, 'G'}, {0x7E, 'A'}, {0x7F, '7'},
  };
  if (c == ' ') return KEY_SPACE_ZX;
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) return zx_char(char(c));
  if (c >= 'A' && c <= 'Z') return uint8_t(CAP | zx_char(char(c)));
  for (const Punct& p : punct)
    if (p.ch == c) return uint8_t(SYM | zx_char(p.key));
  return 0;
}

// Code page 1251 letters 0xC0-0xDF to the Latin character whose key types them.
constexpr uint8_t cyrillic_latin[32] = {
  0x41, 0x42, 0x57, 0x47, 0x44, 0x45, 0x56, 0x5A, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50,
  0x52, 0x53, 0x54, 0x55, 0x46, 0x48, 0x43, 0x5E, 0x5B, 0x5D, 0x7F, 0x59, 0x58, 0x5C, 0x40, 0x51,
};

// Active low while update_matrix() collects presses, like the matrix bytes, so the slot functions
// can treat all targets alike. It is inverted into input.joystick at the end.
uint8_t joystick_acc;

// Frames whose mouse motion is ignored after the mouse was captured.
constexpr uint32_t CAPTURE_FRAMES = 2;

// Applies a ZX key code to the matrices.
void press_code(uint8_t code) {
  // A cleared bit is a pressed key. Code 0x65 clears bit 4 of half-row 6; with the low three bits
  // 0, no key besides the shifts is pressed.
  if (code & 7) zx_keys[(code >> 4) & 7] &= uint8_t(~(1u << ((code & 7) - 1)));
  if (code & CAP) zx_keys[0] &= 0xFE;
  if (code & SYM) zx_keys[7] &= 0xFD;
}

// An unknown or absent target gets a dummy byte, refilled on each call, so callers can write
// through the pointer without a check.
uint8_t* target_byte(uint8_t target) {
  static uint8_t dummy;
  if (target < 8) return &zx_keys[target];
  if (target < 16) return &zx_keys2[target - 8];
  if (target == TARGET_JOYSTICK) return &joystick_acc;
  dummy = 0xFF;
  return &dummy;
}

// ANDing leaves the bits cleared by other keys alone, so several held keys can share a byte.
void press_slot(const KeySlot& slot) { *target_byte(slot.target) &= slot.mask; }
// The inverted mask has ones just at the slot's keys: mask 0xFE flips bit 0, pressing the key if
// it was up and releasing it if it was down.
void toggle_slot(const KeySlot& slot) {
  if (slot.target != TARGET_NONE) *target_byte(slot.target) ^= uint8_t(~slot.mask);
}

bool held(unsigned code) { return key_state[code] & 0x80; }
// Held and not taken by a hotkey or a closed dialog: the key reaches the ZX keyboard.
bool typed(unsigned code) { return held(code) && !hotkey_taken[code]; }

void clear_matrices() {
  memset(zx_keys, 0xFF, sizeof zx_keys);
  memset(zx_keys2, 0xFF, sizeof zx_keys2);
}

void apply_pressed_keys() {
  for (unsigned code = 1; code < HOST_KEYS; code++)
    if (typed(code)) {
      press_slot(key_map[code][0]);
      press_slot(key_map[code][1]);
    }
}

// One table key is typed at a time, because its code may need a different ZX shift than another
// held key. 42 and 54 are the two Shift keys; their own mapping is not applied then, or CAPS SHIFT
// could join a SYMBOL SHIFT code. With no table key held, the normal key map applies.
void apply_pc_keyboard() {
  for (const PcKey& k : pc_keys)
    if (typed(k.host)) {
      press_code(typed(42) || typed(54) ? k.shifted : k.plain);
      return;
    }
  apply_pressed_keys();
}

// Takes the next key of the pasted text; false when it is all typed.
bool next_paste_key() {
  // Keys left over from a character already read go first. The second entry moves down, so the
  // order is kept.
  if (input.paste_queued) {
    input.paste_key = input.paste_queue[0];
    input.paste_queue[0] = input.paste_queue[1];
    input.paste_queued--;
    return true;
  }
  const std::string& text = input.paste_text;
  while (input.paste_pos < text.size()) {
    uint8_t c = uint8_t(text[input.paste_pos++]);
    if (c == '\r' || c == '\n') {
      // CR LF and LF alone each type one ENTER.
      if (c == '\r' && input.paste_pos < text.size() && text[input.paste_pos] == '\n')
        input.paste_pos++;
      input.paste_key = KEY_ENTER_ZX;
      return true;
    }
    if (c == 0xA8) {
      input.paste_key = uint8_t(CAP | zx_char('E'));
      return true;
    }
    if (c == 0xB8 || c >= 0xC0) {
      // Lower-case letters 0xE0-0xFF share the table entry of their capital and add 0x20. For 0xE6
      // the index is 6, the entry 0x56 ('V') and the result 0x76 ('v').
      uint8_t latin = c == 0xB8 ? 0x26 : uint8_t(cyrillic_latin[(c - 0xC0) & 0x1F] + (c >= 0xE0 ? 0x20 : 0));
      uint8_t lang = uint8_t(CAP | zx_char('1'));
      // The letter takes three presses: this code now, then the Latin key and the same code again
      // from the queue.
      input.paste_key = lang;
      input.paste_queue[0] = paste_key_of(latin);
      input.paste_queue[1] = lang;
      input.paste_queued = 2;
      return true;
    }
    if (c < 0x20 || c >= 0x80) continue;
    uint8_t key = paste_key_of(c);
    if (key) {
      input.paste_key = key;
      return true;
    }
  }
  return false;
}

// Imitates a matrix in which rows joined by a pressed key pull each other down. 0xFC and 0xFE
// share the cleared bit 0, so both become 0xFC and a key nobody pressed appears.
void ghost_keys() {
  uint8_t* rows[16];
  for (unsigned i = 0; i < 8; i++) rows[i] = &zx_keys[i], rows[8 + i] = &zx_keys2[i];
  bool changed = true;
  // A merged row may now share a bit with a row compared earlier, so the passes repeat until
  // nothing changes. Bits are only cleared, so this ends.
  while (changed) {
    changed = false;
    for (unsigned i = 0; i < 16; i++)
      for (unsigned j = i + 1; j < 16; j++) {
        uint8_t a = *rows[i], b = *rows[j];
        // Equal rows must be skipped: merging them changes nothing, yet would set the flag again
        // and keep the loop running.
        if (a == 0xFF || b == 0xFF || a == b || (a | b) == 0xFF) continue;
        *rows[i] = *rows[j] = a & b;
        changed = true;
      }
  }
}

}  // namespace

// ---- keys taken by hotkeys and dialogs -------------------------------------------------------
// Keys held for an action, and keys still held when a dialog closes, are kept from the ZX
// keyboard until they are released.

const ActionEntry* hotkey_table = nullptr;
uint8_t hotkey_taken[HOST_KEYS];

unsigned pump_input_events() { return host.input->pump_events(); }

// Every key still held counts as taken: the press that closed a dialog is not typed.
void flush_input() {
  host.input->flush();
  // Read into a local buffer, so key_state keeps the last poll's view. Codes from 256 up, such as
  // mouse and joystick buttons, are not taken here.
  uint8_t keys[256];
  host.input->read_keyboard(keys);
  for (unsigned code = 1; code < 256; code++)
    if (keys[code] & 0x80) hotkey_taken[code] = 1;
}

// The three modifier codes stand for either the left or the right key. Other codes are checked
// against HOST_KEYS before they index key_state.
static bool held_for_hotkey(unsigned code) {
  switch (code) {
    case KEY_ALT: return (key_state[56] | key_state[184]) & 0x80;
    case KEY_CONTROL: return (key_state[29] | key_state[157]) & 0x80;
    case KEY_SHIFT: return (key_state[42] | key_state[54]) & 0x80;
  }
  return code < HOST_KEYS && (key_state[code] & 0x80);
}

// Empty key slots hold code 0, which counts as held during the test.
const ActionEntry* held_action(const ActionEntry* table) {
  // With slot 0 counted as held, one test of four keys serves bindings of fewer keys too. The old
  // value is put back before returning.
  uint8_t saved = key_state[0];
  key_state[0] = 0x80;
  const ActionEntry* found = nullptr;
  // The first match wins, so longer combinations have to come before shorter ones they contain;
  // load_system_keys() sorts the table that way.
  for (const ActionEntry* e = table; e->name && !found; e++)
    if (held_for_hotkey(e->keys[0]) && held_for_hotkey(e->keys[1]) &&
        held_for_hotkey(e->keys[2]) && held_for_hotkey(e->keys[3]))
      found = e;
  key_state[0] = saved;
  return found;
}

void take_hotkey_keys() {
  // A key is freed by its own release, not when the combination ends. If Alt is let go first, the
  // other key of the shortcut stays kept from the ZX keyboard.
  for (unsigned code = 1; code < HOST_KEYS; code++)
    if (!(key_state[code] & 0x80)) hotkey_taken[code] = 0;
  const ActionEntry* e = hotkey_table ? held_action(hotkey_table) : nullptr;
  if (!e) return;
  // A binding with a side-neutral modifier does not tell which key is down, so both are taken. The
  // one that is not held is freed at the next poll.
  static const uint16_t either[][3] = {
      {KEY_ALT, 56, 184}, {KEY_CONTROL, 29, 157}, {KEY_SHIFT, 42, 54}};
  for (uint16_t code : e->keys) {
    if (code > 0 && code < HOST_KEYS) hotkey_taken[code] = 1;
    for (const auto& pair : either)
      if (code == pair[0]) hotkey_taken[pair[1]] = hotkey_taken[pair[2]] = 1;
  }
}

// ---- per-frame step ------------------------------------------------------------------------

bool poll_devices() {
  if (input.capture_delay) input.capture_delay--;
  // Codes 257 to KEY_SHIFT have no byte in the 256-byte keyboard read, so they are cleared here
  // before the joystick and mouse set them again.
  memset(key_state + 257, 0, KEY_SHIFT + 1 - 257);

  HostJoystick joy;
  host.input->read_joystick(joy);
  if (joy.present && host.display->active()) {
    if (joy.x < 0) key_state[KEY_JLEFT] = 0x80;
    if (joy.x > 0) key_state[KEY_JRIGHT] = 0x80;
    if (joy.y < 0) key_state[KEY_JUP] = 0x80;
    if (joy.y > 0) key_state[KEY_JDOWN] = 0x80;
    for (unsigned n = 0; n < 32; n++)
      if (joy.buttons >> n & 1) key_state[KEY_JB0 + n] = 0x80;
  }

  unsigned event = pump_input_events();
  HostMouse mouse;
  host.input->read_mouse(mouse);
  // Saved before the new motion is added, because the port reads interpolate between the two
  // positions. Without capture both stay equal and the mouse stands still.
  input.prev_mouse_x = input.mouse_x;
  input.prev_mouse_y = input.mouse_y;
  input.mouse_buttons = 0xFF;
  bool captured = host.display->mode().full_screen || host.display->mouse_locked();
  // The first motion after a capture is the jump to where the pointer was.
  if (captured && !input.captured) input.capture_delay = CAPTURE_FRAMES;
  input.captured = captured;
  if (captured && !input.capture_delay) {
    // The AY mouse counters keep the motion of the frame that ended.
    input.ay_mouse_base_x += input.mouse_x - input.prev_mouse_x;
    input.ay_mouse_base_y += input.mouse_y - input.prev_mouse_y;
    input.mouse_pos_x += mouse.dx;
    // The vertical total runs against the host's dy, while the horizontal one follows dx.
    input.mouse_pos_y -= mouse.dy;
    // Positive values shift left and negative ones right: a total of 10 reads as 20 at scale 1 and
    // as 5 at -1. The totals stay unscaled, so small steps add up instead of being lost in the
    // right shift.
    int scale = int8_t(conf.mouse_scale);
    // The position wraps as the device's counters do.
    input.mouse_x = scale >= 0 ? int(unsigned(input.mouse_pos_x) << scale) : input.mouse_pos_x >> -scale;
    input.mouse_y = scale >= 0 ? int(unsigned(input.mouse_pos_y) << scale) : input.mouse_pos_y >> -scale;
    bool first = conf.swap_mouse ? mouse.right : mouse.left;
    bool second = conf.swap_mouse ? mouse.left : mouse.right;
    // The button bits are active low. The same press also sets a key code, so that a button can be
    // mapped or bound like a key.
    if (first) input.mouse_buttons &= 0xFE, key_state[KEY_LMB] = 0x80;
    if (second) input.mouse_buttons &= 0xFD, key_state[KEY_RMB] = 0x80;
    if (mouse.middle) input.mouse_buttons &= 0xFB, key_state[KEY_MMB] = 0x80;
    if (conf.wheel == WHEEL_KEYBOARD) {
      if (mouse.wheel > 0) key_state[KEY_MWU] = 0x80;
      if (mouse.wheel < 0) key_state[KEY_MWD] = 0x80;
    } else if (conf.wheel == WHEEL_KEMPSTON) {
      // One wheel step adds 16, moving the upper four bits by one; after 0xF0 the counter wraps to
      // 0.
      input.wheel_counter = uint8_t(input.wheel_counter + 16 * mouse.wheel);
    }
  }
  // Done outside the capture test too, so the wheel bits keep their value while the pointer is
  // free.
  if (conf.wheel == WHEEL_KEMPSTON)
    input.mouse_buttons = uint8_t((input.mouse_buttons & 0x0F) | (input.wheel_counter & 0xF0));
  input.pointer_y = captured && host.display->mouse_locked() ? -1 : mouse.y;
  input.mouse_joystick = conf.joy_mouse && mouse.x >= 0
      ? joymouse_bits(mouse.x, mouse.y, mouse.window_w, mouse.window_h, mouse.left) : 0;

  uint8_t keys[256];
  host.input->read_keyboard(keys);
  memcpy(key_state, keys, 256);
  // Has to follow the copy above, since bindings may mix keyboard codes with the mouse and
  // joystick codes set earlier in this poll.
  take_hotkey_keys();
  // Kept for the hotkey step, so that a press taken by the frame's first poll still
  // runs its action.
  if (event) input.event_pending = true;
  return event != 0;
}

void update_matrix() {
  // With the lock on, a held Alt keeps host keys out of the matrices; autofire and pasting go on.
  bool alt_held = conf.alt_lock && (held(56) || held(184));
  joystick_acc = 0xFF;
  switch (input.mode) {
    case INPUT_NORMAL:
      clear_matrices();
      if (!alt_held) {
        if (conf.keyb_pc_mode) apply_pc_keyboard();
        else apply_pressed_keys();
      }
      if (input.autofire) {
        // A rate of 3 gives three updates pressed and three released. The slot is pressed after
        // the matrices were cleared and may equally be a joystick bit.
        if (--input.autofire_count == 0) {
          input.autofire_phase ^= 1;
          input.autofire_count = conf.fire_rate;
        }
        if (input.autofire_phase) press_slot(fire_key);
      }
      break;
    case INPUT_STICKY:
      // Starts from the last update's keys, so a toggled key stays down without being held.
      memcpy(zx_keys, input.saved_matrix, 8);
      memcpy(zx_keys2, input.saved_matrix + 8, 8);
      if (input.sticky_delay) {
        input.sticky_delay--;
      } else if (!alt_held) {
        for (unsigned code = 1; code < HOST_KEYS; code++)
          if (typed(code)) {
            toggle_slot(key_map[code][0]);
            toggle_slot(key_map[code][1]);
          }
      }
      // A change blocks toggling for the next ten updates, so a short press counts once. A key
      // held longer flips again on the eleventh.
      if (memcmp(zx_keys, input.saved_matrix, 8) || memcmp(zx_keys2, input.saved_matrix + 8, 8))
        input.sticky_delay = 10;
      break;
    case INPUT_PASTE_HOLD:
      clear_matrices();
      press_code(input.paste_key);
      // A hold delay of 3 keeps the key down for three updates; 0 and 1 both give one, as the key
      // is pressed before the count is tested.
      if (input.paste_delay) input.paste_delay--;
      if (!input.paste_delay) {
        input.paste_delay = conf.release_delay;
        // ENTER gets extra time on top of the normal release. paste_delay is a byte, so the sum
        // has to stay below 256.
        if (input.paste_key == KEY_ENTER_ZX) input.paste_delay += conf.newline_delay;
        input.mode = INPUT_PASTE_GAP;
      }
      break;
    case INPUT_PASTE_GAP:
      clear_matrices();
      // A delay of 2 leaves three empty updates: two that count down and the one that fetches the
      // next key. The gap lets the same key be typed twice in a row.
      if (input.paste_delay) {
        input.paste_delay--;
      } else if (!next_paste_key()) {
        input.mode = INPUT_NORMAL;
        input.paste_text.clear();
        input.paste_text.shrink_to_fit();
        input.paste_pos = 0;
      } else {
        input.paste_delay = conf.hold_delay;
        input.mode = INPUT_PASTE_HOLD;
      }
      break;
  }
  input.joystick = uint8_t(~joystick_acc);
  if (conf.joy_mouse) input.joystick |= input.mouse_joystick;
  // Saved before the ghost keys are added, otherwise sticky mode would latch them as real presses.
  memcpy(input.saved_matrix, zx_keys, 8);
  memcpy(input.saved_matrix + 8, zx_keys2, 8);
  if (conf.matrix) ghost_keys();
}

// ---- mice ------------------------------------------------------------------------------------

static uint8_t interpolate(int32_t prev, int32_t now, uint32_t t, uint32_t frame_t) {
  // Without a frame length there is nothing to divide by, so the end position is returned.
  if (!frame_t) return uint8_t(now);
  if (t > frame_t) t = frame_t;
  // Computed in 64 bits because a position times t-states can exceed 32. From 10 to 20 at t 25 of
  // 100 it gives (750 + 500) / 100 = 12. The caller gets the low eight bits, so the counter wraps.
  int64_t v = (int64_t(frame_t - t) * prev + int64_t(now) * t) / int64_t(frame_t);
  return uint8_t(v);
}

uint8_t kempston_mouse_x(uint32_t t, uint32_t frame_t) {
  return interpolate(input.prev_mouse_x, input.mouse_x, t, frame_t);
}
uint8_t kempston_mouse_y(uint32_t t, uint32_t frame_t) {
  return interpolate(input.prev_mouse_y, input.mouse_y, t, frame_t);
}

void ay_mouse_write(uint8_t value, uint32_t t) {
  // Bit 6 going from 1 to 0 restarts the measurement at this time. Both counters return to 8, the
  // middle of their four bits, leaving room for motion either way.
  if ((input.ay_mouse_last & 0x40) && !(value & 0x40)) {
    input.ay_mouse_base_x = input.ay_mouse_base_y = 8;
    input.ay_mouse_t0 = t;
  }
  input.ay_mouse_last = value;
}

uint8_t ay_mouse_read(uint32_t t, uint32_t frame_t) {
  // The last written bit 6 selects the axis: set for vertical, clear for horizontal.
  bool y_axis = input.ay_mouse_last & 0x40;
  int64_t d = y_axis ? input.mouse_y - input.prev_mouse_y : input.mouse_x - input.prev_mouse_x;
  int64_t base = y_axis ? input.ay_mouse_base_y : input.ay_mouse_base_x;
  int64_t magnitude = d < 0 ? -d : d;
  int64_t moved = 0;
  if (frame_t) {
    if (t > frame_t) t = frame_t;
    // Capped at t, so a start time later than the read gives no motion rather than a negative one.
    uint32_t t0 = input.ay_mouse_t0 < t ? input.ay_mouse_t0 : t;
    // Counts the share of the motion between the start time and t. With 40 steps, a frame of 100,
    // start 25 and t 75 it is 30 - 10 = 20. Using the magnitude makes both directions round alike.
    moved = magnitude * t / frame_t - magnitude * t0 / frame_t;
  }
  int64_t value = base + (d < 0 ? -moved : moved);
  // The low four bits are the counter. The first two buttons move to bits 4 and 5, still active
  // low, and bits 6 and 7 read as 1.
  return uint8_t((value & 0x0F) | (((input.mouse_buttons | 0xFC) << 4) & 0xF0));
}

void reset_mouse() {
  input.ay_mouse_base_x = input.ay_mouse_base_y = 8;
  input.ay_mouse_t0 = 0;
  input.ay_mouse_last = 0;
}

// What the machine's input devices latched: the mouse positions and counters, the joystick
// byte, the ATM keyboard controller. Pasting, sticky keys and autofire follow the host.
static void save_input(StateBytes& out) {
  // restore_input() reads the fields in exactly this order; a new field has to go at the same
  // place in both.
  const InputDevice& d = input;
  for (int32_t v : {d.mouse_x, d.mouse_y, d.prev_mouse_x, d.prev_mouse_y, d.ay_mouse_base_x, d.ay_mouse_base_y})
    state_put(out, v);
  for (uint8_t v : {d.ay_mouse_last, d.joystick, d.mouse_joystick, d.mouse_buttons, d.wheel_counter})
    state_put(out, v);
  state_put(out, d.ay_mouse_t0);
  state_put(out, atm_keyboard);
}

static int restore_input(const uint8_t* data, size_t size) {
  StateReader in{data, size};
  InputDevice& d = input;
  // Succeeds when each field could be read and no bytes are left over, so data of another length
  // is refused.
  return in.get(d.mouse_x) && in.get(d.mouse_y) && in.get(d.prev_mouse_x) && in.get(d.prev_mouse_y) &&
         in.get(d.ay_mouse_base_x) && in.get(d.ay_mouse_base_y) && in.get(d.ay_mouse_last) && in.get(d.joystick) &&
         in.get(d.mouse_joystick) && in.get(d.mouse_buttons) && in.get(d.wheel_counter) && in.get(d.ay_mouse_t0) &&
         in.get(atm_keyboard) && !in.left;
}

static StateRegistration input_state({.name = "input",
                                      .reset =
                                          [] {
                                            atm_keyboard_reset();
                                            reset_mouse();
                                          },
                                      .save = save_input,
                                      .restore = restore_input});

// ---- paste and sticky keys ------------------------------------------------------------------

void paste_text(const std::string& text) {
  // Drops a paste in progress with its queued keys and also leaves sticky mode. An empty text
  // therefore just cancels.
  input.paste_text.clear();
  input.paste_pos = 0;
  input.paste_queued = 0;
  input.mode = INPUT_NORMAL;
  if (text.empty()) return;
  input.paste_text = text;
  // Starting in the gap gives two updates with no key down, so a key held until now is seen as
  // released before the first character.
  input.mode = INPUT_PASTE_GAP;
  input.paste_delay = 1;
}

void paste_clipboard() {
  std::string utf8;
  if (!host.clipboard->get_text(utf8)) {
    paste_text("");
    return;
  }
  paste_text(utf8_to_cp1251(utf8));
}

std::string utf8_to_cp1251(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    uint8_t c = uint8_t(utf8[i]);
    // The lead byte gives the length. A stray byte counts as one and is dropped below, as its
    // value matches no range.
    unsigned len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3
                 : (c & 0xF8) == 0xF0 ? 4 : 1;
    // Strips the length marker: two bytes keep five bits, three keep four. 0xD0 0x90 gives 0x10 <<
    // 6 | 0x10 = 0x410, which becomes 0xC0.
    uint32_t cp = len == 1 ? c : c & (0x7F >> len);
    bool valid = (len == 1 && c < 0x80) || i + len <= utf8.size();
    for (unsigned k = 1; valid && k < len; k++) {
      uint8_t cc = uint8_t(utf8[i + k]);
      if ((cc & 0xC0) != 0x80) valid = false;
      cp = cp << 6 | (cc & 0x3F);
    }
    if (!valid) {
      // Skips one byte rather than the claimed length, so a good character right after a broken
      // one is still read.
      i++;
      continue;
    }
    i += len;
    if (cp < 0x80) out += char(cp);
    else if (cp >= 0x410 && cp <= 0x44F) out += char(0xC0 + (cp - 0x410));
    else if (cp == 0x401) out += char(0xA8);
    else if (cp == 0x451) out += char(0xB8);
  }
  return out;
}

void toggle_autofire() {
  // The phase starts released, so the first press comes after a full fire_rate period.
  input.autofire ^= 1;
  input.autofire_count = conf.fire_rate;
  input.autofire_phase = 0;
}

void toggle_sticky_keys() {
  if (input.mode == INPUT_STICKY) {
    input.mode = INPUT_NORMAL;
  } else {
    input.paste_text.clear();
    input.mode = INPUT_STICKY;
    // Starts with no key down, so keys typed in the last update do not stick. On leaving, the next
    // normal update clears the latched ones.
    memset(input.saved_matrix, 0xFF, sizeof input.saved_matrix);
    input.sticky_delay = 0;
  }
}
