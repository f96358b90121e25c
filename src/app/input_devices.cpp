// The input devices on the port map's hooks; the reads take their time from cpu.t.
#include "app/input.h"
#include "config/config.h"
#include "core/devices.h"
#include "core/keyboard.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/z80.h"

namespace {

uint8_t joystick_read() {
  input_use |= INPUT_USED_JOYSTICK;
  return input.joystick;
}
uint8_t mouse_x_read() {
  input_use |= INPUT_USED_MOUSE;
  return kempston_mouse_x(cpu.t, cpu.tpi);
}
uint8_t mouse_y_read() {
  input_use |= INPUT_USED_MOUSE;
  return kempston_mouse_y(cpu.t, cpu.tpi);
}
uint8_t mouse_buttons_read() {
  input_use |= INPUT_USED_MOUSE;
  return input.mouse_buttons;
}
void ay_write(uint8_t value) { ay_mouse_write(value, cpu.t); }
uint8_t ay_read() {
  input_use |= INPUT_USED_MOUSE;
  return ay_mouse_read(cpu.t, cpu.tpi);
}
// The AND gathers the zero bits of the high bytes read, so half_rows_read shows which rows were
// asked for.
uint8_t atm_read(uint8_t hi) {
  half_rows_read &= hi;
  return atm_keyboard_read(hi);
}

// Clears the program counter, the interrupt state and the paging values but leaves the other
// registers as they are. set_banks() has to follow the clearing, so that it works from the new
// values.
void atm_cpu_reset() {
  cpu.pc = 0;
  cpu.r_low = cpu.r_hi = 0;
  cpu.i = 0;
  cpu.iff1 = cpu.iff2 = 0;
  cpu.im = 0;
  machine.flags = 0;
  machine.p7FFD = 0;
  machine.pFF77 = 0;
  set_banks();
}

}  // namespace

// A null hook means the device is absent. The hooks follow conf at the moment this runs, so a
// change of the mouse, joystick or keyboard setting needs another call.
void input_install_devices() {
  devices.read_joystick = conf.k_joystick ? joystick_read : nullptr;
  devices.read_mouse_x = conf.mouse == MOUSE_KEMPSTON ? mouse_x_read : nullptr;
  devices.read_mouse_y = conf.mouse == MOUSE_KEMPSTON ? mouse_y_read : nullptr;
  devices.read_mouse_buttons = conf.mouse == MOUSE_KEMPSTON ? mouse_buttons_read : nullptr;
  devices.ay_mouse_write = conf.mouse == MOUSE_AY ? ay_write : nullptr;
  devices.ay_mouse_read = conf.mouse == MOUSE_AY ? ay_read : nullptr;
  devices.atm_keyboard_read = conf.atm_keyboard ? atm_read : nullptr;
  atm_keyboard_cpu_reset = atm_cpu_reset;
  // The key handler, unlike the hooks, tests the setting at each event.
  host_input_handlers.key_event = [](unsigned scan, bool pressed) {
    if (conf.atm_keyboard) atm_keyboard_key(scan, pressed);
  };
}
