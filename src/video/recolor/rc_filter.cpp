// The "Recolor Renderer" filter entry: view modes, the screen bitmap and the engine's frame.
#include "video/recolor/rc_filter.h"

#include <algorithm>
#include <cstring>

#include "config/config.h"
#include "host/host.h"
#include "sound/sound.h"
#include "video/output.h"
#include "video/palette.h"
#include "video/render_plain.h"

RcEngine recolor_engine;

// Refilled completely by every recolor_render_from call, so no ink carries over from one frame to
// the next. Being shared, it allows one call at a time.
static RcScreen screen;
static std::string pack_dir_override;

void recolor_set_pack_dir(const std::string& dir) { pack_dir_override = dir; }

std::filesystem::path recolor_pack_dir() {
  if (!pack_dir_override.empty()) return pack_dir_override;
  if (conf.recolor_dir[0]) return conf.recolor_dir;
  return "game";
}

// Clears the whole bitmap first: lines and cells that a smaller frame buffer lacks stay paper, and
// the bytes after column 39 stay zero for the pixel pass.
void extract_screen(const RcFrameBufferView& fb, RcScreen& s) {
  std::memset(&s, 0, sizeof s);
  const unsigned lines = std::min<unsigned>(fb.height, RC_SCREEN_HEIGHT);
  const unsigned cells = std::min<unsigned>(fb.width / 8, RC_SCREEN_BYTES);
  for (unsigned y = 0; y < lines; y++) {
    const uint8_t* line = fb.cells + size_t(y) * fb.stride;
    for (unsigned c = 0; c < cells; c++) s.bytes[y][c] = line[c * 2];
  }
}

void draw_screen_bitmap(const RcScreen& s, RcPicture picture) {
  const int width = std::min(picture.width, RC_PICTURE_WIDTH);
  const int height = std::min(picture.height, RC_PICTURE_HEIGHT);
  for (int y = 0; y < height; y++) {
    uint32_t* row = picture.pixels + size_t(y) * picture.pitch;
    const uint8_t* bits = s.bytes[y / 2];
    // Each bit covers two pixels across and, through y / 2, two down. For x = 37 the byte is 37 /
    // 16 = 2 and the bit is 18 & 7 = 2, tested with 0x80 >> 2 = 0x20.
    for (int x = 0; x < width; x++) row[x] = bits[x / 16] & (0x80 >> (x / 2 & 7)) ? 0x000000 : 0xFFFFFF;
  }
}

int view_after_keys(int view, const RcViewKeys& keys) {
  if (!keys.ctrl) return view;
  if (keys.key1) view = RC_VIEW_RECOLOR;
  if (keys.key2) view = RC_VIEW_PLAIN;
  if (keys.key3) view = RC_VIEW_BITMAP;
  return view;
}

void recolor_render_from(RcEngine& engine, const RcFrameBufferView& fb, uint8_t* dst, unsigned pitch,
                         RcPlainRender plain, const RcViewKeys& keys) {
  engine.view = view_after_keys(engine.view, keys);
  // `pitch` arrives in bytes, while RcPicture counts it in pixels of 4 bytes.
  RcPicture picture{reinterpret_cast<uint32_t*>(dst), pitch / 4, int(fb.width * 2), int(fb.height * 2)};
  extract_screen(fb, screen);
  if (engine.view == RC_VIEW_BITMAP) {
    draw_screen_bitmap(screen, picture);
    return;
  }
  // Must come before the engine, which paints over this picture.
  plain(dst, pitch);
  if (engine.view == RC_VIEW_RECOLOR) recolor_engine_frame(engine, screen, picture);
}

// Code 0 counts as a key that is not held, whatever key_state[0] contains.
static bool key_held(unsigned code) { return code && key_state[code] & 0x80; }

void recolor_render(uint8_t* dst, unsigned pitch) {
  // The engine paints 32-bit pixels; other depths get the plain picture.
  if (video_output.format != PIX_32) {
    render_double(dst, pitch);
    return;
  }
  // Copied only until the rules have loaded or failed to load; later changes to the directory or
  // sound rate do not reach the engine. The volumes go in as pointers, so muting acts on the live
  // configuration.
  if (!recolor_engine.rules_loaded && !recolor_engine.load_failed) {
    recolor_engine.pack_dir = recolor_pack_dir();
    recolor_engine.sound_rate = conf.sound_fq;
    recolor_engine.volumes = {&conf.beeper_vol, &conf.ay_vol, apply_sound_settings};
  }
  static const unsigned key1 = key_code_by_name("1", 1), key2 = key_code_by_name("2", 1),
                        key3 = key_code_by_name("3", 1);
  RcViewKeys keys{key_held(KEY_CONTROL), key_held(key1), key_held(key2), key_held(key3)};
  recolor_render_from(recolor_engine, {frame_buffer, video.width, video.height, video.stride}, dst, pitch,
                      render_double, keys);
}
