// The rows of the port map and the helpers its handlers share.
#pragma once
#include <cstdint>

#include "config/config.h"
#include "core/machine.h"

// Which state of MF_DOSPORTS a rule needs.
enum PortMode : uint8_t { ANY_MODE = 0, DOS_ONLY = 1, NO_DOS = 2 };

constexpr uint16_t model_bit(MemoryModel m) { return uint16_t(1u << m); }
constexpr uint16_t ALL_MODELS = uint16_t((1u << N_MEMORY_MODELS) - 1);

// A rule matches when the model is in `models`, MF_DOSPORTS agrees with `mode`,
// (port & mask) == value and `enabled` (a configuration test, null = always) holds.
// Rules are tried in table order; the first match handles the access unless its
// handler returns false, in which case the following rules are tried as well.
struct OutRule {
  uint16_t models;
  PortMode mode;
  uint16_t mask, value;
  bool (*enabled)();
  bool (*write)(uint32_t port, uint8_t value);
};

struct InRule {
  uint16_t models;
  PortMode mode;
  uint16_t mask, value;
  bool (*enabled)();
  bool (*read)(uint32_t port, uint8_t& result);
};

extern const OutRule out_rules[];
extern const unsigned out_rule_count;
extern const InRule in_rules[];
extern const unsigned in_rule_count;

// The configured model (PENTAGON for an out-of-range value).
MemoryModel port_model();

// IDE register access as the 8-bit interfaces do it: register 0 is the data register,
// written with the IDE latch as high byte and read with the high byte into the latch.
void ide_register_write(unsigned reg, uint8_t value);
uint8_t ide_register_read(unsigned reg);

// Configuration conditions and the AY chip choice shared by the IN and OUT rules.
inline bool ay_present() { return conf.ay_scheme != AY_SCHEME_NONE; }
inline bool cmos_on() { return conf.cmos != CMOS_NONE; }
inline bool gs_on() { return conf.gs_type != GS_NONE; }
inline bool ide_atm() { return conf.hdd_scheme == IDE_ATM; }
inline bool ide_divide() { return conf.hdd_scheme == IDE_DIVIDE; }
inline bool ide_nemo() { return conf.hdd_scheme == IDE_NEMO || conf.hdd_scheme == IDE_NEMO_A8; }
inline bool ide_smuc() { return conf.hdd_scheme == IDE_SMUC; }
inline bool nemo_divide() { return conf.hdd_scheme == IDE_NEMO_DIVIDE; }
inline bool smuc_on() { return conf.smuc; }
inline bool zc_on() { return conf.zc; }
inline unsigned ay_chip_for(uint32_t port) {
  return conf.ay_scheme == AY_SCHEME_QUADRO ? (port >> 12) & 1 : machine.active_ay & 1;
}
