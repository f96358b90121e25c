// The battery-backed clock with CMOS RAM ("DALLAS", or "512Bu1" with 64 registers) and the
// SMUC interface's serial EEPROM. Their memories are conf.cmos_image and conf.nvram_image,
// loaded from and saved to the files "CMOS" and "NVRAM"; the clock registers show the host's
// local time.
#pragma once
#include <cstdint>

// A reading of the host clock.
struct ClockReading {
  uint16_t year;
  uint8_t month, day_of_week, day, hour, minute, second;  // day of week: 0 = Sunday
  uint64_t monotonic_us;  // the host's steady clock at the reading
};

// The host clock; set by the application at start-up (tests set their own). Null: the clock
// stands at 2000-01-01 00:00:00, a Saturday.
extern void (*cmos_clock_source)(ClockReading& now);

struct CmosState {
  ClockReading clock;     // the host time last read
  uint8_t clock_read;     // 0 until the first reading
  uint8_t last_second;    // the seconds value last seen
  uint8_t seconds_changed;
};

// The SMUC system port's two-wire bus to a 2048-byte EEPROM (device address 1010xxx).
enum EepromStateCode : uint8_t {
  EEPROM_IDLE = 0, EEPROM_DEVICE_ADDRESS = 1, EEPROM_WORD_ADDRESS = 2, EEPROM_WRITE = 3,
  EEPROM_SEND = 4, EEPROM_WAIT_ACK = 5,
};

struct SerialEeprom {
  uint32_t address;     // 11 bits used
  uint8_t in_byte, out_byte, in_count, out_count;
  uint8_t state;        // an EepromStateCode
  uint8_t last_value;   // the previous SMUC system port value
  uint8_t eeprom_line;  // what port reads return: bit 6 the data line, all other bits 1
  uint8_t released;     // 1: the EEPROM does not drive the data line
};

extern CmosState cmos;
extern SerialEeprom eeprom;

// The CMOS data port: register machine.cmos_addr.
uint8_t cmos_read();
void cmos_write(uint8_t value);
// Every write of the SMUC system port: bit 6 the clock line, bit 4 the data line.
void eeprom_write_lines(uint8_t value);
// At start-up: plugs the clock and the EEPROM into the port map.
void cmos_plug_devices();
