#include "sound/recorder.h"

#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "core/byte_order.h"
#include "sound/ay.h"
#include "sound/sound.h"

const char* const vtx_chip_names[6] = {"ABC AY", "ABC YM", "ACB AY", "ACB YM", "MONO AY", "MONO YM"};

namespace {

uint8_t mode = REC_OFF;
FILE* file;
std::string file_path;
uint32_t wav_rate;  // the sample rate the recording started with
std::vector<uint8_t> vtx_frames;  // 14 bytes per frame
constexpr size_t VTX_GROWTH = 32768;
constexpr size_t VTX_TEXT_CHARS = 200;
constexpr uint64_t WAV_MAX_BYTES = 0xFFFFFFFFull;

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

bool has_extension(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}

bool silent_frame(const uint8_t* regs) {
  return (regs[8] == 0 && regs[9] == 0 && regs[10] == 0) || (regs[7] & 0x3F) == 0x3F;
}

int finish_wav(std::string& message) {
  long end = std::ftell(file);
  uint8_t header[44];
  wav_header(header, wav_rate, end > 44 ? uint32_t(end - 44) : 0);
  bool ok = end >= 44 && std::fseek(file, 0, SEEK_SET) == 0 &&
            std::fwrite(header, 1, sizeof header, file) == sizeof header;
  ok = std::fclose(file) == 0 && ok;
  file = nullptr;
  mode = REC_OFF;
  if (!ok) {
    message = "WAV: cannot complete " + file_path;
    return 0;
  }
  message = "WAV save done";
  return 1;
}

int finish_vtx(const VtxProperties& props, std::string& message) {
  std::vector<uint8_t> data = vtx_interleave(vtx_frames);
  vtx_frames = std::vector<uint8_t>();
  std::vector<uint8_t> packed;
  int ok = 1;
  if (!data.empty()) ok = lha_compress(data, packed, message);
  if (ok) {
    uint8_t header[16];
    bool ym = props.chip_type & 1;
    std::memcpy(header, ym ? "ym" : "ay", 2);
    static const uint8_t stereo[3] = {1, 2, 0};
    header[2] = stereo[(props.chip_type >> 1) % 3];
    put16(header + 3, 0);
    put32(header + 5, conf.ay_fq);
    // The player's frame rate is the rate the registers were logged at.
    header[9] = uint8_t(conf.int_rate ? conf.int_rate : 50);
    put16(header + 10, props.year);
    put32(header + 12, uint32_t(data.size()));
    bool written = std::fwrite(header, 1, sizeof header, file) == sizeof header;
    for (const std::string* text : {&props.song, &props.author, &props.software, &props.tracker,
                                    &props.comment}) {
      std::string t = text->substr(0, VTX_TEXT_CHARS);
      written = written && std::fwrite(t.c_str(), 1, t.size() + 1, file) == t.size() + 1;
    }
    written = written && (packed.empty() || std::fwrite(packed.data(), 1, packed.size(), file) == packed.size());
    if (!written) {
      message = "VTX: cannot write " + file_path;
      ok = 0;
    }
  }
  bool closed = std::fclose(file) == 0;
  file = nullptr;
  mode = REC_OFF;
  if (ok && !closed) {
    message = "VTX: cannot write " + file_path;
    ok = 0;
  }
  // An incomplete file must not pass for a recording.
  if (!ok) std::remove(file_path.c_str());
  else message = "VTX save done";
  return ok;
}

}  // namespace

uint8_t vtx_default_chip_type(const uint16_t volume_table[32]) {
  return volume_table[4] != volume_table[5] ? VTX_ABC_YM : VTX_ABC_AY;
}

uint8_t sound_recording_mode() { return mode; }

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
  if (!has_extension(file_path)) file_path += new_mode == REC_WAV ? ".wav" : ".vtx";
  file = std::fopen(file_path.c_str(), "wb");
  if (!file) {
    message = "Can't create file";
    return 0;
  }
  if (new_mode == REC_WAV) {
    uint8_t header[44];
    wav_rate = conf.sound_fq;
    wav_header(header, wav_rate, 0);
    if (std::fwrite(header, 1, sizeof header, file) != sizeof header) {
      std::fclose(file);
      file = nullptr;
      message = "Can't create file";
      return 0;
    }
  } else {
    vtx_frames.clear();
    vtx_frames.reserve(VTX_GROWTH);
  }
  mode = new_mode;
  return 1;
}

int stop_sound_recording(const VtxProperties* props, std::string& message) {
  if (mode == REC_WAV) return finish_wav(message);
  if (mode == REC_VTX) return finish_vtx(props ? *props : VtxProperties{}, message);
  message = "no sound recording is running";
  return 0;
}

int sound_record_block(const FrameSoundBlock& block, std::string& message) {
  if (mode != REC_WAV) return 1;
  // The header's 32-bit lengths end the format at 4 GiB: finish the file before that.
  if (uint64_t(std::ftell(file)) + block.bytes > WAV_MAX_BYTES) {
    int ok = finish_wav(message);
    message = ok ? "WAV: the file reached the format's 4 GiB limit, recording stopped"
                 : "WAV: cannot complete " + file_path;
    return 0;
  }
  if (std::fwrite(block.samples, 1, block.bytes, file) == block.bytes) return 1;
  finish_wav(message);
  message = "WAV: write failed, recording stopped";
  return 0;
}

void sound_recorder_log_frame(const AyChip& chip) {
  if (mode != REC_VTX) return;
  if (vtx_frames.size() + 14 > vtx_frames.capacity())
    vtx_frames.reserve(vtx_frames.capacity() + VTX_GROWTH);
  for (unsigned r = 0; r < 13; r++) vtx_frames.push_back(chip.regs[r]);
  vtx_frames.push_back(chip.env_written ? chip.regs[13] : 0xFF);
}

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
