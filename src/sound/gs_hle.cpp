/*
 * Turns port writes into playback of one uploaded module and up to four sample channels. A data
 * byte lands in the data register and then serves as a command parameter, an upload byte or a
 * direct output level, depending on the record `h`; a command byte acts on that register and may
 * leave answer bytes to be read back. Uploads fill card memory from the bottom, module first and
 * samples after it. The sample streams pull their bytes through channel_proc, which shares the
 * channel fields of `h` with the command code. Saving stores `h`, the used memory and the module's
 * position; the library handles are rebuilt afterwards.
 */
#include "sound/gs_hle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "core/devices.h"
#include "core/state.h"
#include "core/z80.h"
#include "host/atomic_file.h"
#include "host/console.h"
#include "sound/audio.h"
#include "sound/gs.h"
#include "sound/sound.h"

GsHleState gs_hle;
uint8_t gs_hle_memory[GS_HLE_MEMORY];

namespace {

// Lies above any possible sample length, since card memory holds 0x74000 bytes, so sample_loops is
// false for a sample still carrying it as its loop end.
constexpr uint32_t NO_LOOP = 0xFFFFFF;
constexpr uint32_t MUSIC_FLAGS = AUDIO_LOOP | AUDIO_RAMP | AUDIO_POS_RESET;

// The audio library's channels: the module and one sample stream per card channel.
AudioHandle music;
AudioHandle channel_stream[4];

GsHleState& h = gs_hle;

// One bit per code: 0x2E sets bit 6 of byte 5.
void mark_unhandled(uint8_t command) { h.unhandled[command >> 3] |= uint8_t(1 << (command & 7)); }

// Replaces whatever answer was still waiting. The buffer holds four bytes, so a longer list must
// not be passed. Status 0xFE stays up until gs_hle_in hands out the last byte.
void answer(std::initializer_list<uint8_t> bytes) {
  h.answer_count = 0;
  for (uint8_t b : bytes) h.answer[h.answer_count++] = b;
  h.answer_pos = 0;
  h.status = 0xFE;
}

// Low byte first: 0x74000 is read back as 00, 40, 07.
void answer24(uint32_t value) { answer({uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16)}); }

// The library's calls on behalf of the guest: a failure is the guest's data, reported and survived.
void check(int ok, const char* call) {
  if (!ok) con_error("General Sound: %s failed (audio error %d)", call, audio_get_last_error());
}

// Sample numbers start at 1, hence the `- 1` wherever the table is indexed; 0 means no sample.
bool sample_valid(unsigned number) { return number >= 1 && number <= h.sample_count; }

// The strict start < end matters to channel_proc: an empty loop would give it zero-length chunks
// and it would never fill its buffer.
bool sample_loops(const GsSample& s) { return s.loop_end < s.length && s.loop_start < s.loop_end; }

// A channel's stream: the sample's unsigned 8-bit bytes from card memory, looping as it says.
uint32_t channel_proc(void* buffer, uint32_t bytes, void* user) {
  // The channel index itself travels in the user pointer, put there by create_channels.
  const unsigned n = unsigned(reinterpret_cast<uintptr_t>(user));
  if (!h.channel_playing[n] || !sample_valid(h.channel_sample[n])) return AUDIO_STREAM_END;
  const GsSample& s = h.samples[h.channel_sample[n] - 1];
  const bool loops = sample_loops(s);
  const uint32_t end = loops ? s.loop_end : s.length;
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < bytes) {
    // Also catches a position left beyond the end when the guest moves the loop end down during
    // playback. With a loop of 100-300, position 280 and 50 bytes wanted, 20 bytes are copied, the
    // position returns to 100 and 30 more follow.
    if (h.channel_pos[n] >= end) {
      if (!loops) {
        // Clearing the flag is what makes the channel free again for free_channel. The bytes
        // already copied are returned together with the end mark, so the sample's tail is not
        // lost.
        h.channel_playing[n] = 0;
        return done | AUDIO_STREAM_END;
      }
      h.channel_pos[n] = s.loop_start;
    }
    uint32_t chunk = std::min(bytes - done, end - h.channel_pos[n]);
    std::memcpy(out + done, gs_hle_memory + s.start + h.channel_pos[n], chunk);
    h.channel_pos[n] += chunk;
    done += chunk;
  }
  return done;
}

bool audio_ready() {
  if (audio_is_initialised()) return true;
  if (audio_init_or_silence(conf.sound_fq ? conf.sound_fq : 44100)) return true;
  con_error("can't init the audio library: General Sound is silent");
  return false;
}

// The first handle stands for all four, so repeated calls from each reset cost nothing once the
// streams exist.
void create_channels() {
  if (channel_stream[0] || !audio_ready()) return;
  for (unsigned n = 0; n < 4; n++)
    channel_stream[n] = audio_stream_create(11025, 1, AUDIO_8BITS, channel_proc, reinterpret_cast<void*>(uintptr_t(n)));
}

void set_music_volume() {
  if (!music) return;
  // A configured volume of 8000 with the module at 64 gives exactly 1.0; larger products are cut
  // to 1.0.
  float v = h.muted ? 0.0f : float(conf.bass_vol) * h.module_volume / 512000.0f;
  check(audio_channel_set_attribute(music, AUDIO_ATTR_VOLUME, std::min(v, 1.0f)), "setting the module volume");
}

void set_channel_volume(unsigned n) {
  if (!channel_stream[n] || !sample_valid(h.channel_sample[n])) return;
  const GsSample& s = h.samples[h.channel_sample[n] - 1];
  float v = h.muted ? 0.0f : float(conf.gs_vol) * s.volume / 512000.0f;
  audio_channel_set_attribute(channel_stream[n], AUDIO_ATTR_VOLUME, std::min(v, 1.0f));
}

void stop_channel(unsigned n) {
  h.channel_playing[n] = 0;
  if (channel_stream[n]) audio_channel_stop(channel_stream[n]);
}

// The record is set before playback starts because channel_proc reads the sample number, position
// and flag from it. An empty sample still takes over the channel's number but is not started.
void play_sample(unsigned number, unsigned n) {
  if (!sample_valid(number)) return;
  const GsSample& s = h.samples[number - 1];
  h.channel_sample[n] = uint8_t(number);
  h.channel_pos[n] = 0;
  h.channel_playing[n] = s.length > 0;
  // When all channels are busy, free_channel returns this one, so successive samples replace the
  // channels in turn.
  h.next_channel = uint8_t((n + 1) & 3);
  if (!channel_stream[n] || !s.length) return;
  set_channel_volume(n);
  audio_channel_set_attribute(channel_stream[n], AUDIO_ATTR_FREQUENCY, float(gs_note_frequency(s.note)));
  audio_channel_play(channel_stream[n], 1);
}

unsigned free_channel() {
  for (unsigned n = 0; n < 4; n++)
    if (!h.channel_playing[n]) return n;
  return h.next_channel & 3;
}

void free_music() {
  if (music) audio_music_free(music);
  music = 0;
}

// Hands the module bytes (the first module_length bytes of card memory) to the library.
void load_module() {
  // The old module goes first, so after a failed load `music` is 0 and the commands that test it
  // do nothing.
  free_music();
  if (!h.module_length || !audio_ready()) return;
  music = audio_music_load(gs_hle_memory, h.module_length, MUSIC_FLAGS);
  if (!music) {
    con_error("General Sound: the uploaded module (%u bytes) cannot be played (audio error %d)",
              unsigned(h.module_length), audio_get_last_error());
    return;
  }
  set_music_volume();
}

void end_loading() {
  if (h.data_mode == HLE_DATA_MODULE) {
    // The module starts at byte 0, because command 0x30 resets the card before the upload, so the
    // fill level is also its length.
    h.module_length = h.loaded;
    load_module();
  } else if (h.data_mode == HLE_DATA_SAMPLE) {
    GsSample& s = h.samples[h.sample_count - 1];
    // Length is known only now: an upload from 0x1000 up to 0x1800 gives 0x800 bytes. Volume
    // starts at 64 and note at 60, with no loop.
    s = {h.sample_start, h.loaded - h.sample_start, 0, NO_LOOP, 64, 60};
  }
  h.data_mode = HLE_DATA_NONE;
}

void expect_params(uint8_t command, uint8_t count) {
  h.command = command;
  h.params_left = count;
  h.param_value = 0;
}

// The parameter bytes that follow a command are complete.
void params_complete() {
  uint8_t command = h.command;
  if ((command == 0x48 || command == 0x49) && sample_valid(h.current_sample)) {
    GsSample& s = h.samples[h.current_sample - 1];
    uint32_t value = h.param_value & 0xFFFFFF;
    if (command == 0x48) s.loop_start = value;
    else s.loop_end = value;
  }
}

void data_byte(uint8_t value) {
  // Stored whatever the byte turns out to be, since the next command takes its parameter from
  // here.
  h.data = value;
  if (h.params_left) {
    // With two bytes due the shifts are 8 and then 16. For command 0x48 with 0x34 in the register,
    // followed by 0x12 and 0x00, the value becomes 0x001234.
    h.param_value |= uint32_t(value) << (8 * (3 - h.params_left));  // after the command's byte
    if (--h.params_left == 0) params_complete();
    return;
  }
  switch (h.data_mode) {
    case HLE_DATA_MODULE:
    case HLE_DATA_SAMPLE:
      if (h.loaded < GS_HLE_MEMORY) gs_hle_memory[h.loaded++] = value;  // the rest is lost
      return;
    case HLE_DATA_DAC:
      set_sound_level(LEVEL_DAC, int32_t(value * conf.gs_vol / 256), cpu.t);
      return;
    default:
      return;
  }
}

uint32_t music_position(uint32_t* row) {
  uint32_t order = 0;
  *row = 0;
  if (music) audio_music_get_position(music, &order, row);
  return order;
}

void command(uint8_t c) {
  const uint8_t d = h.data;
  // A new command drops an unread answer and any parameters still due.
  h.status = 0x7E;
  h.answer_count = h.answer_pos = 0;
  h.params_left = 0;
  // Direct output ends with any command, but an upload mode survives, so commands may come between
  // upload bytes.
  if (h.data_mode == HLE_DATA_DAC) h.data_mode = HLE_DATA_NONE;
  switch (c) {
    case 0x00: case 0x08: case 0xD1: return;
    case 0x0E: h.data_mode = HLE_DATA_DAC; return;
    case 0x20: answer24(GS_HLE_MEMORY); return;
    case 0x21: answer24(GS_HLE_MEMORY - std::min(h.loaded, GS_HLE_MEMORY)); return;
    case 0x23: answer({14}); return;
    case 0x2A: case 0x35:
      // The answer is built first, so the guest gets the volume from before the change.
      answer({h.module_volume});
      h.module_volume = std::min<uint8_t>(d, 64);
      set_music_volume();
      return;
    case 0x2B: case 0x3D:
      answer({h.effects_volume});
      h.effects_volume = std::min<uint8_t>(d, 64);
      gs_build_volume_table(h.effects_volume);
      return;
    case 0x2E:
      if (sample_valid(d)) h.current_sample = d;
      else mark_unhandled(c);
      return;
    case 0x30:
      // The reset has to come first: it empties card memory, so the module loads at byte 0, and it
      // would clear the upload mode.
      gs_hle_reset();
      h.data_mode = HLE_DATA_MODULE;
      return;
    case 0x31: if (music) check(audio_channel_play(music, 1), "playing the module"); return;
    case 0x32: if (music) audio_channel_pause(music); return;
    case 0x33: if (music) check(audio_channel_play(music, 0), "playing the module"); return;
    case 0x36: answer({0xFF}); return;
    case 0x38: case 0x3E:
      // Closes the previous upload while sample_count still points at it; after the increment its
      // length would go to the new sample.
      if (h.data_mode != HLE_DATA_NONE) end_loading();
      if (h.sample_count == GS_HLE_SAMPLES) {
        mark_unhandled(c);
        return;
      }
      h.sample_count++;
      // Until the upload is closed the length stays 0, so playing this number produces nothing.
      h.samples[h.sample_count - 1] = {h.loaded, 0, 0, NO_LOOP, 64, 60};
      h.sample_start = h.loaded;
      h.data_mode = HLE_DATA_SAMPLE;
      answer({h.sample_count});
      return;
    case 0x39:
      if (sample_valid(d)) play_sample(d, free_channel());
      else mark_unhandled(c);
      return;
    case 0x3A:
      for (unsigned n = 0; n < 4; n++)
        if (d & (1 << n)) stop_channel(n);
      return;
    case 0x40: case 0x41:
      // Notes run 0-95 and volumes 0-64; other values are recorded as unhandled and change
      // nothing.
      if (!sample_valid(h.current_sample) || (c == 0x40 ? d >= GS_HLE_NOTES : d > 64)) {
        mark_unhandled(c);
        return;
      }
      if (c == 0x40) h.samples[h.current_sample - 1].note = d;
      else h.samples[h.current_sample - 1].volume = d;
      return;
    case 0x48: case 0x49:
      // The data register holds the low byte; the middle and high bytes follow.
      expect_params(c, 2);
      // Must follow expect_params, which zeroes the value.
      h.param_value = d;
      return;
    case 0x60: case 0x61: case 0x62: {
      uint32_t row, order = music_position(&row);
      // Command 0x62 packs both into one byte, keeping the low eight bits: order 3, row 10 gives
      // 202, while order 5, row 0 gives 64.
      answer({uint8_t(c == 0x60 ? order : c == 0x61 ? row : order * 64 + row)});
      return;
    }
    case 0x63: case 0x64: answer({0, 0, 0, 0}); return;
    case 0x65: if (music) check(audio_music_set_position(music, d, 0), "setting the module position"); return;
    case 0x80: case 0x81: case 0x82: case 0x83:
      if (sample_valid(d)) play_sample(d, c & 3);
      else mark_unhandled(c);
      return;
    case 0xD2: end_loading(); return;
    case 0xF3: case 0xF4: gs_hle_reset(); return;
    case 0xF5: case 0xF6:
      h.muted = c == 0xF5;
      set_music_volume();
      // Muting touches only the output levels. The stored volumes remain, so unmuting computes the
      // old levels again.
      for (unsigned n = 0; n < 4; n++) set_channel_volume(n);
      return;
    default:
      // The mask also matches 0x80-0x83, but those have their own case above.
      if ((c & 0xF4) == 0x80 || (c & 0xFC) == 0x90) {  // #88-#8B, #90-#93
        expect_params(c, 1);
        return;
      }
      if ((c & 0xFC) == 0x98) {
        expect_params(c, 2);
        return;
      }
      mark_unhandled(c);
      return;
  }
}

// --- the machine state: the record, the loaded bytes and where the module plays ---

void save_state(StateBytes& out) {
  state_put(out, h);
  state_put(out, gs_hle_memory, std::min(h.loaded, GS_HLE_MEMORY));
  uint32_t row, order = music_position(&row);
  uint8_t playing = music && audio_channel_is_active(music) == AUDIO_PLAYING;
  state_put(out, playing);
  state_put(out, order);
  state_put(out, row);
}

// Where the module was: kept from the restore until every section is back.
struct SavedPlay {
  uint8_t playing;
  uint32_t order, row;
} saved_play;

int restore_state(const uint8_t* data, size_t size) {
  StateReader in{data, size};
  GsHleState record;
  // Reads into a local record, so a refused section leaves `h` as it was. The two limits keep the
  // memory read and the later module load inside the stored bytes.
  if (!in.get(record) || record.loaded > GS_HLE_MEMORY || record.module_length > record.loaded) return 0;
  if (!in.get(gs_hle_memory, record.loaded) || !in.get(saved_play.playing) || !in.get(saved_play.order) ||
      !in.get(saved_play.row) || in.left)
    return 0;
  h = record;
  return 1;
}

void state_restored() {
  // Done before the mode check, so old samples stop even when the restored machine does not use
  // this mode.
  for (unsigned n = 0; n < 4; n++)
    if (channel_stream[n]) audio_channel_stop(channel_stream[n]);
  if (conf.gs_type != GS_BASS) return;
  load_module();
  if (music && saved_play.playing) {
    audio_music_set_position(music, saved_play.order, saved_play.row);
    audio_channel_play(music, 0);
  }
  create_channels();
  // Does not go through play_sample, which would set the restored position back to 0.
  for (unsigned n = 0; n < 4; n++) {
    if (!h.channel_playing[n] || !sample_valid(h.channel_sample[n]) || !channel_stream[n]) continue;
    const GsSample& s = h.samples[h.channel_sample[n] - 1];
    set_channel_volume(n);
    audio_channel_set_attribute(channel_stream[n], AUDIO_ATTR_FREQUENCY, float(gs_note_frequency(s.note)));
    audio_channel_play(channel_stream[n], 1);
  }
}

StateRegistration hle_state({.name = "gs_hle", .save = save_state, .restore = restore_state,
                             .restored = state_restored});

}  // namespace

double gs_note_frequency(unsigned note) {
  // Note 60 is five octaves up: the period is 6848 / 32 = 214 and the rate about 16574 Hz. Notes
  // above 95 play as 95.
  return 3546894.5 / (6848.0 * std::pow(0.943874312682, double(std::min(note, GS_HLE_NOTES - 1))));
}

// Channels are stopped before the record that channel_proc reads is cleared. The memory bytes
// themselves stay, but with `loaded` at 0 they no longer count.
void gs_hle_reset() {
  for (unsigned n = 0; n < 4; n++) stop_channel(n);
  free_music();
  // The data register and the list of unhandled commands outlive the reset.
  const uint8_t data = h.data;
  uint8_t unhandled[sizeof h.unhandled];
  std::memcpy(unhandled, h.unhandled, sizeof unhandled);
  h = GsHleState{};
  h.data = data;
  std::memcpy(h.unhandled, unhandled, sizeof unhandled);
  h.status = 0x7E;
  h.module_volume = h.effects_volume = 64;
  gs_build_volume_table(63);
  create_channels();
}

void gs_hle_release() {
  for (unsigned n = 0; n < 4; n++) {
    stop_channel(n);
    if (channel_stream[n]) audio_stream_free(channel_stream[n]);
    // A zero handle lets create_channels build the streams again on a later reset.
    channel_stream[n] = 0;
  }
  free_music();
}

void gs_hle_out(uint8_t port_lo, uint8_t value) {
  if (port_lo == 0x33) {
    if (value & 0x80) gs_hle_reset();
  } else if (port_lo == 0xBB) {
    command(value);
  } else {
    data_byte(value);
  }
}

// Reading the status consumes nothing; reading data takes one answer byte, or gives 0xFF when none
// is left.
uint8_t gs_hle_in(uint8_t port_lo) {
  if (port_lo == 0xBB) return h.status;
  if (h.answer_pos >= h.answer_count) return 0xFF;
  uint8_t value = h.answer[h.answer_pos++];
  if (h.answer_pos == h.answer_count) h.status = 0x7E;
  return value;
}

std::vector<std::string> gs_hle_list() {
  std::vector<std::string> lines;
  char text[128];
  char name[21] = {};
  // At most 20 of the 21 bytes are filled, so the name stays terminated even if the module has no
  // zero byte there.
  if (h.module_length) std::memcpy(name, gs_hle_memory, std::min<uint32_t>(20, h.module_length));
  for (char& ch : name)
    if (ch && (ch < 0x20 || ch > 0x7E)) ch = '.';
  bool playing = music && audio_channel_is_active(music) == AUDIO_PLAYING;
  snprintf(text, sizeof text, "%-.20s (%s)", name, playing ? "playing" : "stopped");
  lines.push_back(text);
  for (unsigned i = 0; i < h.sample_count; i++) {
    const GsSample& s = h.samples[i];
    snprintf(text, sizeof text, "%csmp %d: v=%d, n=%d, %d%s", i + 1 == h.current_sample ? '*' : ' ', int(i + 1),
             int(s.volume), int(s.note), int(s.length), sample_loops(s) ? " (L)" : "");
    lines.push_back(text);
  }
  return lines;
}

std::string gs_hle_unhandled_text() {
  std::string text;
  char code[8];
  for (unsigned c = 0; c < 256; c++) {
    if (!(h.unhandled[c >> 3] & (1 << (c & 7)))) continue;
    snprintf(code, sizeof code, "%02X ", c);
    text += code;
  }
  return text;
}

void gs_hle_clear_unhandled() { std::memset(h.unhandled, 0, sizeof h.unhandled); }

// Entry numbers match the lines of gs_hle_list, where the module comes first. Stopping the module
// is a pause, and a number without a sample is ignored.
void gs_hle_activate(unsigned entry) {
  if (entry == 0) {
    if (!music) return;
    if (audio_channel_is_active(music) == AUDIO_PLAYING) audio_channel_pause(music);
    else audio_channel_play(music, 0);
    return;
  }
  if (sample_valid(entry)) play_sample(entry, free_channel());
}

int gs_save_module(const std::string& path, std::string& error) {
  if (!h.module_length) {
    error = "no module is loaded";
    return 0;
  }
  // The module sits at the start of card memory, and its length was fixed when its upload closed,
  // so samples loaded later are not written.
  return write_file_atomic(path, gs_hle_memory, h.module_length, error);
}
