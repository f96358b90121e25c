// TZX: a signature, a version and a chain of blocks, each an ID byte and its body.
#include <cstdio>
#include <cstring>

#include "host/console.h"
#include "media/tape_image.h"
#include "media/tape_tzx_info.h"

namespace {
constexpr size_t TZX_HEADER = 10;
constexpr size_t PAST_END = SIZE_MAX;      // body_size: the block runs past the end of the file
constexpr size_t UNKNOWN_ID = SIZE_MAX - 1; // body_size: an ID without a length (before 1.10)

struct TzxParser {
  const uint8_t* data;
  size_t size;
  bool new_format;       // version 1.10 or later: unknown blocks carry a 32-bit length
  uint32_t loop_start = 0;   // stream length at the loop start
  size_t loop_blocks = 0;    // block records at the loop start
  uint32_t loop_count = 0;

  // Body size of the block whose body starts at `body`, or PAST_END or UNKNOWN_ID.
  size_t body_size(uint8_t id, size_t body) const {
    // `body` may equal `size` when the ID is the file's last byte; then nothing is left, and only
    // blocks with empty bodies fit.
    size_t left = size - body;
    auto need = [&](size_t n) { return n <= left ? n : PAST_END; };
    // `fixed` bytes, then a part whose length those bytes give
    auto with = [&](size_t fixed, auto var) -> size_t { return fixed > left ? PAST_END : need(fixed + var()); };
    const uint8_t* p = data + body;
    switch (id) {
      // Each lambda reads its length field only after `with` has found the fixed bytes inside the
      // file. For ID 0x10 with a length of 19, the body is 4 + 19 = 23 bytes.
      case 0x10: return with(4, [&] { return rd16(p + 2); });
      case 0x11: return with(18, [&] { return size_t(rd24(p + 15)); });
      case 0x12: return need(4);
      case 0x13: return with(1, [&] { return 2 * size_t(p[0]); });
      case 0x14: return with(10, [&] { return size_t(rd24(p + 7)); });
      case 0x15: return with(8, [&] { return size_t(rd24(p + 5)); });
      case 0x20: case 0x23: case 0x24: return need(2);
      case 0x21: case 0x30: return with(1, [&] { return size_t(p[0]); });
      case 0x22: case 0x25: case 0x27: return 0;
      case 0x26: return with(2, [&] { return 2 * size_t(rd16(p)); });
      case 0x28: case 0x32: return with(2, [&] { return size_t(rd16(p)); });
      case 0x2A: return with(4, [&] { return size_t(rd32(p)); });
      case 0x31: return with(2, [&] { return size_t(p[1]); });
      case 0x33: return with(1, [&] { return 3 * size_t(p[0]); });
      case 0x34: return need(8);
      case 0x35: return with(20, [&] { return size_t(rd32(p + 16)); });
      case 0x40: return with(4, [&] { return size_t(rd24(p + 1)); });
      case 0x5A: return need(9);  // "glue" between concatenated files
      default:
        // Without a length there is no way to find the next block, so the chain cannot go on.
        if (!new_format) return UNKNOWN_ID;
        return with(4, [&] { return size_t(rd32(p)); });
    }
  }

  // Adds the block's records and pulses; returns why the tape must end before it, or null.
  const char* block(uint8_t id, const uint8_t* p, size_t n);
  void direct_recording(const uint8_t* p, size_t n);
};

std::string text(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// Joins runs of equal sample bits, highest bit first, into pulses. The sample that shows a change
// is counted into the pulse it ends: with 79 t-states a sample, bits 0 0 1 1 0 give pulses of 237
// and 158.
void TzxParser::direct_recording(const uint8_t* p, size_t n) {
  uint32_t sample = rd16(p);
  uint32_t pause = rd16(p + 2);
  // Values above 8 count as 8; with 0 the last byte adds no samples.
  unsigned last_bits = p[4] > 8 ? 8 : p[4];
  // Cannot underflow, because body_size has already required the 8 fixed bytes.
  size_t count = n - 8;
  const uint8_t* s = p + 8;
  tape_add_block("direct recording");
  uint8_t level = 0;
  uint64_t pulse = 0;
  for (size_t i = 0; i < count; i++) {
    unsigned bits = i + 1 == count ? last_bits : 8;
    for (unsigned b = 0; b < bits; b++) {
      uint8_t bit = s[i] << b & 0x80 ? 1 : 0;
      pulse += sample;
      if (bit != level) {
        // The sum is capped because a value past INT32_MAX would turn negative, and the player
        // takes a negative length as the stop marker.
        tape_add_pulse(int32_t(std::min<uint64_t>(pulse, INT32_MAX)));
        level = bit;
        pulse = 0;
      }
    }
  }
  // The last run has no level change to end it, so its pulse is added here.
  if (count) tape_add_pulse(int32_t(std::min<uint64_t>(pulse, INT32_MAX)));
  if (pause) tape_add_pulse(int32_t(pause * TAPE_T_PER_MS));
}

// `n` must be the size body_size gave for this ID: the fixed fields are read without further
// checks. Running out of stream space is not reported here, except for loops; load_tzx tests for
// it after the call.
const char* TzxParser::block(uint8_t id, const uint8_t* p, size_t n) {
  char line[TAPE_DESC_CHARS];
  switch (id) {
    case 0x10:
      tape_add_block(tape_standard_description(p + 4, n - 4));
      tape_encode_rom_block(p + 4, n - 4, rd16(p));
      break;
    case 0x11: {
      // The body keeps the pilot count at offset 10, after the bit lengths, while the struct wants
      // it second.
      TapeDataTiming t{rd16(p), rd16(p + 10), rd16(p + 2), rd16(p + 4), rd16(p + 6), rd16(p + 8),
                       p[12], rd16(p + 13)};
      tape_add_block(tape_standard_description(p + 18, n - 18));
      if (t.pilot_count == 0) {  // no pilot, but the sync pulses stay
        // tape_encode_data leaves out the sync pulses along with the pilot when the count is 0, so
        // they are added by hand.
        tape_add_pulse(int32_t(t.sync1));
        tape_add_pulse(int32_t(t.sync2));
      }
      tape_encode_data(p + 18, n - 18, t);
      break;
    }
    case 0x12: {
      tape_add_pulse_group();
      uint32_t len = rd16(p), count = rd16(p + 2);
      for (uint32_t i = 0; i < count; i++) tape_add_pulse(int32_t(len));
      break;
    }
    case 0x13:
      tape_add_pulse_group();
      for (unsigned i = 0; i < p[0]; i++) tape_add_pulse(int32_t(rd16(p + 1 + 2 * i)));
      break;
    case 0x14: {
      tape_add_pulse_group();
      TapeDataTiming t{0, 0, 0, 0, rd16(p), rd16(p + 2), p[4], rd16(p + 5)};
      tape_encode_data(p + 10, n - 10, t);
      break;
    }
    case 0x15:
      direct_recording(p, n);
      break;
    case 0x20: {
      uint32_t pause = rd16(p);
      // A pause of 0 means stop, not a pulse without length: 1 ms of signal, then the marker that
      // makes the player stop.
      if (pause) {
        snprintf(line, sizeof line, "pause %u ms", pause);
        tape_add_block(line);
        tape_add_pulse(int32_t(pause * TAPE_T_PER_MS));
      } else {
        tape_add_block("stop the tape");
        tape_add_pulse(int32_t(TAPE_T_PER_MS));
        tape_add_pulse(TAPE_STOP_MARKER);
      }
      break;
    }
    case 0x21: tape_add_block(text(p + 1, p[0]), TAPE_BLOCK_TEXT); break;
    case 0x22: break;
    // The jump is only listed; parsing goes on with the next block in the file.
    case 0x23: tape_add_block("* jump"); break;
    case 0x24:
      // There is one set of loop fields, so a second loop start replaces the first. A count of 0
      // leaves the body played once.
      loop_count = rd16(p);
      loop_start = uint32_t(tape.stream.size());
      loop_blocks = tape.blocks.size();
      break;
    case 0x25:
      if (loop_count) {
        // Fixed before copying, so that the copies are not copied again.
        uint32_t end = uint32_t(tape.stream.size());
        // Worked out in 64 bits, as the product can exceed 32. Start 100, end 150 and count 3 need
        // 50 * 3 + 100 = 250 entries. If that is too many, the first pass and its block records
        // are removed too.
        if (uint64_t(end - loop_start) * loop_count + loop_start > TAPE_MAX_STREAM) {
          tape_cut(loop_start, loop_blocks);
          return "repeats its loop past what a tape holds";
        }
        // Starts at 1 because the first pass is already in the stream.
        for (uint32_t r = 1; r < loop_count; r++)
          for (uint32_t i = loop_start; i < end; i++) tape_add_pulse(tape.pulse_table[tape.stream[i]]);
        // A further loop end without a new start then does nothing.
        loop_count = 0;
      }
      break;
    case 0x26: tape_add_block("* call"); break;
    case 0x27: tape_add_block("* return"); break;
    case 0x28: tape_add_block(tzx_select_text(p + 2, n - 2)); break;
    case 0x2A: tape_add_block("* stop if 48K"); break;
    case 0x30: tape_add_block(text(p + 1, p[0]), TAPE_BLOCK_TEXT); break;
    case 0x31: tzx_message_records(p + 2, p[1]); break;
    case 0x32: tzx_archive_records(p + 2, n - 2); break;
    case 0x33: tzx_hardware_records(p + 1, p[0]); break;
    case 0x34: tape_add_block("* emulation info"); break;
    case 0x35: tzx_custom_records(p, n); break;
    case 0x40: tape_add_block("* snapshot"); break;
    case 0x5A: break;
    default:
      snprintf(line, sizeof line, "* unknown id: 0x%X", id);
      tape_add_block(line);
      break;
  }
  return nullptr;
}
}  // namespace

// Walks the chain by asking body_size for the extent of a block and only then letting block() read
// it. A wrong signature returns 0 with the image already emptied. A later fault also returns 0,
// but the blocks before it are finished and playable.
int load_tzx(const uint8_t* data, size_t size) {
  tape_begin_image();
  if (size < TZX_HEADER || memcmp(data, "ZXTape!\x1A", 8)) return 0;
  // Bytes 1, 10 and 2, 0 count as the new format; 1, 9 does not.
  TzxParser parser{data, size, data[8] > 1 || (data[8] == 1 && data[9] >= 10)};
  size_t pos = TZX_HEADER;
  // A broken block ends the tape there; the blocks before it stay loaded.
  const char* fault = nullptr;
  unsigned index = 0;
  while (pos < size) {
    index++;
    uint8_t id = data[pos];
    size_t n = parser.body_size(id, pos + 1);
    if (n == PAST_END || n == UNKNOWN_ID) {
      fault = n == PAST_END ? "runs past the end of the file" : "has an ID unknown to this version";
      break;
    }
    // Marks from before the block allow it to be removed whole if its pulses do not fit.
    size_t stream_mark = tape.stream.size(), blocks_mark = tape.blocks.size();
    fault = parser.block(id, data + pos + 1, n);
    if (!fault && tape_stream_full()) {
      tape_cut(stream_mark, blocks_mark);
      fault = "makes more pulses than a tape holds";
    }
    // Leaves before `pos` moves on, so the message below still finds the broken block's ID at
    // data[pos].
    if (fault) break;
    pos += 1 + n;
  }
  if (fault)
    con_error("TZX: block %u (ID 0x%02X at offset %zu) %s; the tape ends there", index, data[pos],
              pos, fault);
  tape_finish_image(true);
  return !fault;
}
