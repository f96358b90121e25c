// Inside the audio library: a channel, its decoder and its resampler state.
#pragma once
#include <cstdint>
#include <vector>

#include "sound/audio.h"

struct openmpt_module;
struct Mp3Decoder;

enum AudioSourceKind { SOURCE_MUSIC, SOURCE_CALLBACK, SOURCE_MP3, SOURCE_FILE };

struct AudioChannel {
  AudioSourceKind kind;
  uint32_t flags = 0;
  uint32_t rate = 0;          // source frames per second (0: not known yet)
  float frequency = 0;        // attribute; 0 = the source rate
  float volume = 1, pan = 0;
  int activity = AUDIO_STOPPED;
  bool source_ended = false;  // the decoder has nothing more to give

  // Linear resampler: output is a + (b - a) * frac; a is the current source frame.
  float a[2] = {0, 0}, b[2] = {0, 0};
  double frac = 0;
  bool has_a = false, primed = false;  // a (and b) hold source frames
  bool tail = false;                   // b repeats the last frame: the end follows a
  uint64_t frames_played = 0;  // source frames passed through a

  // Decoded source frames (stereo float) waiting for the resampler.
  std::vector<float> block;
  size_t block_pos = 0, block_len = 0;

  uint32_t peak_left = 0, peak_right = 0;

  openmpt_module* module = nullptr;                 // SOURCE_MUSIC
  AudioStreamProc proc = nullptr;                   // SOURCE_CALLBACK
  void* user = nullptr;
  uint32_t source_channels = 2;
  std::vector<uint8_t> raw;
  Mp3Decoder* mp3 = nullptr;                        // SOURCE_MP3
  std::vector<float> pcm;                           // SOURCE_FILE: the whole file, stereo
  size_t pcm_pos = 0;                               // in frames
};

// Decodes up to `frames` stereo frames at the source rate into `out`; returns the count.
// Fewer than asked with `source_ended` clear means the data is late (a stall).
size_t source_decode(AudioChannel& ch, float* out, size_t frames);
// Back to the start, where the source can go there.
void source_rewind(AudioChannel& ch);
void source_release(AudioChannel& ch);
// Hands AUDIO_LOOP and AUDIO_RAMP to a module's player.
void source_apply_flags(AudioChannel& ch);

// Constructors: fill in the source part of `ch`; return an AudioError.
int source_open_music(AudioChannel& ch, const void* data, size_t length);
int source_open_file(AudioChannel& ch, const char* path);
int source_open_mp3(AudioChannel& ch, const AudioFileProcs& procs, void* user);
