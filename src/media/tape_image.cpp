/*
 * Turns what the loaders parse into a stream of pulses, stored as 16-bit indices into a table of
 * distinct lengths. A load begins with tape_begin_image, adds each block record ahead of its
 * pulses, because a block's start is the stream size at that moment, and ends with
 * tape_finish_image, which works out durations and marks the image loaded. The lookup map, the
 * last-answer cache and the flags describe the same table and stream, so tape_clear resets them
 * together.
 */
#include "media/tape_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "host/console.h"

TapeState tape;
uint8_t tape_image_loaded;

const TapeDataTiming TAPE_ROM_TIMING = {2168, 8064, 667, 735, 855, 1710, 8, 1000};

namespace {
constexpr size_t STREAM_STEP = 16384;  // the stream's capacity is a multiple of this

// Exact lengths to table indices, including the nearest-entry answers once the table is full.
std::unordered_map<int32_t, uint16_t> pulse_index;
bool table_full_reported;
bool stream_full;

// Pilot tones and bit pairs repeat a length: the last answer is kept.
int32_t last_length;
uint16_t last_index;
bool last_valid;

uint16_t find_pulse(int32_t length) {
  if (last_valid && length == last_length) return last_index;
  auto it = pulse_index.find(length);
  if (it != pulse_index.end()) {
    last_length = length, last_index = it->second, last_valid = true;
    return it->second;
  }
  unsigned index;
  if (tape.pulse_count < TAPE_MAX_PULSES) {
    index = tape.pulse_count++;
    tape.pulse_table[index] = length;
  } else {
    if (!table_full_reported) con_error("pulse table full");
    table_full_reported = true;
    index = 0;
    int64_t best = INT64_MAX;
    for (unsigned i = 0; i < TAPE_MAX_PULSES; i++) {
      // 64 bits are needed: entry -1 against length INT32_MAX differs by -2^31, whose negation
      // does not fit 32 bits. On a tie the lower index wins.
      int64_t d = int64_t(tape.pulse_table[i]) - length;
      if (d < 0) d = -d;
      if (d < best) best = d, index = i;
    }
  }
  pulse_index.emplace(length, uint16_t(index));
  last_length = length, last_index = uint16_t(index), last_valid = true;
  return uint16_t(index);
}
}  // namespace

void tape_clear() {
  tape.pulse_count = 0;
  tape.stream.clear();
  tape.stream.shrink_to_fit();
  tape.blocks.clear();
  tape.blocks.shrink_to_fit();
  pulse_index.clear();
  last_valid = false;
  table_full_reported = false;
  stream_full = false;
  tape_image_loaded = 0;
  tape_rewind();
  // Must come after tape_image_loaded is zeroed: the hooks are chosen by that flag, and here both
  // become null.
  tape_update_hooks();
}

void tape_begin_image() { tape_clear(); }

void tape_add_pulse(int32_t length) {
  std::vector<uint16_t>& s = tape.stream;
  // Further pulses are dropped, not reported here; the flag stays set until tape_clear so a loader
  // can ask through tape_stream_full.
  if (s.size() >= TAPE_MAX_STREAM) {
    stream_full = true;
    return;
  }
  // Growing only when full keeps push_back from choosing its own capacity. From empty this
  // reserves 16384 entries; full at 16384, it goes to (32768 / 16384 + 1) * 16384 = 49152.
  if (s.size() == s.capacity())
    s.reserve(std::min<size_t>((s.size() * 2 / STREAM_STEP + 1) * STREAM_STEP, TAPE_MAX_STREAM));
  s.push_back(find_pulse(length));
}

bool tape_stream_full() { return stream_full; }

// Only ever shortens. The pulse table keeps its entries, so the remaining indices stay valid.
void tape_cut(size_t stream_size, size_t block_count) {
  if (stream_size < tape.stream.size()) tape.stream.resize(stream_size);
  if (block_count < tape.blocks.size()) tape.blocks.resize(block_count);
}

void tape_add_block(const std::string& description, TapeBlockKind kind) {
  TapeBlock block{};
  snprintf(block.description, sizeof block.description, "%s", description.c_str());
  block.start = uint32_t(tape.stream.size());
  block.kind = kind;
  tape.blocks.push_back(block);
}

void tape_add_pulse_group() {
  // Pulses before any record would be unreachable (start begins at a block), so an
  // empty list gets the group record too.
  if (!tape.blocks.empty() && tape.blocks.back().kind != TAPE_BLOCK_DATA) return;
  tape_add_block("set of pulses", TAPE_BLOCK_PULSES);
}

void tape_encode_data(const uint8_t* data, size_t n, const TapeDataTiming& timing) {
  if (timing.pilot_count) {
    for (uint32_t i = 0; i < timing.pilot_count; i++) tape_add_pulse(int32_t(timing.pilot));
    tape_add_pulse(int32_t(timing.sync1));
    tape_add_pulse(int32_t(timing.sync2));
  }
  for (size_t i = 0; i < n; i++) {
    // Only the last byte may be partial; its used bits are the high ones, since bits go out from
    // bit 7 down.
    unsigned bits = i + 1 == n ? timing.last_bits : 8;
    if (bits > 8) bits = 8;
    for (unsigned b = 0; b < bits; b++) {
      // The shift binds before the mask: 0xA0 gives one, zero, one, then zeros, each as two equal
      // pulses.
      int32_t len = int32_t(data[i] << b & 0x80 ? timing.one : timing.zero);
      tape_add_pulse(len);
      tape_add_pulse(len);
    }
  }
  if (timing.pause_ms) tape_add_pulse(int32_t(timing.pause_ms * TAPE_T_PER_MS));
}

void tape_encode_rom_block(const uint8_t* data, size_t n, uint32_t pause_ms) {
  TapeDataTiming timing = TAPE_ROM_TIMING;
  timing.pilot_count = n && data[0] < 4 ? 8064 : 3220;
  timing.pause_ms = pause_ms;
  tape_encode_data(data, n, timing);
}

std::string tape_standard_description(const uint8_t* data, size_t n) {
  // The parity byte is included, so an intact block XORs to 0.
  uint8_t crc = 0;
  for (size_t i = 0; i < n; i++) crc ^= data[i];
  char text[TAPE_DESC_CHARS];
  if (n == 19 && data[0] == 0 && (data[1] == 0 || data[1] == 3)) {
    char name[11];
    for (int i = 0; i < 10; i++) {
      uint8_t c = data[2 + i];
      name[i] = c >= 32 && c < 128 ? char(c) : '?';
    }
    int len = 10;
    while (len > 1 && name[len - 1] == ' ') len--;
    name[len] = 0;
    // Bytes 14-15 come first (a program's start line or a code block's address), then the length
    // from bytes 12-13.
    snprintf(text, sizeof text, "%s: \"%s\" %u,%u", data[1] ? "Bytes" : "Program", name,
             rd16(data + 14), rd16(data + 12));
  } else if (n == 0) {
    snprintf(text, sizeof text, "empty block");
  } else {
    // The flag and parity bytes are not counted: 19 stored bytes show as 17.
    int count = n >= 2 ? int(n - 2) : 0;
    if (data[0] == 0xFF) snprintf(text, sizeof text, "data block, %d bytes", count);
    else snprintf(text, sizeof text, "#%02X block, %d bytes", data[0], count);
  }
  std::string out = text;
  out += crc ? ", crc bad" : ", crc ok";
  return out;
}

void tape_finish_image(bool closing_pulse) {
  for (TapeBlock& block : tape.blocks) {
    char* d = block.description;
    size_t len = strlen(d);
    if (d[0] == '*' && d[1] == ' ') {
      snprintf(d + len, sizeof block.description - len, " [UNSUPPORTED]");
    } else if (d[0] == '-') {
      memset(d + len, '-', TAPE_DESC_CHARS - 1 - len);
      d[TAPE_DESC_CHARS - 1] = 0;
    }
  }
  // Runs before the durations are summed, so the last block includes this pulse. A final stop
  // marker (-1) also counts as short.
  if (closing_pulse && !tape.stream.empty() && tape.pulse_table[tape.stream.back()] < 350000)
    tape_add_pulse(350000);
  for (size_t i = 0; i < tape.blocks.size(); i++) {
    uint32_t end = i + 1 < tape.blocks.size() ? tape.blocks[i + 1].start : uint32_t(tape.stream.size());
    tape.blocks[i].duration = tape_pulse_time(tape.blocks[i].start, end);
  }
  tape_image_loaded = !tape.stream.empty();
  tape_update_hooks();
}

uint64_t tape_pulse_time(uint32_t from, uint32_t to) {
  if (to > tape.stream.size()) to = uint32_t(tape.stream.size());
  uint64_t sum = 0;
  for (uint32_t i = from; i < to; i++) {
    int32_t len = tape.pulse_table[tape.stream[i]];
    if (len > 0) sum += uint32_t(len);
  }
  return sum;
}
