// The tape player: one pulse stream built from a TAP, TZX or CSW image, played
// against the absolute t-state clock, with the described blocks for the browser.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// All pulse lengths are t-states of a 3.5 MHz clock.
constexpr uint32_t TAPE_T_PER_MS = 3500;
constexpr unsigned TAPE_MAX_PULSES = 512;   // distinct pulse lengths of one image
constexpr int32_t TAPE_STOP_MARKER = -1;    // a pulse table value: the tape stops here
constexpr unsigned TAPE_DESC_CHARS = 280;   // description text with its terminator
constexpr uint64_t TAPE_NEVER = UINT64_MAX; // next edge time while stopped
// Pulses of one image: hours of tape, far beyond what a 2 MiB file holds without repeats; a
// loop or a compressed file that would expand past it ends the tape there.
constexpr uint32_t TAPE_MAX_STREAM = 1u << 26;

enum TapeBlockKind : uint8_t {
  TAPE_BLOCK_DATA = 0,    // any described block
  TAPE_BLOCK_PULSES = 1,  // the "set of pulses" group of pure tones, sequences and pure data
  TAPE_BLOCK_TEXT = 2,    // group start or text description: later pulse blocks belong to it
};

struct TapeBlock {
  char description[TAPE_DESC_CHARS];
  uint32_t start;     // stream position of the block's first pulse
  uint64_t duration;  // t-states up to the next block's start (or the stream end)
  uint8_t kind;       // TapeBlockKind
};

struct TapeState {
  // The image: pulse lengths by index, the stream of indices, the described blocks.
  int32_t pulse_table[TAPE_MAX_PULSES];
  unsigned pulse_count;
  std::vector<uint16_t> stream;  // indices into pulse_table (512 entries do not fit a byte)
  std::vector<TapeBlock> blocks;
  // The player.
  bool playing;            // position is valid
  uint32_t position;       // index of the next pulse to take while playing
  unsigned current_block;  // block that the next start begins with
  uint64_t edge_time;      // absolute t-state of the next edge; TAPE_NEVER while stopped
  uint8_t level;           // 0 or 0xFF
};

extern TapeState tape;

// Nonzero while an image with pulses is loaded.
extern uint8_t tape_image_loaded;

// Called at every signal edge with its absolute t-state and the level from then on (0 or
// 0xFF); the sound side turns it into MicInVol or 0 and drops edges before its frame start
// and while sound is off. Null: the tape is not heard.
extern void (*tape_sound_edge)(uint64_t time, uint8_t level);

// The status line of the emulation window (set_status); null: not shown.
extern void (*tape_status)(const char* text, int frames);

// Loaders: each empties the tape first (stopped, rewound), then builds the stream and the
// block list from the file bytes. 1 when the whole file was understood; 0 otherwise (the
// blocks parsed before the fault stay loaded). load_csw may inflate into its own area.
int load_tap(const uint8_t* data, size_t size);
int load_tzx(const uint8_t* data, size_t size);
int load_csw(const uint8_t* data, size_t size);

// Empties the stream and the block list (start-up, before a load, at exit).
void tape_clear();
// The absolute t-state now: machine.t_total + cpu.t.
uint64_t tape_now();
// Plays from the current block's start, the first edge at `now`; needs a loaded image.
void tape_start(uint64_t now);
void tape_stop();
void tape_start_stop(uint64_t now);  // "main.starttape"
// Called by every machine reset: back to block 0, stopped, level high; no status text.
void tape_rewind();
// Browser selection; takes effect at the next start.
void tape_select_block(unsigned index);

// Walks the stream up to `now` (emitting the edges to the sound side) and returns the level.
uint8_t tape_advance(uint64_t now);
// The level (0 or 0xFF) at absolute t-state `now`; one comparison between edges.
inline uint8_t tape_level_at(uint64_t now) {
  return now <= tape.edge_time ? tape.level : tape_advance(now);
}

// The loading indicator: the current block, its duration and the stream position.
struct TapeProgress {
  unsigned block;
  uint64_t duration;
  uint32_t position;
  bool playing;
};
TapeProgress tape_progress();
// Sum of the pulse lengths in [from, to) of the stream (stop markers count 0).
uint64_t tape_pulse_time(uint32_t from, uint32_t to);

// Processor hooks: installed in main_z80_hooks while an image is loaded (the loaders and
// tape_clear keep them current). The step runs the trap at 0x056B with "TapeTraps" on, and, while sound is
// off, the loop accelerator and the signal up to cpu.t.
void tape_update_hooks();
// The ROM loader trap: with pc at 0x056B and the tape playing, loads the block at once.
void tape_trap();
// Skips iterations of a known edge-waiting or delay loop at pc; 1 when it did.
int tape_accelerate();
// The port map's "TapeAutoStart" action: start if loaded and stopped.
void tape_autostart();
// Connects the tape to the port map, the sound frame end, the tape renderer and the status line.
void tape_attach_devices();
