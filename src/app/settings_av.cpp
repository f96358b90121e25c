// The settings pages of picture and sound: VIDEO, AY, SOUND and LEDS.
#include <cstdio>

#include "app/gs_dialog.h"
#include "app/settings_ui.h"
#include "sound/gs_hle.h"
#include "video/filters.h"

namespace settings_ui {

// Builds the page anew from the working copy, so a change of filter also changes which controls
// follow it and which are greyed.
std::vector<UiControl> video_page(SettingsSheet& s) {
  EmulatorConfig& c = s.copy;
  std::vector<UiControl> out;
  unsigned current = find_filter(c.video);
  std::vector<std::string> names;
  // Maps a place in the shown list to a filter number, as hidden filters are left out unless one
  // is in use. With only filter 1 hidden, places 0, 1, 2 stand for filters 0, 2, 3.
  std::vector<unsigned> index;
  int shown = -1;
  for (unsigned f = 0; f < N_FILTERS; f++) {
    if (filter_hidden[f] && f != current) continue;
    if (f == current) shown = int(names.size());
    names.push_back(video_filters[f].name);
    index.push_back(f);
  }
  // `index` is captured by value because the local vector is gone when the callback runs; `c` may
  // be a reference because it lives in the sheet.
  out.push_back(choice("filter", shown, names, "[VIDEO] VIDEO", [&c, index](int v) {
    copy_field(c.video, video_filters[index[size_t(v)]].key);
  }));
  uint32_t flags = video_filters[current].flags;
  // The chunky filters show the chunk size in the place where the others show the border.
  if (flags & (FILTER_CHUNKY16 | FILTER_CHUNKY32))
    out.push_back(coded("chunk size", c.chunk_size, {"2x2", "4x4", "auto-detect"}, {2, 4, 0},
                        "[VIDEO] ChunkSize", true));
  else
    out.push_back(coded("border", c.border, {"none", "small", "wide"},
                        {BORDER_NONE, BORDER_SMALL, BORDER_WIDE}, "[VIDEO] Border", true));
  std::vector<std::string> palettes;
  for (unsigned p = 0; p < c.palette_count; p++) palettes.push_back(c.palettes[p].name);
  out.push_back(choice("palette", int(c.color), palettes, "[COLORS] color",
                       [&c](int v) { c.color = uint32_t(v); }));
  std::vector<std::string> drivers;
  for (const RenderDriver& d : render_drivers) drivers.push_back(d.name);
  // Names and codes pair up by position, so a driver added to `render_drivers` needs another
  // number in this list.
  UiControl driver = coded("render driver", c.driver, drivers, {0, 1, 2, 3, 4, 5, 6}, "[VIDEO] driver");
  out.push_back(ui_disabled_unless(flags & FILTER_DRIVER, driver));
  out.push_back(ui_same_line(check("low quality", c.fastlines, "[VIDEO] fastlines")));
  out.push_back(check("Update border for all filters", c.update, "[VIDEO] Update"));
  out.push_back(check("VSync", c.vsync, "[VIDEO] VSync"));
  out.push_back(ui_same_line(check("Flash-Color", c.flash_color, "[VIDEO] FlashColor")));
  out.push_back(ui_same_line(check("Noflic", c.no_flic, "[VIDEO] NoFlic")));
  out.push_back(number("Skipframe", c.skip_frame, "[VIDEO] SkipFrame"));
  out.push_back(number("Skipframe on Maxspeed", c.skip_frame_maxspeed, "[VIDEO] SkipFrameMaxSpeed"));
  out.push_back(number("min Y-resolution", c.min_res, "[VIDEO] MinRes"));
  out.push_back(slider("scanlines intensity", c.scan_intens, 0, 100, "[VIDEO] ScanIntens"));
  out.push_back(coded("scale video", c.scale, {"1", "2", "3", "4"}, {1, 2, 3, 4}, "[VIDEO] scale", true));
  out.push_back(coded("screenshot format", c.scrshot, {"scr", "bmp", "png"},
                      {SCRSHOT_SCR, SCRSHOT_BMP, SCRSHOT_PNG}, "[VIDEO] ScrShot", true));
  return out;
}

std::vector<UiControl> ay_page(SettingsSheet& s) {
  EmulatorConfig& c = s.copy;
  std::vector<UiControl> out;
  out.push_back(choice("Stereo Preset", c.stereo.selected, c.stereo.names, "[AY] STEREO",
                       [&c](int v) { c.stereo.selected = v; }));
  out.push_back(choice("Volume Table", c.voltab.selected, c.voltab.names, "[AY] VOLTAB",
                       [&c](int v) { c.voltab.selected = v; }));
  // Labels and codes pair by position, not by likeness: "single chip" stores AY_SCHEME_NONE and
  // "default" stores AY_SCHEME_SINGLE.
  out.push_back(coded("Turbo Sound", c.ay_scheme, {"single chip", "default", "PSEUDO", "QUADRO", "RUV", "NOLK"},
                      {AY_SCHEME_NONE, AY_SCHEME_SINGLE, AY_SCHEME_PSEUDO, AY_SCHEME_QUADRO,
                       AY_SCHEME_RUV, AY_SCHEME_NOLK},
                      "[AY] Scheme"));
  UiControl clock;
  clock.kind = UI_FIELD;
  clock.label = "Chip Clock Speed";
  clock.text = std::to_string(c.ay_fq);
  clock.options = {"1774400", "3500000", "1750000"};
  clock.tip = "[AY] Fq, in Hz";
  // Nothing is checked while typing. Text without digits gives 0 and "3.5" gives 3; settings_check
  // refuses both later, as they lie below 100000.
  clock.changed = [&c](int, const std::string& t) { c.ay_fq = uint32_t(strtoul(t.c_str(), nullptr, 10)); };
  out.push_back(clock);
  out.push_back(coded("Bus Reaction", c.ay_chip, {"AY-3-8910", "YM2149F", "YM2203"},
                      {CHIP_AY, CHIP_YM, CHIP_YM2203}, "[AY] Chip"));
  out.push_back(check("Use Digital Samples", c.use_samples, "[AY] UseSamples"));
  return out;
}

std::vector<UiControl> sound_page(SettingsSheet& s) {
  EmulatorConfig& c = s.copy;
  std::vector<UiControl> out;
  UiControl off;
  off.kind = UI_CHECK;
  off.label = "Disable sound (max speed)";
  // The box is the opposite of the stored field: ticked means `sound_enabled` is 0. Both this line
  // and the callback have to invert.
  off.value = !c.sound_enabled;
  off.tip = "[SOUND] Enabled (the inverse)";
  off.changed = [&c](int v, const std::string&) { c.sound_enabled = !v; };
  out.push_back(off);
  out.push_back(check("Lowpass filter", c.sound_filter, "[SOUND] SoundFilter"));
  out.push_back(ui_separator());
  constexpr int VOLUME_MAX = 16384;
  out.push_back(slider("Beeper", c.beeper_vol, 0, VOLUME_MAX, "[SOUND] BeeperVol"));
  out.push_back(slider("MIC out", c.mic_out_vol, 0, VOLUME_MAX, "[SOUND] MicOutVol"));
  out.push_back(slider("MIC in", c.mic_in_vol, 0, VOLUME_MAX, "[SOUND] MicInVol"));
  out.push_back(slider("Sound Chip", c.ay_vol, 0, VOLUME_MAX, "[SOUND] AYVol"));
  out.push_back(slider("Covox on FB", c.covox_fb_vol, 0, VOLUME_MAX, "[SOUND] CovoxFBVol"));
  out.push_back(slider("Covox on DD", c.covox_dd_vol, 0, VOLUME_MAX, "[SOUND] CovoxDDVol"));
  out.push_back(slider("Soundrive", c.sd_vol, 0, VOLUME_MAX, "[SOUND] SDVol"));
  out.push_back(slider("BASS mod-player", c.bass_vol, 0, VOLUME_MAX, "[SOUND] BASSVol"));
  out.push_back(slider("General Sound", c.gs_vol, 0, VOLUME_MAX, "[SOUND] GSVol"));
  out.push_back(check("GS Reset", c.gs_reset, "[SOUND] GSReset"));
  // The module the high-level card received, as a file of its own.
  out.push_back(ui_same_line(ui_button("save mod", gs_save_music_dialog,
                                 conf.gs_type == GS_BASS && gs_hle.module_length != 0)));
  return out;
}

std::vector<UiControl> leds_page(SettingsSheet& s) {
  EmulatorConfig& c = s.copy;
  std::vector<UiControl> out;
  out.push_back(check("Enable leds", c.leds, "[LEDS] leds"));
  bool on = c.leds;
  // The pointer to member lets one loop build the three controls of each indicator from its packed
  // field in LedPositions.
  struct Indicator {
    const char* name;
    const char* key;
    uint32_t LedPositions::*field;
  } indicators[] = {
      {"AY", "[LEDS] AY", &LedPositions::ay},          {"loading", "[LEDS] LOAD", &LedPositions::load},
      {"input", "[LEDS] Input", &LedPositions::input}, {"performance", "[LEDS] Perf", &LedPositions::perf},
      {"local time", "[LEDS] Time", &LedPositions::time},
      {"on-screen watches", "[LEDS] OSW", &LedPositions::osw},
      {"memory band", "[LEDS] MemBand", &LedPositions::memband},
  };
  for (const Indicator& ind : indicators) {
    // A reference into the sheet's copy, not to a loop local, so the callbacks can still write
    // through it after this function has returned.
    uint32_t& packed = c.led.*ind.field;
    // The low 16 bits are read as signed, so 0xFFF6 gives x = -10. The y field has only 15 bits,
    // which no integer type matches, so its sign is worked out on the next line.
    int x = int16_t(packed & 0xFFFF), y = int(packed >> 16 & 0x7FFF);
    // Bit 14 is the sign of y: 0x7FF6 is 32758, and taking off 32768 gives -10.
    if (y & 0x4000) y -= 0x8000;
    bool enabled = packed >> 31;
    // Bit 31 enabled, bits 16-30 y, bits 0-15 x.
    auto pack = [&packed](bool e, int nx, int ny) {
      // Enabled with x = -10 and y = 5 packs to 0x8005FFF6. The masks keep a negative y out of the
      // enabled bit and a negative x out of y. Values too wide for their field wrap: x = 40000 is
      // read back as -25536.
      packed = uint32_t(e) << 31 | (uint32_t(ny) & 0x7FFF) << 16 | (uint32_t(nx) & 0xFFFF);
    };
    UiControl box;
    box.kind = UI_CHECK;
    box.label = ind.name;
    box.value = enabled;
    box.tip = ind.key;
    // Each of the three callbacks changes one part and writes back the other two as they were when
    // the page was built, so the controls must be rebuilt after an edit before the next one.
    box.changed = [pack, x, y](int v, const std::string&) { pack(v != 0, x, y); };
    out.push_back(ui_disabled_unless(on, box));
    UiControl fx;
    fx.kind = UI_NUMBER;
    // The indicator's name keeps the labels of the rows apart, as in "X##AY" and "X##input".
    fx.label = std::string("X##") + ind.name;
    fx.value = x;
    fx.same_line = true;
    fx.tip = "negative: from the right edge";
    fx.changed = [pack, enabled, y](int v, const std::string&) { pack(enabled, v, y); };
    out.push_back(ui_disabled_unless(on, fx));
    // Copied from the x control for its kind and its place on the same line; everything that
    // differs for y is replaced below.
    UiControl fy = fx;
    fy.label = std::string("Y##") + ind.name;
    fy.value = y;
    fy.tip = "negative: from the bottom";
    fy.changed = [pack, enabled, x](int v, const std::string&) { pack(enabled, x, v); };
    out.push_back(ui_disabled_unless(on, fy));
  }
  out.push_back(ui_disabled_unless(on, check("T-states", c.perf_show_t, "[LEDS] PerfShowT")));
  out.push_back(ui_disabled_unless(on, coded("memory band", c.band_bpp, {"64", "128", "256", "512"},
                                          {64, 128, 256, 512}, "[LEDS] BandBpp: bytes per pixel", true)));
  // Unlike the two controls before it, this one stays usable when "Enable leds" is off.
  out.push_back(check("Use keyboard leds for AY", c.kbd_ay, "[LEDS] KBD_AY"));
  return out;
}

}  // namespace settings_ui
