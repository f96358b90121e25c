// The SMUC serial EEPROM: a two-wire bus slave at 1010xxx, 2048 bytes in conf.nvram_image,
// with 16-byte page writes and sequential reads.
#include "config/config.h"
#include "core/cmos.h"
#include "core/state.h"

SerialEeprom eeprom;

namespace {

constexpr uint8_t CLOCK = 0x40, DATA = 0x10;

void start_sending(SerialEeprom& e) {
  e.out_byte = conf.nvram_image[e.address];
  e.address = (e.address + 1) & 0x7FF;
  e.out_count = 0;
  e.state = EEPROM_SEND;
}

// Acknowledge: the EEPROM pulls the data line low.
void acknowledge(SerialEeprom& e) {
  e.eeprom_line = 0xBF;
  e.released = 0;
}

// The eighth bit of a byte has come in: what it means in the current state.
void byte_received(SerialEeprom& e) {
  e.in_count = 0;
  switch (e.state) {
    case EEPROM_DEVICE_ADDRESS:
      if ((e.in_byte & 0xF0) != 0xA0) {  // another device: no acknowledge
        e.state = EEPROM_IDLE;
        e.released = 1;
        return;
      }
      e.address = uint32_t((e.in_byte >> 1) & 7) << 8 | (e.address & 0xFF);
      if (e.in_byte & 1) start_sending(e);
      else e.state = EEPROM_WORD_ADDRESS;
      break;
    case EEPROM_WORD_ADDRESS:
      e.address = e.in_byte + (e.address & 0x700);
      e.state = EEPROM_WRITE;
      break;
    case EEPROM_WRITE:
      conf.nvram_image[e.address] = e.in_byte;
      e.address = ((e.address + 1) & 0x0F) + (e.address & 0x7F0);  // within the 16-byte page
      break;
  }
  acknowledge(e);
}

}  // namespace

void eeprom_write_lines(uint8_t value) {
  SerialEeprom& e = eeprom;
  const bool clock = value & CLOCK, data = value & DATA;
  if ((value ^ e.last_value) & CLOCK) {
    if (clock) {
      if (e.state == EEPROM_WAIT_ACK) {
        if (data) {  // no acknowledge: the controller wants no more
          e.state = EEPROM_IDLE;
          e.released = 1;
        } else {
          start_sending(e);
        }
      } else if (e.state >= EEPROM_DEVICE_ADDRESS && e.state <= EEPROM_WRITE && e.released) {
        e.in_byte = uint8_t(e.in_byte * 2 + data);
        e.in_count++;
      }
    } else if (e.in_count == 8) {
      byte_received(e);
    } else if (e.state == EEPROM_SEND) {
      if (e.out_count == 8) {
        e.state = EEPROM_WAIT_ACK;
        e.released = 1;
      } else {
        e.released = 0;
        e.eeprom_line = uint8_t((e.out_byte >> 1) | 0xBF);  // bit 7 of the byte in bit 6
        e.out_byte = uint8_t(e.out_byte << 1);
        e.out_count++;
      }
    } else {
      e.released = 1;
    }
  } else if (clock && ((value ^ e.last_value) & DATA)) {
    if (data) {  // stop
      e.state = EEPROM_IDLE;
    } else {  // start
      e.in_count = 0;
      e.state = EEPROM_DEVICE_ADDRESS;
    }
    e.released = 1;
  }
  if (e.released) e.eeprom_line = uint8_t((value << 2) | 0xBF);
  e.last_value = value;
}

// The bus state survives machine resets; the contents are the machine's.
static StateRegistration eeprom_state({.name = "eeprom", .record = &eeprom, .size = sizeof eeprom});
static StateRegistration nvram_state({.name = "nvram", .record = conf.nvram_image, .size = NVRAM_SIZE});
