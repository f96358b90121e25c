// The General Sound board's MP3 decoder chip: sixteen 16-bit registers behind a serial
// command channel (port 21), and a 4096-byte data ring (port 20) that a decoding stream of
// the audio library drains on its own thread.
#pragma once
#include <cstdint>

constexpr uint32_t MP3_RING_SIZE = 4096;

// The command channel's states.
enum : uint8_t {
  ST_IDLE = 0,
  ST_RD = 1,      // a read: the register index comes next
  ST_RD_MSB = 2,  // the next port read gives the register's high byte
  ST_RD_LSB = 3,  // ... and then its low byte
  ST_WR = 4,      // a write: the register index comes next
  ST_WR_MSB = 5,  // the high byte comes next
  ST_WR_LSB = 6,  // the low byte comes next; it completes the write
};

// The chip's registers, a plain record (the ring and the stream are not part of it).
struct GsMp3Chip {
  uint16_t regs[16];
  uint8_t state;
  uint8_t index;    // register of the current command
  uint8_t high;     // high byte of a write
};
extern GsMp3Chip gs_mp3;

// The chip's reset (the card's reset, control bit 2 cleared): registers cleared, channel idle,
// decoder reset.
void mp3_reset();
// Decoder reset (mode register bit 2): the stream is released, the ring emptied; bytes up to
// the first non-zero one are dropped before the next stream starts.
void mp3_decoder_reset();
// Control bit 1 set: the command channel returns to idle.
void mp3_deselect();
// Port 21: a byte of the command channel, and a byte read from it (0xFF outside a read
// or while `selected` is false).
void mp3_command_write(uint8_t value);
uint8_t mp3_command_read(bool selected);
// Port 20: a data byte into the ring (dropped while the ring is full).
void mp3_data_write(uint8_t value);
// Port 18 bit 0: more than 32 bytes of the ring are free.
uint8_t mp3_data_request();
// Once per frame: keeps the stream playing.
void mp3_frame();
// Bytes waiting in the ring (for the tests).
uint32_t mp3_ring_count();
