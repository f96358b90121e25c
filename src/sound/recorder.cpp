/*
 * Records sound either as a WAV that grows block by block or as a VTX whose registers are
 * collected in memory and packed at the end. The mode variable decides which of the two per-frame
 * calls does work; the other returns at once. Output goes through one AtomicFile, so a file
 * already at the target path is replaced on commit and stays untouched on discard. Start, frame
 * calls and stop share this state without a lock, so they have to come from one thread.
 */
#include "sound/recorder.h"

#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "core/byte_order.h"
#include "host/atomic_file.h"
#include "sound/ay.h"
#include "sound/sound.h"

const char* const vtx_chip_names[6] = {"ABC AY", "ABC YM", "ACB AY", "ACB YM", "MONO AY", "MONO YM"};

namespace {

uint8_t mode = REC_OFF;
AtomicFile out;  // the recording's temporary beside the file, renamed over it when complete
std::string file_path;
uint64_t wav_bytes;  // sample bytes written after the header
bool write_failed;
uint32_t wav_rate;  // the sample rate the recording started with
std::vector<uint8_t> vtx_frames;  // 14 bytes per frame
constexpr size_t VTX_GROWTH = 32768;
constexpr size_t VTX_TEXT_CHARS = 200;
constexpr uint64_t WAV_MAX_BYTES = 0xFFFFFFFFull;

// The sizes follow from 16-bit stereo, 4 bytes per sample pair: rate 44100 gives 176400 bytes a
// second. The RIFF length counts what follows its own field, hence data_bytes + 36.
void wav_header(uint8_t h[44], uint32_t rate, uint32_t data_bytes) {
  std::memcpy(h, "RIFF", 4);
  put32(h + 4, data_bytes + 36);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, 1);
  put16(h + 22, 2);
  put32(h + 24, rate);
  put32(h + 28, rate * 4);
  put16(h + 32, 4);
  put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, data_bytes);
}

// A dot in a directory name, or right after the last slash, does not count: "a.b/song" and
// "dir/.song" have no extension, "dir/song.x" has one.
bool has_extension(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}

// The AY's mixer bits are active low, so six set bits switch off tone and noise on the three
// channels. A volume register in envelope mode is nonzero and keeps the frame.
bool silent_frame(const uint8_t* regs) {
  return (regs[8] == 0 && regs[9] == 0 && regs[10] == 0) || (regs[7] & 0x3F) == 0x3F;
}

int finish_wav(std::string& message) {
  mode = REC_OFF;
  if (!wav_bytes) {
    atomic_discard(out);
    message = "WAV: no sound was recorded, " + file_path + " not written";
    return 0;
  }
  // The header written at the start had a zero length; the same 44 bytes are overwritten now that
  // the size is known. wav_rate is used because conf.sound_fq may have changed since. The cast
  // loses nothing, as sound_record_block keeps the total below 4 GiB.
  uint8_t header[44];
  wav_header(header, wav_rate, uint32_t(wav_bytes));
  if (std::fseek(out.file, 0, SEEK_SET) != 0 || !atomic_write(out, header, sizeof header) ||
      !atomic_commit(out)) {
    atomic_discard(out);
    message = "WAV: cannot complete " + file_path + ": " + out.error;
    return 0;
  }
  message = "WAV save done";
  return 1;
}

int finish_vtx(const VtxProperties& props, std::string& message) {
  mode = REC_OFF;
  std::vector<uint8_t> data = vtx_interleave(vtx_frames);
  vtx_frames = std::vector<uint8_t>();
  std::vector<uint8_t> packed;
  // With nothing left after trimming there is nothing to pack: the file then holds the header and
  // texts with a data length of 0.
  if (!data.empty() && !lha_compress(data, packed, message)) {
    atomic_discard(out);
    return 0;
  }
  std::vector<uint8_t> file(16);
  bool ym = props.chip_type & 1;
  std::memcpy(file.data(), ym ? "ym" : "ay", 2);
  // Bit 0 of the chip type picks AY or YM, the rest the stereo layout: VTX_ACB_YM is 3, so the tag
  // is "ym" and 3 >> 1 = 1 selects code 2. The % 3 keeps an out-of-range type inside the table.
  static const uint8_t stereo[3] = {1, 2, 0};
  file[2] = stereo[(props.chip_type >> 1) % 3];
  put16(&file[3], 0);
  put32(&file[5], conf.ay_fq);
  // The player's frame rate is the rate the registers were logged at.
  file[9] = uint8_t(conf.int_rate ? conf.int_rate : 50);
  put16(&file[10], props.year);
  put32(&file[12], uint32_t(data.size()));
  for (const std::string* text : {&props.song, &props.author, &props.software, &props.tracker,
                                  &props.comment}) {
    std::string t = text->substr(0, VTX_TEXT_CHARS);
    file.insert(file.end(), t.c_str(), t.c_str() + t.size() + 1);
  }
  file.insert(file.end(), packed.begin(), packed.end());
  // An incomplete file must not pass for a recording: the old one stays.
  if (!atomic_write(out, file.data(), file.size()) || !atomic_commit(out)) {
    atomic_discard(out);
    message = "VTX: cannot write " + file_path + ": " + out.error;
    return 0;
  }
  message = "VTX save done";
  return 1;
}

}  // namespace

uint8_t vtx_default_chip_type(const uint16_t volume_table[32]) {
  return volume_table[4] != volume_table[5] ? VTX_ABC_YM : VTX_ABC_AY;
}

uint8_t sound_recording_mode() { return mode; }
bool sound_recording_failed() { return write_failed; }

int start_sound_recording(const std::string& path, uint8_t new_mode, std::string& message) {
  if (mode != REC_OFF) {
    message = "a sound recording is already running";
    return 0;
  }
  if (new_mode != REC_WAV && new_mode != REC_VTX) {
    message = "unknown recording type";
    return 0;
  }
  file_path = path;
  write_failed = false;
  if (!has_extension(file_path)) file_path += new_mode == REC_WAV ? ".wav" : ".vtx";
  if (!atomic_open(out, file_path)) {
    message = "Can't create file " + file_path + ": " + out.error;
    return 0;
  }
  if (new_mode == REC_WAV) {
    uint8_t header[44];
    wav_rate = conf.sound_fq;
    wav_bytes = 0;
    wav_header(header, wav_rate, 0);
    if (!atomic_write(out, header, sizeof header)) {
      atomic_discard(out);
      message = "Can't create file " + file_path + ": " + out.error;
      return 0;
    }
  } else {
    vtx_frames.clear();
    vtx_frames.reserve(VTX_GROWTH);
  }
  // Set last, so that a failed open or header write leaves the recorder off.
  mode = new_mode;
  return 1;
}

int stop_sound_recording(const VtxProperties* props, std::string& message) {
  if (mode == REC_WAV) return finish_wav(message);
  if (mode == REC_VTX) return finish_vtx(props ? *props : VtxProperties{}, message);
  message = "no sound recording is running";
  return 0;
}

// Returns 0 once the recording has ended, even if the limit was met and the file was saved; the
// message tells the cases apart.
int sound_record_block(const FrameSoundBlock& block, std::string& message) {
  if (mode != REC_WAV) return 1;
  // The header's 32-bit lengths end the format at 4 GiB: finish the file before that.
  if (44 + wav_bytes + block.bytes > WAV_MAX_BYTES) {
    if (finish_wav(message)) message = "WAV: the file reached the format's 4 GiB limit, recording stopped";
    return 0;
  }
  if (atomic_write(out, block.samples, block.bytes)) {
    wav_bytes += block.bytes;
    return 1;
  }
  // A recording that lost samples is no recording: the old file stays.
  mode = REC_OFF;
  write_failed = true;
  atomic_discard(out);
  message = "WAV: write failed, recording stopped: " + out.error;
  return 0;
}

void sound_recorder_log_frame(const AyChip& chip) {
  if (mode != REC_VTX) return;
  if (vtx_frames.size() + 14 > vtx_frames.capacity())
    vtx_frames.reserve(vtx_frames.capacity() + VTX_GROWTH);
  for (unsigned r = 0; r < 13; r++) vtx_frames.push_back(chip.regs[r]);
  // Writing register 13 restarts the envelope even with an unchanged value, so 0xFF marks a frame
  // without such a write.
  vtx_frames.push_back(chip.env_written ? chip.regs[13] : 0xFF);
}

// Silence is cut at both ends but kept in the middle; an all-silent log gives an empty result.
// With n = 3 frames kept, register 2 of frame 1 lands at 2 * 3 + 1 = 7.
std::vector<uint8_t> vtx_interleave(const std::vector<uint8_t>& frames) {
  size_t total = frames.size() / 14, first = 0, last = total;
  while (first < last && silent_frame(&frames[first * 14])) first++;
  while (last > first && silent_frame(&frames[(last - 1) * 14])) last--;
  size_t n = last - first;
  std::vector<uint8_t> out(14 * n);
  for (size_t f = 0; f < n; f++)
    for (size_t k = 0; k < 14; k++) out[k * n + f] = frames[(first + f) * 14 + k];
  return out;
}
