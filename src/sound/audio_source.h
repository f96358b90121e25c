// Inside the audio library: a channel, its decoder and its resampler state.
#pragma once
#include <cstdint>
#include <vector>

#include "sound/audio.h"

struct openmpt_module;
struct soxr;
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

  // Resampling from the source rate to the output rate (libsoxr), made for one ratio.
  soxr* resampler = nullptr;
  double io_ratio = 0;     // the resampler's source frames per output frame
  bool resampling = false; // the channel has needed resampling since it started
  bool drained = false;    // the source has ended and the resampler has given its last frames
  double source_heard = 0;  // source frames played out (in part, while resampling)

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
