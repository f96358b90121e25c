#include "media/sdcard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr uint8_t CID[16] = {0, 'V', 'T', 'V', 'T', '3', '7', '3', '7', 0, 0, 0, 0, 0, 0x04, 0x01};
constexpr uint8_t CSD[16] = {0, 0x40, 0, 0x32, 0x5B, 0x59, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
// Version 2: TAAC 1 ms, 25 MHz, the same command classes, 512-byte blocks, erase by block,
// write speed factor 4; C_SIZE (bytes 7-9) set from the image.
constexpr uint8_t CSD_V2[16] = {0x40, 0x0E, 0, 0x32, 0x5B, 0x59, 0, 0, 0, 0, 0x7F, 0x80, 0x0A, 0x40, 0, 0x01};

constexpr uint32_t OCR_READY = 0x80000000u, OCR_CCS = 0x40000000u;
constexpr uint32_t OCR_STANDARD = OCR_READY | 0x00200000u;
constexpr uint32_t OCR_HIGH_VOLTAGES = 0x00FF8000u;  // 2.7-3.6 V
constexpr uint32_t HCS = 0x40000000u;                // ACMD41's "host supports high capacity"
constexpr uint64_t CSD_V2_UNIT = 512 * 1024;
constexpr uint32_t CSD_V2_MAX_UNITS = 1u << 22;

// The largest capacity a first-generation CSD can state without exceeding `bytes`:
// (C_SIZE + 1) × 2^(C_SIZE_MULT + 2) × 2^READ_BL_LEN, C_SIZE < 4096, C_SIZE_MULT < 8,
// READ_BL_LEN 9 to 11. An image under 2 KiB keeps the smallest size the fields can state.
void set_capacity(uint8_t* csd, uint64_t bytes) {
  uint64_t best = 0;
  unsigned best_len = 9, best_mult = 0, best_size = 0;
  for (unsigned len = 9; len <= 11; len++) {
    for (unsigned mult = 0; mult < 8; mult++) {
      uint64_t unit = uint64_t(1) << (mult + 2 + len);
      uint64_t units = bytes / unit;
      if (units > 4096) units = 4096;
      if (units && units * unit > best) {
        best = units * unit;
        best_len = len, best_mult = mult, best_size = unsigned(units - 1);
      }
    }
  }
  csd[5] = uint8_t((csd[5] & 0xF0) | best_len);
  csd[6] = uint8_t((csd[6] & 0xFC) | (best_size >> 10));
  csd[7] = uint8_t(best_size >> 2);
  csd[8] = uint8_t((csd[8] & 0x3F) | (best_size & 3) << 6);
  csd[9] = uint8_t((csd[9] & 0xFC) | (best_mult >> 1));
  csd[10] = uint8_t((csd[10] & 0x7F) | (best_mult & 1) << 7);
}

// C_SIZE counts 512 KiB units less one; an image under one unit keeps the smallest size.
void set_capacity_v2(uint8_t* csd, uint64_t bytes) {
  uint64_t units = bytes / CSD_V2_UNIT;
  if (units > CSD_V2_MAX_UNITS) units = CSD_V2_MAX_UNITS;
  uint32_t size = units ? uint32_t(units - 1) : 0;
  csd[7] = uint8_t(size >> 16 & 0x3F);
  csd[8] = uint8_t(size >> 8);
  csd[9] = uint8_t(size);
}

// The image offset a command's argument names.
uint64_t image_offset(const SdCard& c, uint32_t argument) {
  return c.high_capacity ? uint64_t(argument) * SD_BLOCK : argument;
}

bool block_in_image(const SdSlot& s, uint64_t offset) {
  return offset <= s.image.bytes && s.image.bytes - offset >= SD_BLOCK;
}

// Reads the block at `offset` into the buffer; 0 or the error token.
uint8_t read_block(SdSlot& s, uint64_t offset) {
  if (!block_in_image(s, offset)) return SD_TOKEN_OUT_OF_RANGE;
  ssize_t got = pread(s.image.fd, s.card.buffer, SD_BLOCK, off_t(offset));
  if (got != ssize_t(SD_BLOCK)) return SD_TOKEN_ERROR;
  s.activity |= SD_ACTIVITY_READ;
  return 0;
}

// Writes the buffer at `offset`, never past the image's end; the data response.
uint8_t write_block(SdSlot& s, uint64_t offset) {
  if (s.image.read_only || !block_in_image(s, offset)) return SD_DATA_WRITE_ERROR;
  ssize_t put = pwrite(s.image.fd, s.card.buffer, SD_BLOCK, off_t(offset));
  if (put != ssize_t(SD_BLOCK)) return SD_DATA_WRITE_ERROR;
  s.activity |= SD_ACTIVITY_WRITE;
  return SD_DATA_ACCEPTED;
}

// R7's four bytes: the voltage range echoed when it is the one range a card knows (2.7-3.6 V),
// and the check pattern.
uint32_t interface_condition(uint32_t argument) {
  return ((argument >> 8 & 0x0F) == 1 ? 0x100 : 0) | (argument & 0xFF);
}

// CMD1 or ACMD41: a high-capacity card leaves the idle state only for a host that says it
// knows such cards (HCS); it then reports CCS.
void operating_condition(SdCard& c) {
  if (!c.high_capacity) {
    c.idle = 0;
  } else if (c.argument & HCS) {
    c.idle = 0;
    c.ocr = OCR_READY | OCR_CCS | OCR_HIGH_VOLTAGES;
  }
  c.state = SD_R1;
}

void end_command(SdCard& c) {
  c.state = SD_COMMAND;
  c.command = -1;
  c.answer = 0;
}

void answer_r1(SdCard& c, uint8_t r1) {
  c.answer = r1;
  c.state = SD_ANSWER;
}

void start_command(SdCard& c, uint8_t index) {
  c.command = int8_t(index);
  c.argument = 0;
  c.argument_bytes = 0;
  c.answer = 0;
  if (index == 9) c.csd_pos = 0;
  if (index == 10) c.cid_pos = 0;
  if (index == 8 || index == 58) c.r3_pos = 0;
  c.state = SD_ARGUMENT;
}

// The argument's last byte has come: the data a read command answers with is fetched now.
void argument_complete(SdSlot& s) {
  SdCard& c = s.card;
  if (c.app_command) return;
  const uint64_t offset = image_offset(c, c.argument);
  if (c.command == 17 || c.command == 18) {
    if (block_in_image(s, offset)) c.answer = read_block(s, offset);
    c.read_address = offset + SD_BLOCK;
  }
  if (c.command == 25) c.write_address = offset;
}

// The CRC byte ends the command: the card decides its answer. The application flag of
// CMD55 applies to this command alone.
void command_complete(SdSlot& s) {
  SdCard& c = s.card;
  const bool application = c.app_command;
  c.app_command = 0;
  if (application) {
    switch (c.command) {
      case 41: operating_condition(c); return;
      case 23: case 42: c.state = SD_R1; return;
      case 13: case 22: case 51: answer_r1(c, uint8_t(SD_R1_ILLEGAL | c.idle)); return;
      default: break;  // no application meaning: the standard command
    }
  }
  switch (c.command) {
    case 0: c.idle = 1; c.state = SD_R1; return;
    case 1: operating_condition(c); return;
    case 8: c.state = SD_IF_COND; return;
    case 55: c.app_command = 1; c.state = SD_R1; return;
    case 9: case 10: case 12: case 16: case 58: case 59: c.state = SD_R1; return;
    case 17: case 18: case 24: case 25:
      if (!block_in_image(s, image_offset(c, c.argument))) answer_r1(c, SD_R1_PARAMETER);
      else c.state = SD_R1;
      return;
    default: answer_r1(c, uint8_t(SD_R1_ILLEGAL | c.idle)); return;
  }
}

// The 512th data byte of a written block has come; two CRC bytes follow.
void block_received(SdSlot& s, uint64_t offset) {
  s.card.answer = write_block(s, offset);
  s.card.state = SD_WRITE_CRC1;
}

// The next of `size` bytes of a register or block; the command ends after the last.
template <class Position>
uint8_t next_of(SdCard& c, const uint8_t* bytes, Position& pos, unsigned size) {
  uint8_t v = bytes[pos++ % size];
  if (pos >= size) end_command(c);
  return v;
}

uint8_t next_data_byte(SdSlot& s) {
  SdCard& c = s.card;
  switch (c.command) {
    case 9: return next_of(c, c.csd, c.csd_pos, 16);
    case 10: return next_of(c, c.cid, c.cid_pos, 16);
    case 17: return next_of(c, c.buffer, c.block_pos, SD_BLOCK);
    default:
      end_command(c);
      return 0xFF;
  }
}

}  // namespace

int sd_open(SdSlot& s, const char* path) {
  sd_close(s);
  if (!path || !*path) return 0;
  int fd = open(path, O_RDWR | O_CLOEXEC);
  uint8_t read_only = 0;
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    fd = open(path, O_RDONLY | O_CLOEXEC);
    read_only = 1;
  }
  if (fd < 0) return 0;
  off_t end = lseek(fd, 0, SEEK_END);
  if (end < 0) {
    close(fd);
    return 0;
  }
  s.image.fd = fd;
  s.image.bytes = uint64_t(end);
  s.image.read_only = read_only;
  return 1;
}

void sd_close(SdSlot& s) {
  if (s.image.fd >= 0) close(s.image.fd);
  s.image = SdImage{};
}

void sd_reset(SdSlot& s) {
  SdCard& c = s.card;
  c = SdCard{};
  c.state = SD_COMMAND;
  c.command = -1;
  c.high_capacity = s.type == SD_TYPE_SDHC || (s.type == SD_TYPE_AUTO && s.image.bytes > SD_STANDARD_LIMIT);
  std::memcpy(c.cid, CID, sizeof CID);
  if (c.high_capacity) {
    c.ocr = OCR_HIGH_VOLTAGES;  // busy until the initialisation
    std::memcpy(c.csd, CSD_V2, sizeof CSD_V2);
    set_capacity_v2(c.csd, s.image.bytes);
  } else {
    c.ocr = OCR_STANDARD;
    std::memcpy(c.csd, CSD, sizeof CSD);
    set_capacity(c.csd, s.image.bytes);
  }
  c.cid[15] = uint8_t(sd_crc7(c.cid, 15) << 1 | 1);
  c.csd[15] = uint8_t(sd_crc7(c.csd, 15) << 1 | 1);
  c.block_length = SD_BLOCK;
  c.idle = 1;
}

uint8_t sd_crc7(const uint8_t* bytes, size_t size) {
  unsigned crc = 0;
  for (size_t i = 0; i < size; i++) {
    for (int bit = 7; bit >= 0; bit--) {
      unsigned in = (bytes[i] >> bit & 1) ^ (crc >> 6 & 1);
      crc = (crc << 1 & 0x7F) ^ (in ? 0x09 : 0);
    }
  }
  return uint8_t(crc);
}

uint64_t sd_csd_capacity(const SdCard& c) {
  if (c.csd[0] >> 6 == 1) {
    uint32_t size = uint32_t(c.csd[7] & 0x3F) << 16 | uint32_t(c.csd[8]) << 8 | c.csd[9];
    return (uint64_t(size) + 1) * CSD_V2_UNIT;
  }
  unsigned len = c.csd[5] & 0x0F;
  unsigned size = (c.csd[6] & 3u) << 10 | unsigned(c.csd[7]) << 2 | c.csd[8] >> 6;
  unsigned mult = (c.csd[9] & 3u) << 1 | c.csd[10] >> 7;
  return uint64_t(size + 1) << (mult + 2 + len);
}

void sd_write(SdSlot& s, uint8_t value) {
  if (s.image.fd < 0) return;
  SdCard& c = s.card;
  switch (c.state) {
    case SD_ARGUMENT:
      c.argument = c.argument << 8 | value;
      if (++c.argument_bytes == 4) {
        argument_complete(s);
        c.state = SD_CRC;
      }
      return;
    case SD_CRC:
      command_complete(s);
      return;
    case SD_WRITE_TOKEN:
      if (value == 0xFE) {
        c.block_pos = 0;
        c.state = SD_WRITE_DATA;
      }
      return;
    case SD_WRITE_DATA:
      c.buffer[c.block_pos++] = value;
      if (c.block_pos == SD_BLOCK) block_received(s, image_offset(c, c.argument));
      return;
    case SD_MULTI_DATA:
      c.buffer[c.block_pos++] = value;
      if (c.block_pos == SD_BLOCK) {
        block_received(s, c.write_address);
        c.write_address += SD_BLOCK;
      }
      return;
    case SD_WRITE_CRC1:
      c.state = SD_WRITE_CRC2;
      return;
    case SD_WRITE_CRC2:
      c.state = SD_DATA_RESPONSE;
      return;
    case SD_DATA_RESPONSE:
      if (c.command != 25) {
        if ((value & 0xC0) == 0x40) start_command(c, value & 0x3F);
        return;
      }
      [[fallthrough]];  // a host that skips the data response sends the next token
    case SD_MULTI_TOKEN:
      if (value == 0xFC) {
        c.block_pos = 0;
        c.answer = 0;
        c.state = SD_MULTI_DATA;
      } else if (value == 0xFD) {
        end_command(c);
      }
      return;
    default:
      // While the card only answers, a command byte starts the next command (the host
      // need not read every answer to its end).
      if ((value & 0xC0) == 0x40) start_command(c, value & 0x3F);
      return;
  }
}

uint8_t sd_read(SdSlot& s) {
  if (s.image.fd < 0) return 0xFF;
  SdCard& c = s.card;
  switch (c.state) {
    case SD_R1:
      switch (c.command) {
        case 0: end_command(c); return SD_R1_IDLE;
        case 1: case 41: {
          uint8_t v = c.idle;
          end_command(c);
          return v;
        }
        case 9: case 10: case 17: case 18: c.state = SD_TOKEN; return 0x00;
        case 12: c.state = SD_STOP_BUSY; return 0x00;
        case 24: c.state = SD_WRITE_TOKEN; return 0x00;
        case 25: c.state = SD_MULTI_TOKEN; return 0x00;
        case 58: c.state = SD_R3; return 0x00;
        default: end_command(c); return 0x00;
      }
    case SD_ANSWER: {
      uint8_t v = c.answer;
      end_command(c);
      return v;
    }
    case SD_IF_COND:
      if (c.high_capacity) {
        c.state = SD_R3;
        return c.idle;
      }
      end_command(c);
      return SD_R1_ILLEGAL | SD_R1_IDLE;
    case SD_STOP_BUSY:
      end_command(c);
      return 0xFF;
    case SD_R3: {
      uint32_t r = c.command == 8 ? interface_condition(c.argument) : c.ocr;
      uint8_t v = uint8_t(r >> (24 - 8 * (c.r3_pos & 3)));
      if (++c.r3_pos >= 4) end_command(c);
      return v;
    }
    case SD_TOKEN:
      if (c.command != 9 && c.command != 10 && c.command != 17 && c.command != 18) return 0xFF;
      if (c.answer) {  // the block could not be read: the error token ends the command
        uint8_t v = c.answer;
        end_command(c);
        return v;
      }
      c.block_pos = 0;
      c.state = c.command == 18 ? SD_COMMAND : SD_DATA;
      return 0xFE;
    case SD_DATA:
      return next_data_byte(s);
    case SD_COMMAND:
      if (c.command != 18) return 0xFF;
      {
        uint8_t v = c.buffer[c.block_pos++ % SD_BLOCK];
        if (c.block_pos >= SD_BLOCK) {
          c.answer = read_block(s, c.read_address);
          c.read_address += SD_BLOCK;
          c.state = SD_READ_CRC1;
        }
        return v;
      }
    case SD_READ_CRC1:
      c.state = SD_READ_CRC2;
      return 0xFF;
    case SD_READ_CRC2:
      c.state = SD_TOKEN;
      return 0xFF;
    // A read clocks a CRC byte as the host's 0xFF.
    case SD_WRITE_CRC1:
      c.state = SD_WRITE_CRC2;
      return 0xFF;
    case SD_WRITE_CRC2:
      c.state = SD_DATA_RESPONSE;
      return 0xFF;
    case SD_DATA_RESPONSE: {
      uint8_t v = c.answer;
      c.answer = 0;
      if (c.command == 25) c.state = SD_MULTI_TOKEN;
      else end_command(c);
      return v;
    }
    default:
      return 0xFF;
  }
}
