// The SD card: a byte-wide SPI responder backed by an image file, in SPI mode. A
// standard-capacity card (first generation: byte addresses, CMD8 illegal) or a high-capacity
// one (second generation: CMD8 answered, block addresses, CCS in the OCR, a version 2 CSD).
// The Z-Controller and the General Sound board each carry one.
#pragma once
#include <cstdint>

#include "config/config.h"

constexpr uint32_t SD_BLOCK = 512;

// The card's state, a plain record (the image file is the slot's).
struct SdCard {
  uint8_t state;            // SD_* below
  uint32_t argument;        // the command's argument, most significant byte first: a byte
                            // offset, or a block number on a high-capacity card
  uint32_t ocr;
  uint8_t cid[16];
  uint8_t csd[16];          // the capacity fields describe the image's size
  uint8_t cid_pos, csd_pos; // read positions
  uint8_t app_command;      // set by CMD55: the next command is an application command
  int8_t command;           // the command being answered; -1 none
  uint32_t block_length;
  uint32_t block_pos;
  uint8_t buffer[SD_BLOCK];
  uint64_t write_address;   // image offset of the next block of a multi-block write
  uint64_t read_address;    // image offset of the next block of a multi-block read
  uint8_t argument_bytes;   // argument bytes received so far
  uint8_t r3_pos;           // read position in the four bytes after the R1 of CMD58 and CMD8
  uint8_t idle;             // in the idle state: after CMD0, before the initialisation command
  uint8_t answer;           // a waiting error answer, data response or error token; 0 none
  uint8_t high_capacity;    // second generation: block addresses
};

// The states by their numbers; the comment says what the card waits for or answers.
enum : uint8_t {
  SD_COMMAND = 0,        // a command byte (CMD18: also the data bytes of the current block)
  SD_ARGUMENT = 1,       // the four argument bytes
  SD_CRC = 2,            // the command's CRC byte
  SD_R1 = 3,             // answers the command's R1
  SD_STOP_BUSY = 4,      // CMD12: one busy byte
  SD_R3 = 6,             // CMD58: the four OCR bytes; CMD8 of a high-capacity card: R7's
  SD_IF_COND = 7,        // CMD8: answers "illegal command" (first generation) or R7's R1
  SD_TOKEN = 8,          // answers a data token (or an error token); a command byte may come
  SD_DATA = 9,           // answers CSD, CID or the block of a single-block read
  SD_READ_CRC1 = 10,     // CMD18: the two CRC bytes after a block
  SD_READ_CRC2 = 11,
  SD_WRITE_TOKEN = 12,   // CMD24: the start token 0xFE
  SD_WRITE_DATA = 13,    // CMD24: the data bytes
  SD_MULTI_DATA = 14,    // CMD25: the data bytes
  SD_DATA_RESPONSE = 17, // answers the data response of a written block
  SD_MULTI_TOKEN = 18,   // CMD25: 0xFC starts a block, 0xFD ends the write
  SD_WRITE_CRC1 = 19,    // the two CRC bytes after a written block (sent or clocked by reads)
  SD_WRITE_CRC2 = 20,
  SD_ANSWER = 21,        // answers `answer` as R1, then the command ends
};

// R1 bits, data responses and error tokens.
enum : uint8_t {
  SD_R1_IDLE = 0x01, SD_R1_ILLEGAL = 0x04, SD_R1_PARAMETER = 0x40,
  SD_DATA_ACCEPTED = 0x05, SD_DATA_WRITE_ERROR = 0x0D,
  SD_TOKEN_ERROR = 0x01, SD_TOKEN_OUT_OF_RANGE = 0x08,
};

// An image above this size is a high-capacity card unless the configuration says otherwise.
constexpr uint64_t SD_STANDARD_LIMIT = uint64_t(2) << 30;

// The image behind a card; no image = no card (reads 0xFF, writes ignored).
struct SdImage {
  int fd = -1;
  uint64_t bytes = 0;
  uint8_t read_only = 0;  // the file could be opened for reading alone: writes are refused
};

// Block transfers since the owner last looked (for the activity indicator).
enum : uint8_t { SD_ACTIVITY_READ = 1, SD_ACTIVITY_WRITE = 2 };

struct SdSlot {
  SdCard card{};
  SdImage image;
  uint8_t type = SD_TYPE_AUTO;  // an SdCardType; takes effect at reset
  uint8_t activity = 0;         // SD_ACTIVITY_* bits
};

// Opens the image for reading and writing (for reading alone when writing is not allowed);
// 0 when it cannot be opened, and the slot is then empty. The card is not reset.
int sd_open(SdSlot& slot, const char* path);
void sd_close(SdSlot& slot);
// The card as it powers up: its generation by the slot's type and the image's size, its
// CSD describing the image.
void sd_reset(SdSlot& slot);
// A byte from the host.
void sd_write(SdSlot& slot, uint8_t value);
// The next byte to the host.
uint8_t sd_read(SdSlot& slot);

// The capacity a CSD of this card reports, in bytes.
uint64_t sd_csd_capacity(const SdCard& card);
// CRC7 (x^7 + x^3 + 1) of `size` bytes, as commands, the CID and the CSD carry it (shifted
// left over the end bit).
uint8_t sd_crc7(const uint8_t* bytes, size_t size);
