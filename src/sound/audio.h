// The audio library: modules, callback streams, MP3 streams and sound files, mixed in software
// into the frame's 16-bit stereo samples. Every operation sets the calling thread's last error.
#pragma once
#include <cstddef>
#include <cstdint>

// A channel handle; 0 is never a valid handle.
using AudioHandle = uint32_t;

enum AudioError : int {
  AUDIO_OK = 0,
  AUDIO_ERROR_MEMORY = 1,      // out of memory
  AUDIO_ERROR_FILEOPEN = 2,    // the file could not be opened
  AUDIO_ERROR_DEVICE = 3,      // no such output device, or the rate is out of range
  AUDIO_ERROR_HANDLE = 5,      // not a valid channel handle
  AUDIO_ERROR_FORMAT = 6,      // sample format or channel count not supported
  AUDIO_ERROR_POSITION = 7,    // position outside the channel
  AUDIO_ERROR_INIT = 8,        // the library is not initialised
  AUDIO_ERROR_ALREADY = 14,    // already initialised
  AUDIO_ERROR_PARAMETER = 20,  // an argument out of range
  AUDIO_ERROR_TYPE = 21,       // the operation does not apply to this kind of channel
  AUDIO_ERROR_FILEFORM = 41,   // the file's format is not recognised
  AUDIO_ERROR_NOTPLAYING = 42, // the channel is not playing
  AUDIO_ERROR_THREAD = 43,     // the decoding thread could not be started
};

// Output devices for audio_init.
enum : int { AUDIO_DEVICE_DEFAULT = -1, AUDIO_DEVICE_SILENCE = -2 };

// Channel flags.
enum : uint32_t {
  AUDIO_8BITS = 0x1,        // callback stream: unsigned 8-bit samples (else signed 16-bit)
  AUDIO_FLOAT = 0x2,        // callback stream: 32-bit float samples
  AUDIO_LOOP = 0x4,         // module or file: start again at the end
  AUDIO_RAMP = 0x8,         // module: volume ramping on note changes
  AUDIO_POS_RESET = 0x10,   // module: stopping rewinds to the start
};

// audio_channel_is_active results.
enum AudioActivity : int { AUDIO_STOPPED = 0, AUDIO_PLAYING = 1, AUDIO_STALLED = 2, AUDIO_PAUSED = 3 };

// audio_channel_set_attribute attributes.
enum AudioAttribute : int {
  AUDIO_ATTR_FREQUENCY = 1,  // playback rate in Hz; 0 = the channel's own rate
  AUDIO_ATTR_VOLUME = 2,     // 0 (silent) .. 1 (full)
  AUDIO_ATTR_PAN = 3,        // -1 (left) .. 0 (centre) .. +1 (right)
};

// Fills `buffer` with up to `bytes` bytes of samples; returns the bytes written, with
// AUDIO_STREAM_END added when the stream has ended. Called from audio_mix.
using AudioStreamProc = uint32_t (*)(void* buffer, uint32_t bytes, void* user);
constexpr uint32_t AUDIO_STREAM_END = 0x80000000u;

// Byte source of an MP3 stream, called on the stream's own decoding thread. `read` may block
// until data is there and returns 0 at the end of the data; it must return once the stream is
// being freed. `close` is called once, when decoding ends or the stream is freed.
struct AudioFileProcs {
  void (*close)(void* user);
  uint32_t (*read)(void* buffer, uint32_t bytes, void* user);
};

struct AudioInfo {
  uint32_t freq;        // output rate
  uint32_t latency_ms;  // delay between mixing and hearing, as reported by the output
  int silent;           // 1 when initialised with AUDIO_DEVICE_SILENCE
};

int audio_get_last_error();

// Initialises the mixer for `device` at `freq` Hz. The silence device plays every channel
// in time but adds nothing to the output. Returns 1 when ready.
int audio_init(int device, uint32_t freq);
// The default device at `freq`, else silence at 11025 Hz with a warning; 0 when both fail.
int audio_init_or_silence(uint32_t freq);
int audio_is_initialised();
// Frees every channel and ends the library.
void audio_free();
// Pause and resume the whole output; stop also stops every channel.
int audio_pause();
int audio_start();
int audio_stop();
int audio_get_info(AudioInfo* info);
// The host output reports how long its buffers delay what is mixed.
void audio_set_output_latency(uint32_t ms);

// A module (MOD, XM, S3M, IT, ...) from memory; the bytes are copied.
AudioHandle audio_music_load(const void* data, size_t length, uint32_t flags);
int audio_music_free(AudioHandle music);
// Jumps to `row` of pattern order `order`.
int audio_music_set_position(AudioHandle music, uint32_t order, uint32_t row);
// The pattern order and row the player is at.
int audio_music_get_position(AudioHandle music, uint32_t* order, uint32_t* row);
// Sets the flags under `mask` to `flags`; returns the resulting flags, or ~0u on failure.
uint32_t audio_channel_flags(AudioHandle channel, uint32_t flags, uint32_t mask);

// A stream of `channels` (1 or 2) at `freq` Hz whose samples `proc` supplies.
AudioHandle audio_stream_create(uint32_t freq, uint32_t channels, uint32_t flags,
                                AudioStreamProc proc, void* user);
// An MP3 stream decoded on its own thread from the bytes `procs` supply.
AudioHandle audio_stream_create_file_user(uint32_t flags, const AudioFileProcs* procs, void* user);
// A sound file (WAV, OGG, FLAC, MP3, ...), decoded whole when opened.
AudioHandle audio_stream_create_file(const char* path, uint32_t flags);
int audio_stream_free(AudioHandle stream);

// Starts or continues playback; with `restart` from the beginning.
int audio_channel_play(AudioHandle channel, int restart);
int audio_channel_pause(AudioHandle channel);
int audio_channel_stop(AudioHandle channel);
// An AudioActivity; AUDIO_STOPPED for unknown handles.
int audio_channel_is_active(AudioHandle channel);
int audio_channel_set_attribute(AudioHandle channel, int attribute, float value);
int audio_channel_get_attribute(AudioHandle channel, int attribute, float* value);
// Peak levels of the last mixed block, 0..32768: left in the low word, right in the high word;
// all ones when the channel is not playing.
uint32_t audio_channel_get_level(AudioHandle channel);
// Playing time since the start in seconds; negative on failure.
double audio_channel_get_position_seconds(AudioHandle channel);

// Adds every playing channel to `count` stereo samples (left in the low half, right in the
// high half of each word, signed 16-bit, saturating) at the output rate.
void audio_mix(uint32_t* samples, size_t count);
