// The keys read into their fields as they stand: flags, bytes and 32-bit numbers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "config/config.h"

// A flag (any value but 0 is 1), a byte (the low 8 bits) or a 32-bit number.
enum KeyKind : uint8_t { FLAG, BYTE, NUMBER };

struct NumberKey {
  const char* section;
  const char* key;
  KeyKind kind;
  uint8_t EmulatorConfig::*small = nullptr;  // FLAG and BYTE
  uint32_t EmulatorConfig::*wide = nullptr;  // NUMBER
  int32_t def;

  constexpr NumberKey(const char* s, const char* k, KeyKind kd, uint8_t EmulatorConfig::*field,
                      int32_t d)
      : section(s), key(k), kind(kd), small(field), def(d) {
    if (kd == NUMBER) throw "a NUMBER key needs a 32-bit field";
  }
  constexpr NumberKey(const char* s, const char* k, KeyKind kd, uint32_t EmulatorConfig::*field,
                      int32_t d)
      : section(s), key(k), kind(kd), wide(field), def(d) {
    if (kd != NUMBER) throw "a 32-bit field takes a NUMBER key";
  }
};

// Every such key, in every section.
extern const NumberKey number_keys[];
extern const size_t number_key_count;
