// Recolor rules: "settings.txt" of a pack directory read into rules, images, sounds and the
// per-type key index.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sound/audio.h"
#include "video/recolor/rc_image.h"

enum RcRuleType { RC_BLOCK = 0, RC_PIXEL = 1, RC_SOUND_BLOCK = 2, RC_SOUND_PIXEL = 3, RC_RULE_TYPES = 4 };

// A recorded sound, opened once and kept open for the run.
struct SoundTrack {
  std::string file_name;
  AudioHandle stream = 0;
  ~SoundTrack();
};

struct RcColourCondition {
  uint32_t colour;  // 0x00RRGGBB
  int y, x;
};

struct RcRule {
  int type = RC_BLOCK;
  int id = 0;
  int pattern_height = 0;
  int pattern_width = 0;
  bool has_colour_conditions = false;
  int target_x = 0, target_y = 0;
  std::vector<RcColourCondition> colour_conditions;
  int layer = 0;  // draw order of image rules, slot of sound rules
  bool appears = false;
  bool disappears = false;
  bool mute_ay = false;
  bool mute_beeper = false;
  bool protect = false;  // "protected"
  int protection_threshold = 0;
  std::array<std::shared_ptr<RcImage>, 8> shifted;
  std::shared_ptr<RcImage> pattern;
  std::shared_ptr<RcImage> replacement;
  std::shared_ptr<SoundTrack> sound;

  bool is_pixel() const { return type == RC_PIXEL || type == RC_SOUND_PIXEL; }
  bool is_sound() const { return type == RC_SOUND_BLOCK || type == RC_SOUND_PIXEL; }
};

// The rules of one type sorted by key, with the first index and count of every key.
struct RcRuleGroup {
  std::vector<std::shared_ptr<RcRule>> rules;
  std::vector<uint16_t> first, count;  // 65536 entries each
  std::vector<uint64_t> has_key;       // bit `key`: count[key] != 0 (8 KB, stays in the cache)

  bool any_with(uint16_t key) const { return has_key[key >> 6] >> (key & 63) & 1; }
};

struct RcRuleSet {
  std::array<RcRuleGroup, RC_RULE_TYPES> groups;
};

// Reads `pack_dir`/"settings.txt". Raises RcError with the message for the first bad line.
// `sound_rate` is the output rate used if the audio library must be started.
RcRuleSet load_recolor_rules(const std::filesystem::path& pack_dir, uint32_t sound_rate);

// A file named in a rules file, inside the pack directory; refuses absolute names and
// names that climb out with "..".
std::filesystem::path pack_file(const std::filesystem::path& pack_dir, const std::string& name);

uint16_t rule_key(const RcRule& rule);

// The colour of a name of the colour-condition table; false for an unknown name.
bool rc_colour_by_name(const std::string& name, uint32_t* colour);
