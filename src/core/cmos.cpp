// The CMOS clock: registers 0-13 from the host's local time, the rest CMOS RAM.
#include "core/cmos.h"

#include "config/config.h"
#include "core/devices.h"
#include "core/machine.h"
#include "core/state.h"

void (*cmos_clock_source)(ClockReading& now) = nullptr;
CmosState cmos;

namespace {

// The clock is read again at most every 25 frames.
void update_clock() {
  ClockReading now = {2000, 1, 6, 1, 0, 0, 0, 0};
  if (cmos_clock_source) cmos_clock_source(now);
  uint64_t interval = 25 * 1000000ull / (conf.int_rate ? conf.int_rate : 50);
  if (cmos.clock_read && now.monotonic_us - cmos.clock.monotonic_us < interval) return;
  cmos.clock = now;
  cmos.clock_read = 1;
  if (now.second != cmos.last_second) {
    cmos.seconds_changed = 1;
    cmos.last_second = now.second;
  }
}

uint8_t bcd(unsigned value) {
  if (conf.cmos_image[11] & 0x04) return uint8_t(value);  // binary mode
  return uint8_t(value % 10 + (value / 10 % 10) * 16);
}

}  // namespace

uint8_t cmos_read() {
  unsigned reg = conf.cmos == CMOS_512BU1 ? machine.cmos_addr & 0x3F : machine.cmos_addr;
  const ClockReading& c = cmos.clock;
  switch (reg) {
    case 0: case 2: case 4: case 6: case 7: case 8: case 9: case 12:
      update_clock();
  }
  switch (reg) {
    case 0: return bcd(c.second);
    case 2: return bcd(c.minute);
    case 4: return bcd(c.hour);
    // 1 = Sunday for "DALLAS", 1 = Monday for "512Bu1".
    case 6: return uint8_t((c.day_of_week - conf.cmos + 8) % 7 + 1);
    case 7: return bcd(c.day);
    case 8: return bcd(c.month);
    case 9: return bcd(c.year % 100);
    case 10: return uint8_t((conf.cmos_image[10] & 0x0F) | 0x20);  // never updating
    case 11: return uint8_t((conf.cmos_image[11] & 0x04) | 0x02);  // 24-hour mode
    case 12: {
      uint8_t flags = cmos.seconds_changed ? 0x10 : 0;  // update ended
      cmos.seconds_changed = 0;
      return flags;
    }
    case 13: return 0x80;  // battery good
  }
  return conf.cmos_image[reg];
}

void cmos_write(uint8_t value) {
  if (conf.cmos == CMOS_512BU1) machine.cmos_addr &= 0x3F;
  conf.cmos_image[machine.cmos_addr] = value;
}

void cmos_plug_devices() {
  devices.cmos_read = cmos_read;
  devices.cmos_write = cmos_write;
  devices.eeprom_write_lines = eeprom_write_lines;
  devices.eeprom_line = [] { return eeprom.eeprom_line; };
}

// The clock follows the host; the CMOS RAM is the machine's.
static StateRegistration cmos_state({.name = "cmos", .record = &cmos, .size = sizeof cmos});
static StateRegistration cmos_ram_state({.name = "cmos_ram", .record = conf.cmos_image, .size = CMOS_SIZE});
