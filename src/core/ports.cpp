#include "core/ports.h"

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
    if (devices.ide_write_data) devices.ide_write_data(uint16_t(port_state.ide_latch << 8 | value));
  } else if (devices.ide_write) {
    devices.ide_write(reg, value);
  }
}

uint8_t ide_register_read(unsigned reg) {
  if (reg == 0) {
    uint16_t word = devices.ide_read_data ? devices.ide_read_data() : 0xFFFF;
    port_state.ide_latch = uint8_t(word >> 8);
    return uint8_t(word);
  }
  return devices.ide_read ? devices.ide_read(reg) : 0xFF;
}

namespace {

template <typename Rule>
bool rule_matches(const Rule& rule, uint16_t model, PortMode mode, uint32_t port) {
  return (rule.models & model) && (rule.mode == ANY_MODE || rule.mode == mode) &&
         (port & rule.mask) == rule.value && (!rule.enabled || rule.enabled());
}

}  // namespace

void port_out(uint32_t port, uint8_t value) {
  port &= 0xFFFF;
  last_out_port = int32_t(port);
  last_io_value = value;
  const uint16_t model = model_bit(port_model());
  const PortMode mode = (machine.flags & MF_DOSPORTS) ? DOS_ONLY : NO_DOS;
  for (unsigned i = 0; i < out_rule_count; i++) {
    const OutRule& rule = out_rules[i];
    if (rule_matches(rule, model, mode, port) && rule.write(port, value)) return;
  }
}

uint8_t port_in(uint32_t port) {
  port &= 0xFFFF;
  last_in_port = int32_t(port);
  const uint16_t model = model_bit(port_model());
  const PortMode mode = (machine.flags & MF_DOSPORTS) ? DOS_ONLY : NO_DOS;
  uint8_t result = 0xFF;
  for (unsigned i = 0; i < in_rule_count; i++) {
    const InRule& rule = in_rules[i];
    if (rule_matches(rule, model, mode, port) && rule.read(port, result)) return result;
  }
  return 0xFF;
}
