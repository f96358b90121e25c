// Building a tape image: the pulse table, the stream and the block list, shared by the
// TAP, TZX and CSW readers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/byte_order.h"
#include "media/tape.h"

// Starts a new image: empties everything, stopped and rewound.
void tape_begin_image();
// Appends one pulse of `length` t-states (or TAPE_STOP_MARKER); beyond TAPE_MAX_STREAM the
// pulse is dropped and tape_stream_full() becomes true.
void tape_add_pulse(int32_t length);
bool tape_stream_full();
// Ends the image at an earlier point: the stream and the block list go back to these sizes.
void tape_cut(size_t stream_size, size_t block_count);
// Appends a described block at the current stream end.
void tape_add_block(const std::string& description, TapeBlockKind kind = TAPE_BLOCK_DATA);
// A pure tone, pulse sequence or pure data begins: adds the "set of pulses" group record
// unless the previous record is already such a group or a text record.
void tape_add_pulse_group();

// The pulses of a data block. pilot_count 0 means no pilot and no sync (pure data).
struct TapeDataTiming {
  uint32_t pilot, pilot_count, sync1, sync2, zero, one;
  uint32_t last_bits;  // used bits of the last byte, 1-8
  uint32_t pause_ms;
};
extern const TapeDataTiming TAPE_ROM_TIMING;  // the ROM saver's pulses, pilot by flag byte
void tape_encode_data(const uint8_t* data, size_t n, const TapeDataTiming& timing);
// The ROM saver's block: pilot 8064 pulses for a flag below 4 (header), 3220 otherwise.
void tape_encode_rom_block(const uint8_t* data, size_t n, uint32_t pause_ms);

// "Bytes: "SCREEN$" 16384,6912, crc ok" and friends, for TAP and standard/turbo TZX blocks.
std::string tape_standard_description(const uint8_t* data, size_t n);

// After all blocks: marks unsupported blocks, pads separators, appends the closing pulse
// when `closing_pulse` is set, computes durations and sets tape_image_loaded.
void tape_finish_image(bool closing_pulse);
