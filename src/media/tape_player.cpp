/*
 * Plays the loaded pulse stream against an absolute clock: tape_advance turns pulses that are due
 * into level flips, and the other calls move the place in the stream. All of them share the global
 * `tape`. While stopped, `current_block` holds the place; while playing, `position` does.
 * tape_start therefore derives the position from the block, and tape_stop derives the block from
 * the position.
 */
#include <algorithm>

#include "core/state.h"
#include "media/tape.h"

void (*tape_sound_edge)(uint64_t time, uint8_t level);
void (*tape_status)(const char* text, int frames);

namespace {
constexpr int STATUS_FRAMES = 40;

// The last block whose start is at or before `position`.
unsigned block_at(uint32_t position) {
  // Needs block starts in ascending order. With starts 0, 100 and 250, position 100 finds the
  // block at 250, and the one before it, index 1, is the answer.
  auto it = std::upper_bound(tape.blocks.begin(), tape.blocks.end(), position,
                             [](uint32_t pos, const TapeBlock& b) { return pos < b.start; });
  return it == tape.blocks.begin() ? 0 : unsigned(it - tape.blocks.begin() - 1);
}

void show(const char* text) {
  if (tape_status) tape_status(text, STATUS_FRAMES);
}
}  // namespace

void tape_rewind() {
  tape.current_block = 0;
  tape.playing = false;
  tape.position = 0;
  tape.level = 0xFF;
  tape.edge_time = TAPE_NEVER;
}

// The player's place in the loaded image; machine reset rewinds it. A state taken with
// another image (of another length) does not fit.
static void save_tape(StateBytes& out) {
  state_put(out, uint64_t(tape.stream.size()));
  state_put(out, tape.playing);
  state_put(out, tape.position);
  state_put(out, tape.current_block);
  state_put(out, tape.edge_time);
  state_put(out, tape.level);
}

static int restore_tape(const uint8_t* data, size_t size) {
  StateReader in{data, size};
  uint64_t length = 0;
  // The length is compared before the player's fields are read, so a state from an image of
  // another length leaves them untouched. Fields must be read in save_tape's order, with no bytes
  // left over.
  return in.get(length) && length == tape.stream.size() && in.get(tape.playing) && in.get(tape.position) &&
         in.get(tape.current_block) && in.get(tape.edge_time) && in.get(tape.level) && !in.left;
}

static StateRegistration tape_state(
    {.name = "tape", .reset = tape_rewind, .save = save_tape, .restore = restore_tape});

void tape_start(uint64_t now) {
  if (!tape_image_loaded) return;
  show("tape started");
  tape.playing = true;
  tape.position = tape.current_block < tape.blocks.size() ? tape.blocks[tape.current_block].start : 0;
  tape.edge_time = now;
  // The first flip in tape_advance turns this into 0, so playing opens with a low pulse, due at
  // once because `edge_time` is `now`.
  tape.level = 0xFF;
}

void tape_stop() {
  if (!tape.playing) return;
  if (tape.position >= tape.stream.size()) {
    show("end of tape");
    tape.current_block = 0;
  } else {
    show("tape stopped");
    tape.current_block = block_at(tape.position);
  }
  tape.playing = false;
  tape.edge_time = TAPE_NEVER;
}

void tape_start_stop(uint64_t now) {
  if (tape.playing) tape_stop();
  else tape_start(now);
}

void tape_select_block(unsigned index) {
  // A choice made while playing does not move the tape, and tape_stop overwrites it.
  if (index < tape.blocks.size()) tape.current_block = index;
}

uint8_t tape_advance(uint64_t now) {
  // Flips before it compares times, so `now` must have reached `edge_time`. With an edge at 1000,
  // a pulse of 855 and `now` 1500, it flips once and leaves the next edge at 1855.
  while (tape.playing) {
    tape.level ^= 0xFF;
    if (tape_sound_edge) tape_sound_edge(tape.edge_time, tape.level);
    int32_t len = tape.position < tape.stream.size() ? tape.pulse_table[tape.stream[tape.position]]
                                                     : TAPE_STOP_MARKER;
    if (len < 0) {
      if (tape.position < tape.stream.size()) tape.position++;  // restart after the marker
      tape_stop();
      tape.level = 0xFF;
      break;
    }
    tape.position++;
    tape.edge_time += uint32_t(len);
    if (tape.edge_time >= now) break;
  }
  return tape.level;
}

TapeProgress tape_progress() {
  TapeProgress p{};
  p.block = tape.playing ? block_at(tape.position) : tape.current_block;
  p.duration = p.block < tape.blocks.size() ? tape.blocks[p.block].duration : 0;
  p.position = tape.position;
  p.playing = tape.playing;
  return p;
}
