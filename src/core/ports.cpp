/*
 * Routes each port access of the main processor to the handlers in out_rules and in_rules. The
 * first access in a direction builds lists of row numbers per model and DOS-port state; after that
 * an access walks its list in table order until a handler accepts the port by returning true. The
 * IDE helpers here share the latch in port_state with those handlers, so a 16-bit word can pass
 * through 8-bit ports.
 */
#include "core/ports.h"

#include <vector>

#include "config/config.h"
#include "core/devices.h"
#include "core/ports_map.h"
#include "core/state.h"

PortDevices devices;
PortState port_state;
static StateRegistration ports_state({.name = "ports", .record = &port_state, .size = sizeof port_state});
int32_t last_out_port = -1;
int32_t last_in_port = -1;
uint8_t last_io_value;

MemoryModel port_model() {
  return conf.memory_model < N_MEMORY_MODELS ? MemoryModel(conf.memory_model) : PENTAGON;
}

void reset_ide_latches() {
  port_state.ide_latch = 0;
  port_state.ide_toggle = 0;
  port_state.ide_read_toggle = 0;
  port_state.ide_high_written = 0;
}

void ide_register_write(unsigned reg, uint8_t value) {
  if (reg == 0) {
    // The high byte must already be in ide_latch: with 0x12 there, a value of 0x34 sends the word
    // 0x1234.
    if (devices.ide_write_data) devices.ide_write_data(uint16_t(port_state.ide_latch << 8 | value));
  } else if (devices.ide_write) {
    devices.ide_write(reg, value);
  }
}

uint8_t ide_register_read(unsigned reg) {
  if (reg == 0) {
    // Each read of register 0 takes a whole word from the drive, so the high byte must be fetched
    // from ide_latch, not by a second call.
    uint16_t word = devices.ide_read_data ? devices.ide_read_data() : 0xFFFF;
    port_state.ide_latch = uint8_t(word >> 8);
    return uint8_t(word);
  }
  return devices.ide_read ? devices.ide_read(reg) : 0xFF;
}

namespace {

// The rows that can match on each model with the DOS ports off and on, in table order: the
// model and mode tests done once, as the rows are constant data. (The configuration tests,
// `enabled`, stay per access: a test may change the configuration between accesses.)
struct RuleLists {
  std::vector<uint16_t> rows[N_MEMORY_MODELS][2];
};

template <typename Rule>
RuleLists list_rules(const Rule* rules, unsigned rule_count) {
  RuleLists lists{};
  for (unsigned m = 0; m < N_MEMORY_MODELS; m++)
    for (unsigned dos = 0; dos < 2; dos++)
      for (unsigned i = 0; i < rule_count; i++) {
        const Rule& rule = rules[i];
        const PortMode mode = dos ? DOS_ONLY : NO_DOS;
        if ((rule.models & model_bit(MemoryModel(m))) && (rule.mode == ANY_MODE || rule.mode == mode))
          lists.rows[m][dos].push_back(uint16_t(i));
      }
  return lists;
}

template <typename Rule>
bool rule_matches(const Rule& rule, uint32_t port) {
  return (port & rule.mask) == rule.value && (!rule.enabled || rule.enabled());
}

}  // namespace

void port_out(uint32_t port, uint8_t value) {
  static const RuleLists lists = list_rules(out_rules, out_rule_count);
  port &= 0xFFFF;
  last_out_port = int32_t(port);
  last_io_value = value;
  // The list is chosen before a handler runs, so a handler that changes the flags affects only the
  // next access.
  const unsigned model = port_model(), dos = (machine.flags & MF_DOSPORTS) ? 1 : 0;
  for (uint16_t row : lists.rows[model][dos]) {
    const OutRule& rule = out_rules[row];
    if (rule_matches(rule, port) && rule.write(port, value)) return;
  }
}

uint8_t port_in(uint32_t port) {
  static const RuleLists lists = list_rules(in_rules, in_rule_count);
  port &= 0xFFFF;
  last_in_port = int32_t(port);
  const unsigned model = port_model(), dos = (machine.flags & MF_DOSPORTS) ? 1 : 0;
  uint8_t result = 0xFF;
  for (uint16_t row : lists.rows[model][dos]) {
    const InRule& rule = in_rules[row];
    // A handler that returns false passes the port on to later rows.
    if (rule_matches(rule, port) && rule.read(port, result)) return result;
  }
  return 0xFF;
}
