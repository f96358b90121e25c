// Speed-ups for the processor core: the ROM loader trap, the loop accelerator, autostart.
#include "config/config.h"
#include "config/status.h"
#include "core/devices.h"
#include "core/machine.h"
#include "core/z80.h"
#include "media/tape.h"
#include "sound/sound.h"

namespace {
constexpr uint32_t ROM_LD_BREAK = 0x056B;  // the ROM loader, just before it waits for the pilot
constexpr uint32_t ROM_LD_OK = 0x05DF;     // end of LD-BYTES: carry from H = 0
constexpr uint32_t ROM_LD_FAIL = 0x05E2;   // the loader's RET without carry
constexpr int32_t SYNC_MAX = 770;          // longest pulse taken as sync, not pilot
constexpr int32_t ONE_MIN = 1241;          // shortest pulse of a 1 bit

// Takes the next pulse without playing it; false at the stream end or a stop marker.
bool take_pulse(int32_t& len) {
  if (tape.position >= tape.stream.size()) return false;
  len = tape.pulse_table[tape.stream[tape.position]];
  if (len < 0) {
    tape.position++;
    return false;
  }
  tape.position++;
  tape.level ^= 0xFF;
  return true;
}

bool take_byte(uint8_t& byte) {
  byte = 0;
  for (int i = 0; i < 8; i++) {
    int32_t first, second;
    if (!take_pulse(first) || !take_pulse(second)) return false;
    byte = uint8_t(byte << 1 | (first >= ONE_MIN));
  }
  return true;
}

uint8_t reg_a() { return uint8_t(cpu.af >> 8); }
void set_a(uint8_t v) { cpu.af = (cpu.af & 0xFF) | v << 8; }
uint8_t reg_b() { return uint8_t(cpu.bc >> 8); }
void set_b(uint8_t v) { cpu.bc = (cpu.bc & 0xFF) | v << 8; }

// One row of the accelerator table: -1 matches any byte.
struct LoopPattern {
  int16_t bytes[16];
  uint8_t length;
  uint8_t kind;      // LOOP_* below
  uint8_t tstates;   // per iteration
  uint8_t level_bit; // stop when this bit of the level differs from the same bit of C
};
enum : uint8_t { LOOP_DEC_A, LOOP_DJNZ, LOOP_JP_A, LOOP_INC_B, LOOP_DEC_B };

const LoopPattern LOOPS[] = {
    {{0x3D, 0x20, 0xFD, 0xA7}, 4, LOOP_DEC_A, 16, 0},
    {{0x10, 0xFE}, 2, LOOP_DJNZ, 13, 0},
    {{0x3D, 0xC2, -1, -1}, 4, LOOP_JP_A, 14, 0},
    {{0x04, 0xC8, 0x3E, -1, 0xDB, 0xFE, 0x1F, 0xD0, 0xA9, 0xE6, 0x20, 0x28, 0xF3}, 13, LOOP_INC_B, 59, 0x20},
    {{0x04, 0xC8, 0x3E, -1, 0xDB, 0xFE, 0xCB, 0x1F, 0xA9, 0xE6, 0x20, 0x28, 0xF3}, 13, LOOP_INC_B, 58, 0x20},
    {{0x04, 0xC8, 0x3E, -1, 0xDB, 0xFE, 0x1F, 0x00, 0xA9, 0xE6, 0x20, 0x28, 0xF3}, 13, LOOP_INC_B, 58, 0x20},
    {{0x04, 0xC8, 0x3E, -1, 0xDB, 0xFE, 0xA9, 0xE6, 0x40, 0xD8, 0x00, 0x28, 0xF3}, 13, LOOP_INC_B, 59, 0x40},
    {{0x04, 0xC8, 0x3E, -1, 0xDB, 0xFE, 0x1F, 0xA9, 0xE6, 0x20, 0x28, 0xF4}, 12, LOOP_INC_B, 54, 0x20},
    {{0x04, 0x20, 0x03, -1, -1, -1, 0xDB, -1, 0x1F, 0xC8, 0xA9, 0xE6, 0x20, 0x28, 0xF1}, 15, LOOP_INC_B, 59, 0x20},
    {{0x3E, -1, 0xDB, 0xFE, 0xA9, 0xE6, 0x40, 0x20, -1, 0x05, 0x20, 0xF4}, 12, LOOP_DEC_B, 52, 0x40},
};

bool matches(const LoopPattern& row) {
  for (unsigned i = 0; i < row.length; i++) {
    if (row.bytes[i] >= 0 && *cpu.direct_mem(cpu.pc + i) != row.bytes[i]) return false;
  }
  if (row.kind == LOOP_JP_A) {
    uint32_t target = *cpu.direct_mem(cpu.pc + 2) | *cpu.direct_mem(cpu.pc + 3) << 8;
    return target == (cpu.pc & 0xFFFF);
  }
  return true;
}

void skip_edge_wait(const LoopPattern& row) {
  bool up = row.kind == LOOP_INC_B;
  uint8_t limit = up ? 0xFF : 1;
  uint8_t c = uint8_t(cpu.bc);
  while (reg_b() != limit) {
    uint8_t level = tape_level_at(tape_now());
    if ((level ^ c) & row.level_bit) break;
    cpu.t += row.tstates;
    set_b(uint8_t(reg_b() + (up ? 1 : -1)));
  }
}
}  // namespace

void tape_trap() {
  if (!tape.playing || (cpu.pc & 0xFFFF) != ROM_LD_BREAK) return;
  int32_t len;
  do {
    if (!take_pulse(len)) {
      tape_stop();
      return;
    }
  } while (len > SYNC_MAX);
  uint8_t flag = 0, byte = 0;
  bool ok = take_pulse(len) && take_byte(flag);  // the flag is not compared, as documented
  while (ok && (cpu.de & 0xFFFF)) {
    ok = take_byte(byte);
    if (!ok) break;
    cpu.mem_if->write(cpu.ix & 0xFFFF, byte);
    cpu.ix = (cpu.ix + 1) & 0xFFFF;
    cpu.de = (cpu.de - 1) & 0xFFFF;
  }
  if (ok) ok = take_byte(byte);  // the parity byte, not checked
  if (!ok) {
    tape_stop();
    cpu.pc = ROM_LD_FAIL;
    return;
  }
  cpu.hl = byte;  // L = the parity byte; H = 0 makes the ROM's parity test pass
  cpu.af |= 0x01;  // carry: loaded
  cpu.bc = 0xB001;
  cpu.pc = ROM_LD_OK;
  tape.edge_time = tape_now();  // the rest of the tape plays on from here
}

int tape_accelerate() {
  for (const LoopPattern& row : LOOPS) {
    if (!matches(row)) continue;
    switch (row.kind) {
      case LOOP_DEC_A:
      case LOOP_JP_A:
        cpu.t += row.tstates * uint32_t(uint8_t(reg_a() - 1));
        set_a(1);
        break;
      case LOOP_DJNZ:
        cpu.t += row.tstates * uint32_t(uint8_t(reg_b() - 1));
        set_b(1);
        break;
      default:
        skip_edge_wait(row);
        break;
    }
    return 1;
  }
  return 0;
}

// While sound is off nothing else advances the signal: skip known loops, then play to cpu.t.
static void advance_without_sound() {
  if (tape.playing) tape_accelerate();
  tape_level_at(tape_now());
}

void tape_update_hooks() {
  main_z80_hooks.tape_trap = tape_image_loaded ? tape_trap : nullptr;
  main_z80_hooks.tape_advance = tape_image_loaded ? advance_without_sound : nullptr;
}

uint64_t tape_now() { return machine.t_total + cpu.t; }

void tape_autostart() {
  if (tape_image_loaded && !tape.playing) tape_start(tape_now());
}

static uint8_t port_tape_level() { return tape_level_at(tape_now()); }
// At the sound frame end: the edges up to the end of the frame are heard.
static void play_to_frame_end() {
  if (tape_image_loaded) tape_level_at(tape_now());
}

// The tape is heard at "MicInVol" while its signal is high.
static void tape_edge_to_sound(uint64_t time, uint8_t level) {
  sound_tape_edge(time, level ? int32_t(conf.mic_in_vol) : 0);
}

void tape_attach_devices() {
  devices.tape_level = port_tape_level;
  devices.tape_autostart = tape_autostart;
  tape_status = set_status;
  tape_sound_edge = tape_edge_to_sound;
  sound_hooks.tape_frame_end = play_to_frame_end;
}
