// The ATM-Turbo PC-keyboard controller: host scan codes in, a ZX matrix, character codes
// and scan codes out through the ULA port's high byte.
#include <cstring>
#include <ctime>

#include "app/input.h"

AtmKeyboard atm_keyboard;
// Called by command 13 in atm_keyboard_read(); while it is null that command just returns 0xFF.
// input_install_devices() sets it.
void (*atm_keyboard_cpu_reset)() = nullptr;

namespace {

// Characters of the unshifted and shifted keys, by scan code (US layout).
const char plain_chars[] =
  "\0\x1B" "1234567890-=\b\tqwertyuiop[]\r\0asdfghjkl;'`\0\\zxcvbnm,./\0*\0 ";
const char shifted_chars[] =
  "\0\x1B" "!@#$%^&*()_+\b\tQWERTYUIOP{}\r\0ASDFGHJKL:\"~\0|ZXCVBNM<>?\0*\0 ";
// The literal's closing NUL is not counted, so CHAR_KEYS is 58 and the last code with a character
// is 57, the space. Both tables must keep the same length, because this one bound guards them
// both.
constexpr unsigned CHAR_KEYS = sizeof plain_chars - 1;

uint8_t clock_field(int which) {
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  return uint8_t(which ? local.tm_mday : local.tm_sec);
}

}  // namespace

// No key held is 0xFF in each row, since a pressed key is a 0 bit.
void atm_keyboard_reset() {
  memset(atm_keyboard.matrix, 0xFF, sizeof atm_keyboard.matrix);
  atm_keyboard.last_scan = atm_keyboard.char_code = 0;
  atm_keyboard.modifiers = atm_keyboard.ext_flags = atm_keyboard.right_shift = 0;
  atm_keyboard.mode = atm_keyboard.stage = atm_keyboard.command = 0;
}

void atm_keyboard_key(unsigned scan, bool pressed) {
  AtmKeyboard& k = atm_keyboard;
  unsigned code = scan & 0x7F;
  bool extended = scan & 0x100;
  // Extended codes take the upper half: scan 0x11D gives code 29 and host_code 157.
  unsigned host_code = extended ? code | 0x80 : code;  // the key_state numbering
  uint8_t bit = 0;
  switch (code) {
    case 42: case 54: bit = 0x01; break;  // Shift
    case 29: bit = 0x02; break;           // Control (right: extended)
    case 56: bit = 0x04; break;           // Alt (right: extended)
  }
  if (bit) {
    if (pressed) k.modifiers |= bit;
    else k.modifiers &= uint8_t(~bit);
    if (code == 54) k.right_shift = pressed ? 1 : 0;
  }
  if (pressed) {
    if (code == 58) k.modifiers ^= 0x10;
    if (code == 69) k.modifiers ^= 0x20;
    if (code == 70) k.modifiers ^= 0x40;
    k.last_scan = uint8_t(code);
    k.ext_flags = extended ? 1 : 0;
    if (!extended && code < CHAR_KEYS) {
      bool shift = k.modifiers & 0x01;
      // Caps lock then swaps the case that Shift chose: with both on, the A key gives 'A' and then
      // 'a'.
      char c = shift ? shifted_chars[code] : plain_chars[code];
      if ((k.modifiers & 0x10) && c >= 'a' && c <= 'z') c = char(c - 32);
      else if ((k.modifiers & 0x10) && c >= 'A' && c <= 'Z') c = char(c + 32);
      // A key without a character leaves the unread one in place.
      if (c) k.char_code = uint8_t(c);
    }
  }
  for (const KeySlot& slot : key_map[host_code]) {
    if (slot.target >= 8) continue;
    if (pressed) k.matrix[slot.target] &= slot.mask;
    else k.matrix[slot.target] |= uint8_t(~slot.mask);
  }
}

// A high byte of 0x55 opens a command, the next read's high byte names it, and some commands take
// a third as parameter. The bytes 0x55, 0x08, 0x02 answer 0xAA, 0xFF, 0xFF and leave mode 2
// selected.
uint8_t atm_keyboard_read(uint8_t hi) {
  AtmKeyboard& k = atm_keyboard;
  switch (k.stage) {
    case 1: {
      k.command = hi & 0x3F;
      k.stage = 0;
      switch (k.command) {
        case 1: return 0x01;  // version
        case 7:
          memset(k.matrix, 0xFF, sizeof k.matrix);
          return 0xFF;
        case 8: case 17: case 19:
          k.stage = 2;
          return 0xFF;
        case 9: return k.right_shift;
        case 10: k.modifiers |= 0x80; return 0xFF;
        case 11: k.modifiers &= 0x7F; return 0xFF;
        case 13:
          if (atm_keyboard_cpu_reset) atm_keyboard_cpu_reset();
          return 0xFF;
        case 16: return clock_field(0);
        case 18: return clock_field(1);
      }
      return 0xFF;
    }
    case 2:
      k.stage = 0;
      if (k.command == 8) k.mode = hi & 3;
      return 0xFF;
  }
  // Tested before the mode, so a command can be opened from each of them; in mode 0 this value
  // therefore cannot select rows.
  if (hi == 0x55) {
    k.stage = 1;
    return 0xAA;
  }
  switch (k.mode) {
    case 0: {
      // Zero bits of `hi` select rows and their columns are ANDed: 0xFC merges rows 0 and 1.
      uint8_t result = 0xFF;
      for (unsigned n = 0; n < 8; n++)
        if (!(hi >> n & 1)) result &= k.matrix[n];
      if (!(hi & 0x80)) result &= k.matrix[7];
      return result;
    }
    case 1: {
      uint8_t c = k.char_code;
      // Cleared by the read, so one press is delivered once.
      k.char_code = 0;
      return c;
    }
    case 2:
      switch (hi & 0xC0) {
        case 0x40: return k.modifiers;
        case 0x80: return k.right_shift;
        case 0xC0: return k.ext_flags;
      }
      return 0xFF;
    default: {
      uint8_t c = k.last_scan;
      k.last_scan = 0;
      return c;
    }
  }
}
