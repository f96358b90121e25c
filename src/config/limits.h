// The ranges of the settings whose wrong values would hang or break the machine: a value
// outside its range is replaced (by the default, or the nearest bound for the sound rate)
// with a message naming the key.
#pragma once
#include <cstdint>

constexpr int64_t FRAME_TSTATES_MAX = 1 << 20;  // "Frame", "Paper": 15 times a Spectrum frame
constexpr int64_t LINE_TSTATES_MAX = 4096;      // "Line"
constexpr int64_t INT_RATE_MIN = 10, INT_RATE_MAX = 1000;  // "int": frames per second
constexpr int64_t INT_LENGTH_MAX = 1024;        // "intlen"
constexpr int64_t SOUND_FQ_MIN = 8000;          // "Fq"; the top is sound_fq_max()
constexpr uint32_t FRAME_SAMPLES_MAX = 8192;    // one frame's samples: half the mixing ring
constexpr int64_t MOUSE_SCALE_MAX = 8;          // "MouseScale", either sign

// `value` of [section] key when it lies in low..high, else `def` after the message.
int64_t checked_setting(const char* section, const char* key, int64_t value, int64_t low,
                        int64_t high, int64_t def);
// The five [ULA] timing values of `conf` ("Frame", "Paper", "Line", "int", "intlen"), as read
// from the file or from a timing preset; `source` names them in the message ("ULA" or
// "ULA PRESET.name").
void check_timing_limits(const char* source);
// The highest "Fq" at the current "int".
int64_t sound_fq_max();
// [SOUND] "Fq", clamped to SOUND_FQ_MIN..sound_fq_max() (after the timing check).
void check_sound_limits();
