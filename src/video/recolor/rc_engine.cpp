// The recolor engine's frame: block, pixel and sound passes, protection, drawing, sounds.
#include "video/recolor/rc_engine.h"

#include <algorithm>
#include <bit>

#include "host/console.h"

namespace {

// Pixel rules have one image per shift of 0 to 7, with the shift already worked into data and
// mask, so that comparing stays bytewise.
const RcImage& image_for(const RcRule& rule, int shift) {
  return rule.is_pixel() ? *rule.shifted[shift] : *rule.pattern;
}

// The pattern's left column and top row for a key at (x, y); false when it leaves the bitmap.
bool pattern_place(const RcRule& rule, int x, int y, int* left, int* top) {
  // key_x counts bytes and key_y rows: with key_x = 2 a key found at x = 40 puts the left edge at
  // 24. pattern_matches has no bounds checks of its own and relies on this test.
  const RcImage& p = *rule.pattern;
  *left = x - 8 * p.key_x;
  *top = y - p.key_y;
  return *top >= 0 && *top + p.height <= RC_SCREEN_HEIGHT && *left >= 0 &&
         *left + p.width <= RC_SCREEN_WIDTH;
}

bool colours_hold(const RcRule& rule, RcPicture picture, int x, int y) {
  const int origin_x = x + rule.pattern->key_x, origin_y = y - rule.pattern->key_y;
  for (const RcColourCondition& c : rule.colour_conditions) {
    // The picture has twice the screen's resolution both ways, so screen pixel (10, 5) is tested
    // at (20, 10). A condition that falls outside the picture fails the rule.
    int px = 2 * (origin_x + c.x), py = 2 * (origin_y + c.y);
    if (px < 0 || py < 0 || px >= picture.width || py >= picture.height) return false;
    if (picture.pixels[size_t(py) * picture.pitch + px] != c.colour) return false;
  }
  return true;
}

// Bytes of the (shifted) pattern to compare from byte column `column`: a shifted pattern's
// last byte may lie past the right edge, where its mask is empty.
int bytes_inside(const RcImage& image, int column) {
  return std::min(image.row_bytes(), RC_SCREEN_BYTES - column);
}

void add_draw_item(RcEngine& e, const RcMatch& m) {
  const RcRule& r = *m.rule;
  // The list size before the push becomes the item's order, which later breaks ties within a
  // layer. The image pointer stays owned by the rule, and the position may be negative because
  // draw_image clips it.
  e.draw.push_back({2 * (m.x - 8 * r.pattern->key_x + r.target_x), 2 * (m.y - r.pattern->key_y + r.target_y),
                    r.replacement.get(), r.layer, int(e.draw.size())});
}

void found(RcEngine& e, const RcMatch& m) {
  const RcRule& rule = *m.rule;
  if (rule.is_sound()) {
    e.sounds_now.push_back(&rule);
    return;
  }
  add_draw_item(e, m);
  if (rule.protect) e.protected_now.push_back(m);
}

void try_rules(RcEngine& e, const RcRuleGroup& group, uint16_t key, const RcScreen& screen,
               RcPicture picture, int x, int y, int shift) {
  // The rules of one key lie next to each other in the group. There is no exit after a match, so
  // several rules can hit at the same place.
  for (unsigned i = group.first[key], end = i + group.count[key]; i < end; i++) {
    const RcRule& rule = *group.rules[i];
    int left, top;
    if (!pattern_place(rule, x, y, &left, &top)) continue;
    if (rule.has_colour_conditions && !colours_hold(rule, picture, x, y)) continue;
    if (!pattern_matches(rule, screen, x, y, shift)) continue;
    found(e, {&rule, x, y, shift});
  }
}

// Key rows 0, 8, ..., 224 at every byte column.
void block_pass(RcEngine& e, const RcRuleGroup& group, const RcScreen& screen, RcPicture picture) {
  if (group.rules.empty()) return;
  const bool any_keyless = group.count[0] != 0;
  for (int y = 0; y <= 224; y += 8) {
    for (int c = 0; c < RC_SCREEN_BYTES; c++) {
      uint16_t key = uint16_t(screen.bytes[y][c] << 8 | screen.bytes[y + 1][c]);
      // Slot 0 is reserved for keyless rules, which are tried at every position, so a zero key
      // moves to 0xFFFF. The full pattern comparison then tells empty cells from solid ones.
      if (!key) key = 0xFFFF;
      if (any_keyless) try_rules(e, group, 0, screen, picture, 8 * c, y, 0);
      if (group.any_with(key)) try_rules(e, group, key, screen, picture, 8 * c, y, 0);
    }
  }
}

// Key rows 0..231 at every pixel column.
void pixel_pass(RcEngine& e, const RcRuleGroup& group, const RcScreen& screen, RcPicture picture) {
  if (group.rules.empty()) return;
  const bool any_keyless = group.count[0] != 0;
  for (int y = 0; y <= 231; y++) {
    const uint8_t* row = screen.bytes[y];
    const uint8_t* below = screen.bytes[y + 1];
    for (int c = 0; c < RC_SCREEN_BYTES; c++) {
      // The next byte supplies the pixels that shifting brings in, so bytes[y] must be readable
      // one past the last column, and the row below the last key row as well.
      unsigned upper = row[c] << 8 | row[c + 1], lower = below[c] << 8 | below[c + 1];
      // With both rows empty all eight shifts would give a zero key, so the whole column is
      // skipped unless keyless rules need it.
      if (!upper && !lower && !any_keyless) continue;
      for (int s = 0; s < 8; s++) {
        // The high byte holds the eight pixels starting at column 8 * c + s, the low byte those
        // one row below. Bytes 0x01 and 0x80 at s = 7 give 0xC0.
        uint16_t key = uint16_t((upper << s) & 0xFF00) | ((lower << s) >> 8 & 0xFF);
        if (!key) key = 0xFFFF;
        if (any_keyless) try_rules(e, group, 0, screen, picture, 8 * c + s, y, s);
        if (group.any_with(key)) try_rules(e, group, key, screen, picture, 8 * c + s, y, s);
      }
    }
  }
}

void protection(RcEngine& e, const RcScreen& screen) {
  // Sorting serves both the removal of duplicates and the binary search below.
  std::sort(e.protected_now.begin(), e.protected_now.end());
  e.protected_now.erase(std::unique(e.protected_now.begin(), e.protected_now.end()), e.protected_now.end());
  // Matches kept from the last frame are appended behind this point, so the search must stay
  // within the sorted part.
  const size_t found_now = e.protected_now.size();
  for (const RcMatch& m : e.protected_before) {
    if (std::binary_search(e.protected_now.begin(), e.protected_now.begin() + found_now, m)) continue;
    // A match of the last frame that is no longer exact is still drawn while enough of its pixels
    // agree. It then goes into the new list, so it can last for many frames. Colour conditions are
    // not tested again.
    if (pattern_score(*m.rule, screen, m.x, m.y, m.shift) < m.rule->protection_threshold) continue;
    add_draw_item(e, m);
    e.protected_now.push_back(m);
  }
  std::sort(e.protected_now.begin(), e.protected_now.end());
}

void draw_image(RcPicture picture, const RcDrawItem& item) {
  const RcImage& image = *item.image;
  // Clips the image to the picture: at item.x = -6 an image 16 wide starts with its column 6,
  // which lands in picture column 0.
  const int x0 = std::max(0, -item.x), x1 = std::min(image.width, picture.width - item.x);
  const int y0 = std::max(0, -item.y), y1 = std::min(image.height, picture.height - item.y);
  for (int y = y0; y < y1; y++) {
    const uint32_t* from = &image.pixels[size_t(y) * image.width];
    uint32_t* to = &picture.pixels[size_t(item.y + y) * picture.pitch + item.x];
    for (int x = x0; x < x1; x++)
      if (from[x] != RC_TRANSPARENT) to[x] = from[x];
  }
}

bool by_id(const RcRule* a, const RcRule* b) { return a->id < b->id; }

void start_sounds(RcEngine& e) {
  for (const RcRule* rule : e.events) {
    // For a sound rule the layer field is the playback slot. A new event replaces what plays in
    // its slot, and slot 0 silences all slots.
    uint32_t slot = uint32_t(rule->layer);
    if (slot == 0) {
      for (auto& [s, playing] : e.playing) audio_channel_stop(playing.sound->stream);
      e.playing.clear();
      break;
    }
    if (auto it = e.playing.find(slot); it != e.playing.end()) {
      audio_channel_stop(it->second.sound->stream);
      e.playing.erase(it);
    }
  }
  // Starting waits until the stops are done, otherwise an event for slot 0 could cut off a sound
  // begun in the same frame.
  for (const RcRule* rule : e.events) {
    e.playing.emplace(uint32_t(rule->layer), RcPlaying{rule->mute_ay, rule->mute_beeper, rule->sound});
    audio_channel_play(rule->sound->stream, 1);
  }
}

// Muted while a muting sound plays; back to the volume saved at rules loading when the last
// one ends. A volume the engine did not mute is left as the user set it.
void apply_muting(RcEngine& e) {
  // Finished sounds are dropped first, so they no longer hold the mute.
  for (auto it = e.playing.begin(); it != e.playing.end();) {
    if (audio_channel_is_active(it->second.sound->stream) != AUDIO_PLAYING)
      it = e.playing.erase(it);
    else
      ++it;
  }
  bool mute_beeper = false, mute_ay = false;
  for (auto& [slot, playing] : e.playing) {
    mute_beeper |= playing.mute_beeper;
    mute_ay |= playing.mute_ay;
  }
  RcVolumeControl& v = e.volumes;
  if (!v.beeper || !v.ay) return;
  const uint32_t beeper_before = *v.beeper, ay_before = *v.ay;
  // Zero is written on each frame while muting lasts. The flag from the previous frame limits the
  // restore to the first frame after it: a saved 80 comes back once, and later changes by the user
  // stay.
  if (mute_beeper) *v.beeper = 0;
  else if (e.muted_beeper) *v.beeper = e.saved_beeper;
  if (mute_ay) *v.ay = 0;
  else if (e.muted_ay) *v.ay = e.saved_ay;
  e.muted_beeper = mute_beeper;
  e.muted_ay = mute_ay;
  if ((*v.beeper != beeper_before || *v.ay != ay_before) && v.apply) v.apply();
}

void sounds(RcEngine& e) {
  std::sort(e.sounds_now.begin(), e.sounds_now.end(), by_id);
  // A pattern seen at many places counts as one sound. Duplicates are adjacent after the sort by
  // id.
  e.sounds_now.erase(std::unique(e.sounds_now.begin(), e.sounds_now.end()), e.sounds_now.end());
  e.events.clear();
  auto now = e.sounds_now.begin(), before = e.sounds_before.begin();
  // Merges two lists sorted by id to find the differences; the older one was sorted in the
  // previous frame. With 2 and 5 before and 5 and 7 now, rule 2 has disappeared, rule 7 has
  // appeared, and rule 5 causes no event.
  while (now != e.sounds_now.end() || before != e.sounds_before.end()) {
    if (before == e.sounds_before.end() || (now != e.sounds_now.end() && (*now)->id < (*before)->id)) {
      if ((*now)->appears) e.events.push_back(*now);
      ++now;
    } else if (now == e.sounds_now.end() || (*before)->id < (*now)->id) {
      if ((*before)->disappears) e.events.push_back(*before);
      ++before;
    } else {
      ++now, ++before;
    }
  }
  std::sort(e.events.begin(), e.events.end(), by_id);
  start_sounds(e);
  apply_muting(e);
}

bool load_rules(RcEngine& e) {
  if (e.volumes.beeper) e.saved_beeper = *e.volumes.beeper;
  if (e.volumes.ay) e.saved_ay = *e.volumes.ay;
  try {
    // Match and sound lists keep pointers to these rules across frames, so replacing the rules
    // later requires emptying those lists first.
    e.rules = load_recolor_rules(e.pack_dir, e.sound_rate);
  } catch (const RcError& error) {
    con_error("%s", error.what());
    if (error.line_number)
      con_print(CON_WHITE, "recolor rules %s, line %d: %s\n", (e.pack_dir / "settings.txt").c_str(),
                error.line_number, error.line.c_str());
    // Stops the next frames from trying to load again and repeating the message.
    e.load_failed = true;
    return false;
  }
  e.rules_loaded = true;
  return true;
}

}  // namespace

bool pattern_matches(const RcRule& rule, const RcScreen& screen, int x, int y, int shift) {
  const RcImage& p = image_for(rule, shift);
  // x - shift is a multiple of 8: x = 43 with shift 3 gives byte 5, from which key_x is taken off.
  const int column = (x - shift) / 8 - p.key_x, top = y - p.key_y;
  const int bytes = bytes_inside(p, column), row_bytes = p.row_bytes();
  for (int r = 0; r < p.height; r++) {
    const uint8_t* screen_row = &screen.bytes[top + r][column];
    const uint8_t* data = &p.data[size_t(r) * row_bytes];
    const uint8_t* mask = &p.mask[size_t(r) * row_bytes];
    // Pixels with a clear mask bit are ignored. Data must be zero there, or the rule could not
    // match.
    for (int b = 0; b < bytes; b++)
      if ((screen_row[b] & mask[b]) != data[b]) return false;
  }
  return true;
}

int pattern_score(const RcRule& rule, const RcScreen& screen, int x, int y, int shift) {
  const RcImage& p = image_for(rule, shift);
  const int column = (x - shift) / 8 - p.key_x, top = y - p.key_y;
  const int bytes = bytes_inside(p, column), row_bytes = p.row_bytes();
  int score = 0;
  for (int r = 0; r < p.height; r++) {
    const uint8_t* screen_row = &screen.bytes[top + r][column];
    const uint8_t* data = &p.data[size_t(r) * row_bytes];
    const uint8_t* mask = &p.mask[size_t(r) * row_bytes];
    // Counts the pixels under the mask that equal the pattern. Screen 0xF0, data 0xC0 and mask
    // 0xF0 agree in two pixels, so the byte adds 2.
    for (int b = 0; b < bytes; b++) score += std::popcount(unsigned(~(screen_row[b] ^ data[b]) & mask[b]));
  }
  return score;
}

void recolor_engine_frame(RcEngine& e, const RcScreen& screen, RcPicture picture) {
  // The picture is passed by value, so the limits apply only inside this call while the pixels
  // stay shared.
  picture.width = std::min(picture.width, RC_PICTURE_WIDTH);
  picture.height = std::min(picture.height, RC_PICTURE_HEIGHT);
  if (!e.rules_loaded) {
    if (e.load_failed || !load_rules(e)) return;
  }
  e.draw.clear();
  e.protected_now.clear();
  e.sounds_now.clear();
  // The passes only collect matches. Drawing waits until all are done, so colour conditions see
  // the picture before any replacement.
  block_pass(e, e.rules.groups[RC_BLOCK], screen, picture);
  pixel_pass(e, e.rules.groups[RC_PIXEL], screen, picture);
  block_pass(e, e.rules.groups[RC_SOUND_BLOCK], screen, picture);
  pixel_pass(e, e.rules.groups[RC_SOUND_PIXEL], screen, picture);
  protection(e, screen);
  // std::sort needs no buffer, unlike a stable sort; the found order keeps it deterministic.
  std::sort(e.draw.begin(), e.draw.end(), [](const RcDrawItem& a, const RcDrawItem& b) {
    return a.layer != b.layer ? a.layer < b.layer : a.order < b.order;
  });
  // Higher layers are drawn later and cover lower ones; within a layer the match queued last ends
  // on top.
  for (const RcDrawItem& item : e.draw) draw_image(picture, item);
  sounds(e);
  // Hands this frame's lists to the next one and reuses the old buffers, which are cleared at the
  // start of the next frame.
  std::swap(e.sounds_now, e.sounds_before);
  std::swap(e.protected_now, e.protected_before);
}
