// The recolor engine: finds the rules' patterns on the screen bitmap every frame, paints their
// replacement images over the double-size picture and plays their sounds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "video/recolor/rc_rules.h"

constexpr int RC_SCREEN_WIDTH = 320, RC_SCREEN_HEIGHT = 240;
constexpr int RC_SCREEN_BYTES = RC_SCREEN_WIDTH / 8;
// Row stride of the screen bitmap: the zero bytes after column 39 let the pixel pass read
// one byte past the right edge.
constexpr int RC_SCREEN_STRIDE = 48;
constexpr int RC_PICTURE_WIDTH = 640, RC_PICTURE_HEIGHT = 480;

// 1 bit per emulated pixel, bit 7 leftmost, 1 = ink.
struct RcScreen {
  uint8_t bytes[RC_SCREEN_HEIGHT][RC_SCREEN_STRIDE];
};

// The picture of 0x00RRGGBB pixels, `pitch` pixels between rows; the engine uses at most
// its top-left 640 x 480 pixels and clips at its edges.
struct RcPicture {
  uint32_t* pixels;
  size_t pitch;
  int width = RC_PICTURE_WIDTH, height = RC_PICTURE_HEIGHT;
};

// A rule found at a key position: X is the bitmap column where the key's 8 bits start.
struct RcMatch {
  const RcRule* rule;
  int x, y, shift;
  auto operator<=>(const RcMatch&) const = default;
};

struct RcDrawItem {
  int x, y;  // output pixels
  const RcImage* image;
  int layer;
  int order;  // found order: equal layers draw in it
};

struct RcPlaying {
  bool mute_ay, mute_beeper;
  std::shared_ptr<SoundTrack> sound;
};

// The live volumes that muting changes, and the sound renderer's rebuild after a change.
struct RcVolumeControl {
  uint32_t* beeper = nullptr;
  uint32_t* ay = nullptr;
  void (*apply)() = nullptr;
};

enum RcView { RC_VIEW_RECOLOR = 0, RC_VIEW_BITMAP = 1, RC_VIEW_PLAIN = 2 };

struct RcEngine {
  std::filesystem::path pack_dir = "game";
  uint32_t sound_rate = 44100;
  RcVolumeControl volumes;

  RcRuleSet rules;
  bool rules_loaded = false;
  bool load_failed = false;  // reported once; the engine then runs without rules
  uint32_t saved_beeper = 0, saved_ay = 0;
  bool muted_beeper = false, muted_ay = false;
  int view = RC_VIEW_RECOLOR;

  // Sorted vectors serve as the frame's sets; they keep their capacity from frame to frame.
  std::vector<RcMatch> protected_now, protected_before;
  std::vector<const RcRule*> sounds_now, sounds_before;  // by rule id
  std::vector<RcDrawItem> draw;
  std::vector<const RcRule*> events;
  std::map<uint32_t, RcPlaying> playing;  // slot -> sound
};

// One frame of the engine on `screen`, painting over `picture` (which holds the plain
// double-size picture). Loads the rules on its first call.
void recolor_engine_frame(RcEngine& engine, const RcScreen& screen, RcPicture picture);

// Pattern tests at key position (x, y); pixel rules use the shifted pattern of `shift`.
bool pattern_matches(const RcRule& rule, const RcScreen& screen, int x, int y, int shift);
int pattern_score(const RcRule& rule, const RcScreen& screen, int x, int y, int shift);
