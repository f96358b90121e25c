/*
 * Brings the timing settings and the sound rate in conf back into range after loading or after a
 * timing preset, with one message per replaced value. The sound check must follow the timing
 * check, because its upper bound is computed from conf.int_rate.
 */
#include "config/limits.h"

#include "config/config.h"
#include "config/messages.h"

int64_t checked_setting(const char* section, const char* key, int64_t value, int64_t low,
                        int64_t high, int64_t def) {
  if (value >= low && value <= high) return value;
  config_error("[%s] %s=%lld is out of range (%lld-%lld), %lld used", section, key,
               (long long)value, (long long)low, (long long)high, (long long)def);
  return def;
}

void check_timing_limits(const char* source) {
  const EmulatorConfig defaults;
  // The fields hold the file's 32-bit numbers: negative values wrapped around. Below 2000
  // and 128 the video timing set-up raises "Frame" and "Line" itself.
  struct Field {
    const char* key;
    uint32_t EmulatorConfig::*field;
    int64_t low, high;
  } fields[] = {
      {"Frame", &EmulatorConfig::frame_tstates, 0, FRAME_TSTATES_MAX},
      {"Paper", &EmulatorConfig::paper, 0, FRAME_TSTATES_MAX},
      {"Line", &EmulatorConfig::line, 0, LINE_TSTATES_MAX},
      {"int", &EmulatorConfig::int_rate, INT_RATE_MIN, INT_RATE_MAX},
      {"intlen", &EmulatorConfig::int_length, 0, INT_LENGTH_MAX},
  };
  // Reading the field as int32_t first makes a stored 4294967295 count as -1, which falls below
  // the low bound.
  for (const Field& f : fields)
    conf.*f.field = uint32_t(checked_setting(source, f.key, int32_t(conf.*f.field), f.low, f.high,
                                             defaults.*f.field));
}

int64_t sound_fq_max() { return int64_t(FRAME_SAMPLES_MAX) * conf.int_rate; }

void check_sound_limits() {
  int64_t value = int32_t(conf.sound_fq), high = sound_fq_max();
  // At int=50 the top is 8192 * 50 = 409600, so 500000 becomes 409600, and a wrapped -1 becomes
  // 8000.
  int64_t used = value < SOUND_FQ_MIN ? SOUND_FQ_MIN : value > high ? high : value;
  if (used == value) return;
  config_error("[SOUND] Fq=%lld is out of range (%lld-%lld at int=%u), %lld used", (long long)value,
               (long long)SOUND_FQ_MIN, (long long)high, conf.int_rate, (long long)used);
  conf.sound_fq = uint32_t(used);
}
