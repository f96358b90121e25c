/*
 * Loads the configuration: finds the INI file, parses it into config_ini and fills conf from it
 * section by section. load_config() sets the directories and calls read_config(), which resets
 * conf and the list pool and runs read_all(). Plain numbers come from one table; paths, keywords
 * and lists have their own readers, and later steps rely on values stored by earlier ones. The
 * parsed text stays in config_ini, so ROM sets, timing presets, stereo and volume tables and the
 * Atari palette can be read from it afterwards. A failed load returns 0 with a text in the error
 * argument.
 */
#include "config/load.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include "config/companion.h"
#include "config/keywords.h"
#include "config/colors.h"
#include "config/limits.h"
#include "config/lists.h"
#include "config/messages.h"
#include "config/number_keys.h"
#include "config/paths.h"

IniFile config_ini;
std::string config_path;

namespace {

// A reference, not a copy: after read_config() loads another file, the helpers below read the new
// contents.
const IniFile& ini = config_ini;

std::string str(const char* section, const char* key, const char* def = "") {
  return ini_string(ini, section, key, def);
}
int32_t num(const char* section, const char* key, int32_t def) {
  return ini_int(ini, section, key, def);
}
uint8_t flag(const char* section, const char* key, int def) {
  return num(section, key, def) != 0;
}
// Keeps the low 8 bits of the number, so 255 stays 255 and -1 also becomes 255.
uint8_t byte(const char* section, const char* key, int def) {
  return uint8_t(num(section, key, def));
}
// A path that does not fit is dropped rather than cut: a shortened name may open another file.
template <size_t N>
void path(char (&dst)[N], const char* section, const char* key, const char* def = "") {
  std::string full = find_data_file(str(section, key, def));
  // A name of exactly N characters is already too long, since the field also holds the terminating
  // zero.
  if (full.size() >= N) {
    config_error("path too long in [%s] %s: %s", section, key, full.c_str());
    full.clear();
  }
  copy_field(dst, full);
}
// A keyword by the first (or last) word that begins the value; `def` when none does.
template <size_t N>
uint8_t first_word(const std::string& value, const Keyword (&list)[N], uint8_t def) {
  // Where one word begins another, the longer must stand first in the list: "SDHC" before "SD",
  // "NEMO-A8" before "NEMO". Otherwise the shorter word would match first and hide the longer one.
  const char* words[N];
  for (size_t i = 0; i < N; i++) words[i] = list[i].word;
  int i = keyword_first(value, words, N);
  return i < 0 ? def : list[i].code;
}
template <size_t N>
uint8_t last_word(const std::string& value, const Keyword (&list)[N], uint8_t def) {
  // Here the longer word must stand later: the value "ddrawh" begins with both "ddraw" and
  // "ddrawh", and the last match gives VD_DDRAWH.
  const char* words[N];
  for (size_t i = 0; i < N; i++) words[i] = list[i].word;
  int i = keyword_last(value, words, N);
  return i < 0 ? def : list[i].code;
}

}  // namespace

using C = EmulatorConfig;

// Each row names the section, the key, the kind, the field of conf and the number used when the
// key is missing. Rows are stored without a range check; the [ULA] timings and the sound rate are
// checked later by read_ula() and read_sound().
constexpr NumberKey number_keys[] = {
    {"MISC", "HideConsole", FLAG, &C::hide_console, 0},
    {"MISC", "ConfirmExit", FLAG, &C::confirm_exit, 0},
    {"MISC", "ShareCPU", FLAG, &C::share_cpu, 0},
    {"MISC", "HighPriority", FLAG, &C::high_priority, 0},
    {"MISC", "HighResolutionTimer", FLAG, &C::high_res_timer, 0},
    {"MISC", "TapeTraps", FLAG, &C::tape_traps, 1},
    {"MISC", "TapeAutoStart", FLAG, &C::tape_auto_start, 1},
    {"MISC", "EFF7mask", BYTE, &C::eff7_mask, 0},
    {"MISC", "SMUC", FLAG, &C::smuc, 0},
    {"MISC", "Sna128Lock", FLAG, &C::sna128_lock, 1},
    {"MISC", "ZC", FLAG, &C::zc, 0},
    {"MISC", "Rewind", NUMBER, &C::rewind, 60},
    {"ULA", "Frame", NUMBER, &C::frame_tstates, 71680},
    {"ULA", "Paper", NUMBER, &C::paper, 17989},
    {"ULA", "Line", NUMBER, &C::line, 224},
    {"ULA", "int", NUMBER, &C::int_rate, 50},
    {"ULA", "intlen", NUMBER, &C::int_length, 32},
    {"ULA", "4TBorder", FLAG, &C::border_4t, 0},
    {"ULA", "EvenM1", FLAG, &C::even_m1, 0},
    {"ULA", "FloatBus", FLAG, &C::float_bus, 0},
    {"ULA", "FloatDOS", FLAG, &C::float_dos, 0},
    {"ULA", "PortFF", FLAG, &C::port_ff, 0},
    {"ULA", "AtmMemSwap", FLAG, &C::atm_mem_swap, 0},
    {"ULA", "UsePalette", FLAG, &C::use_palette, 1},
    {"ULA", "ProfiMonochrome", FLAG, &C::profi_monochrome, 0},
    {"VIDEO", "FlashColor", FLAG, &C::flash_color, 0},
    {"VIDEO", "SkipFrame", BYTE, &C::skip_frame, 0},
    {"VIDEO", "VSync", FLAG, &C::vsync, 0},
    {"VIDEO", "FullScr", FLAG, &C::full_scr, 1},
    {"VIDEO", "Refresh", NUMBER, &C::refresh, 0},
    {"VIDEO", "SkipFrameMaxSpeed", BYTE, &C::skip_frame_maxspeed, 33},
    {"VIDEO", "Update", FLAG, &C::update, 1},
    {"VIDEO", "ChunkSize", BYTE, &C::chunk_size, 0},
    {"VIDEO", "NoFlic", FLAG, &C::no_flic, 0},
    {"VIDEO", "AltNoFlic", FLAG, &C::alt_no_flic, 0},
    {"VIDEO", "ScanIntens", NUMBER, &C::scan_intens, 66},
    {"VIDEO", "PixelScroll", FLAG, &C::pixel_scroll, 0},
    {"VIDEO", "DetectModel", FLAG, &C::detect_model, 1},
    {"VIDEO", "scale", BYTE, &C::scale, 2},
    {"VIDEO", "rsm.frames", BYTE, &C::rsm_frames, 8},
    {"VIDEO", "fastlines", FLAG, &C::fastlines, 0},
    {"VIDEO", "MinRes", NUMBER, &C::min_res, 0},
    {"VIDEO", "ffmpeg.newconsole", FLAG, &C::ffmpeg_newconsole, 1},
    {"VIDEO", "winscale", NUMBER, &C::winscale, 1},
    {"Beta128", "beta128", FLAG, &C::beta128, 1},
    {"Beta128", "Traps", FLAG, &C::beta_traps, 1},
    {"Beta128", "Fast", FLAG, &C::fast, 1},
    {"Beta128", "Noise", FLAG, &C::noise, 0},
    {"LEDS", "leds", FLAG, &C::leds, 1},
    {"LEDS", "KBD_AY", FLAG, &C::kbd_ay, 1},
    {"LEDS", "PerfShowT", FLAG, &C::perf_show_t, 0},
    {"SOUND", "Enabled", FLAG, &C::sound_enabled, 1},
    {"SOUND", "GSReset", FLAG, &C::gs_reset, 0},
    {"SOUND", "Fq", NUMBER, &C::sound_fq, 44100},
    {"SOUND", "Latency", NUMBER, &C::sound_latency, 40},
    {"SOUND", "DSPrimary", FLAG, &C::ds_primary, 0},
    {"SOUND", "SoundFilter", FLAG, &C::sound_filter, 0},
    {"SOUND", "RejectDC", FLAG, &C::reject_dc, 1},
    {"SOUND", "BeeperVol", NUMBER, &C::beeper_vol, 4000},
    {"SOUND", "MicOutVol", NUMBER, &C::mic_out_vol, 1000},
    {"SOUND", "MicInVol", NUMBER, &C::mic_in_vol, 1000},
    {"SOUND", "AYVol", NUMBER, &C::ay_vol, 4000},
    {"SOUND", "CovoxFB", FLAG, &C::covox_fb, 0},
    {"SOUND", "CovoxFBVol", NUMBER, &C::covox_fb_vol, 8192},
    {"SOUND", "CovoxDD", FLAG, &C::covox_dd, 0},
    {"SOUND", "CovoxDDVol", NUMBER, &C::covox_dd_vol, 4000},
    {"SOUND", "SD", FLAG, &C::sd, 0},
    {"SOUND", "SDVol", NUMBER, &C::sd_vol, 4000},
    {"SOUND", "Saa1099", FLAG, &C::saa1099, 0},
    {"SOUND", "GSVol", NUMBER, &C::gs_vol, 8000},
    {"SOUND", "BASSVol", NUMBER, &C::bass_vol, 8000},
    {"SAA1099", "Fq", NUMBER, &C::saa1099_fq, 8000000},
    {"AY", "Fq", NUMBER, &C::ay_fq, 1774400},
    {"AY", "UseSamples", FLAG, &C::use_samples, 0},
    {"INPUT", "JoyMouse", FLAG, &C::joy_mouse, 0},
    {"INPUT", "SwapMouse", FLAG, &C::swap_mouse, 0},
    {"INPUT", "KJoystick", FLAG, &C::k_joystick, 1},
    {"INPUT", "Matrix", FLAG, &C::matrix, 1},
    {"INPUT", "FireRate", BYTE, &C::fire_rate, 1},
    {"INPUT", "AltLock", FLAG, &C::alt_lock, 1},
    {"INPUT", "HoldDelay", BYTE, &C::hold_delay, 2},
    {"INPUT", "ReleaseDelay", BYTE, &C::release_delay, 5},
    {"INPUT", "NewlineDelay", BYTE, &C::newline_delay, 20},
    {"INPUT", "KeybPCMode", FLAG, &C::keyb_pc_mode, 0},
    {"INPUT", "ATMKBD", FLAG, &C::atm_keyboard, 0},
    {"INPUT", "Joy", NUMBER, &C::joy, 0},
    {"HDD", "SkipReal", FLAG, &C::skip_real, 0},
};
const size_t number_key_count = sizeof number_keys / sizeof number_keys[0];

namespace {

void read_number_keys() {
  for (size_t n = 0; n < number_key_count; n++) {
    const NumberKey& k = number_keys[n];
    int32_t v = num(k.section, k.key, k.def);
    // A wide field takes the signed number as its 32-bit pattern, so -1 is stored as 4294967295;
    // the range checks cast it back. A small field holds 0 or 1 for a FLAG and the low 8 bits for
    // other kinds.
    if (k.wide) conf.*k.wide = uint32_t(v);
    else conf.*k.small = k.kind == FLAG ? v != 0 : uint8_t(v);
  }
}

// Drops a trailing remark and the blanks before it: "abc  ; note" gives "abc". Trailing blanks go
// even when there is no semicolon.
std::string cut_at_semicolon(std::string value) {
  size_t semi = value.find(';');
  if (semi != std::string::npos) value.resize(semi);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
  return value;
}

int check_version(std::string& error) {
  unsigned major, minor, patch;
  std::string v = str("*", "VELMOR");
  // "0.38.0" passes, as 0 * 256 + 38 is 38. All three numbers must be present; text after the
  // third is ignored.
  if (sscanf(v.c_str(), "%u.%u.%u", &major, &minor, &patch) != 3 ||
      major * 256 + minor != 38 || patch != 0) {
    error = "wrong ini-file version";
    return 0;
  }
  return 1;
}

void read_misc_first() {
  path(conf.help, "MISC", "Help", "help_eng.html");
  conf.sync_mode = first_word(str("MISC", "SyncMode", "SOUND"), kw_sync_mode, SYNC_SOUND);
}

void read_rom_section() {
  copy_field(conf.sos_labels, find_data_file("sos.l"));
  static constexpr struct {
    const char* key;
    char (C::*field)[PATH_CHARS];
  } roms[] = {
      {"ATM1", &C::atm1_rom},   {"ATM2", &C::atm2_rom},    {"ATM3", &C::atm3_rom},
      {"SCORP", &C::scorp_rom}, {"PROFROM", &C::prof_rom}, {"PROFI", &C::profi_rom},
      {"PLUS3", &C::plus3_rom}, {"QUORUM", &C::quorum_rom}, {"GS", &C::gs_rom},
  };
  for (const auto& rom : roms) path(conf.*rom.field, "ROM", rom.key);
  // Without a ROMSET key the name is "default", so the paths come from [ROM.default].
  copy_field(conf.romset, str("ROM", "ROMSET", "default"));
  if (conf.romset[0]) read_romset(conf.romset);
}

void read_misc_second() {
  conf.cmos = first_word(str("MISC", "CMOS"), kw_cmos, CMOS_NONE);
  conf.cache_size = byte("MISC", "Cache", 0);
  if (conf.cache_size != 16 && conf.cache_size != 32) conf.cache_size = 0;
  const char* models[N_MEMORY_MODELS];
  for (unsigned i = 0; i < N_MEMORY_MODELS; i++) models[i] = memory_model_keys[i];
  // The index found is stored as the model code itself, so memory_model_keys must stay in the
  // order of the model numbers. The last matching key wins, as in last_word().
  int model = keyword_last(str("MISC", "HIMEM"), models, N_MEMORY_MODELS);
  conf.memory_model = model < 0 ? PENTAGON : uint32_t(model);
  int32_t ram = num("MISC", "RamSize", 128);
  // A size outside this list is stored as 0, not rounded: 300 gives 0.
  conf.ram_size = (ram == 128 || ram == 256 || ram == 512 || ram == 1024 || ram == 4096)
                      ? uint32_t(ram) : 0;
  copy_field(conf.dir, str("MISC", "DIR"));
  if (conf.dir[0]) {
    // Record the directory's full form; the process enters it only at the end of start-up.
    std::error_code ec;
    // canonical() needs a path that exists. With `ec` it reports failure instead of throwing, and
    // the text from the file then stays in conf.dir.
    auto full = std::filesystem::canonical(conf.dir, ec);
    if (!ec) copy_field(conf.dir, full.string());
  }
  conf.reset_target = first_word(str("MISC", "RESET"), kw_reset, RT_BASIC48);
  std::string modem = str("MISC", "Modem");
  conf.modem_port = 0;
  conf.modem_path[0] = 0;
  // "COM3" gives port 3 and "/dev/ttyS2", because the device numbers start at 0. "COM0" and
  // "COM256" leave port 0 and an empty path. Other text is taken as a path and leaves the port at
  // 0.
  if (istarts_with(modem, "COM")) {
    int n = atoi(modem.c_str() + 3);
    if (n > 0 && n < 256) {
      conf.modem_port = uint32_t(n);
      copy_field(conf.modem_path, "/dev/ttyS" + std::to_string(n - 1));
    }
  } else if (!modem.empty()) {
    path(conf.modem_path, "MISC", "Modem");
  }
}

void read_ula() {
  // Needs the numbers that read_number_keys() stored, and must run before read_sound(), whose
  // upper limit uses int_rate.
  check_timing_limits("ULA");
  read_named_list(ini, "ULA", "preset", conf.preset, -1);
}

void read_video() {
  copy_field(conf.video, str("VIDEO", "VIDEO"));
  conf.driver = last_word(str("VIDEO", "driver"), kw_driver, VD_DDRAW);
  conf.rsm_mode = first_word(str("VIDEO", "rsm.mode"), kw_rsm_mode, 1);
  copy_field(conf.atari_preset, str("VIDEO", "AtariPreset"));
  conf.border = first_word(str("VIDEO", "Border"), kw_border, BORDER_SMALL);
  copy_field(conf.hide, cut_at_semicolon(str("VIDEO", "Hide")));
  conf.scrshot = first_word(str("VIDEO", "ScrShot"), kw_scrshot, SCRSHOT_SCR);
  copy_field(conf.ffmpeg_exec, str("VIDEO", "ffmpeg.exec", "ffmpeg"));
  copy_field(conf.ffmpeg_parm, str("VIDEO", "ffmpeg.parm"));
  copy_field(conf.ffmpeg_vout, str("VIDEO", "ffmpeg.vout", "video#.avi"));
}

void read_beta128() {
  int32_t il = num("Beta128", "IL", 1);
  // The file counts from 1 and the field from 0: 1, 2 and 3 become 0, 1 and 2. Other numbers are
  // treated like 1.
  conf.il = (il >= 1 && il <= 3) ? uint8_t(il - 1) : 0;
  path(conf.boot, "Beta128", "BOOT");
}

void read_leds() {
  int32_t bpp = num("LEDS", "BandBpp", 512);
  conf.band_bpp = (bpp == 64 || bpp == 128 || bpp == 256) ? uint32_t(bpp) : 512;
  static constexpr struct {
    const char* key;
    uint32_t LedPositions::*field;
  } positions[] = {
      {"AY", &LedPositions::ay},       {"Perf", &LedPositions::perf}, {"LOAD", &LedPositions::load},
      {"Input", &LedPositions::input}, {"Time", &LedPositions::time}, {"OSW", &LedPositions::osw},
      {"MemBand", &LedPositions::memband},
  };
  for (const auto& led : positions) conf.led.*led.field = pack_led_position(str("LEDS", led.key));
}

void read_sound() {
  conf.sound_drv = first_word(str("SOUND", "SoundDrv"), kw_sound_drv, SOUNDDRV_NONE);
  conf.sound_buffer = 0;
  if (conf.sound_drv == SOUNDDRV_WAVE) {
    int32_t buffers = num("SOUND", "SoundBuffer", 0);
    // A missing, zero or negative count becomes 6, and 32 or more becomes 31. With the other
    // drivers the field stays 0.
    conf.sound_buffer = buffers <= 0 ? 6 : buffers >= 32 ? 31 : uint32_t(buffers);
  }
  conf.gs_type = first_word(str("SOUND", "GSTYPE"), kw_gs_type, GS_NONE);
  check_sound_limits();
}

void read_ay() {
  conf.ay_chip = first_word(str("AY", "Chip"), kw_ay_chip, CHIP_YM);
  conf.ay_scheme = first_word(str("AY", "Scheme"), kw_ay_scheme, AY_SCHEME_NONE);
  // With 0 as the initial choice, a selector that matches no entry picks the first one; the [ULA]
  // preset list uses -1 and then has no selection.
  read_named_list(ini, "AY", "STEREO", conf.stereo, 0);
  read_named_list(ini, "AY", "VOLTAB", conf.voltab, 0);
}

void read_input() {
  std::string map = str("INPUT", "ZXKeyMap", "default");
  // 0xFF serves as the "no match" mark, so no code in kw_zx_key_map may have that value. After a
  // failed match both the name and the index are set to the default, which keeps the two fields in
  // agreement.
  int m = first_word(map, kw_zx_key_map, 0xFF);
  if (m == 0xFF) {
    config_error("Invalid keyboard layout '%s' specified, default used", map.c_str());
    m = ZXKEYMAP_DEFAULT;
    map = "default";
  }
  copy_field(conf.zx_key_map, map);
  conf.zx_key_map_index = uint8_t(m);
  std::string layout = str("INPUT", "KeybLayout", "default");
  // The name ends at the first blank or semicolon, so "abc ; note" gives "abc" and a layout name
  // cannot contain blanks.
  size_t end = layout.find_first_of(" \t;");
  if (end != std::string::npos) layout.resize(end);
  copy_field(conf.keyb_layout, layout);
  conf.mouse = first_word(str("INPUT", "Mouse"), kw_mouse, MOUSE_NONE);
  conf.wheel = first_word(str("INPUT", "Wheel"), kw_wheel, WHEEL_NONE);
  // The number is checked at full width before the cast to int8_t; casting first would turn 256
  // into 0 and let it pass.
  conf.mouse_scale = int8_t(checked_setting("INPUT", "MouseScale", num("INPUT", "MouseScale", 0),
                                            -MOUSE_SCALE_MAX, MOUSE_SCALE_MAX, 0));
  copy_field(conf.fire, str("INPUT", "Fire", "0"));
}

}  // namespace

// Checks heads, then sectors, then cylinders, and reports the first value that is too large. Zeros
// pass, so a disk without a CHS key (0/0/0) is accepted. On success `message` is left as it was.
bool hdd_geometry_valid(const HardDiskRecord& hd, int n, std::string& message) {
  char text[96];
  if (hd.h > 16) snprintf(text, sizeof text, "HDD%d heads count > 16 : %u", n, hd.h);
  else if (hd.s > 63) snprintf(text, sizeof text, "error HDD%d sectors count > 63 : %u", n, hd.s);
  else if (hd.c > 16383) snprintf(text, sizeof text, "error HDD%d cylinders count > 16383 : %u", n, hd.c);
  else return true;
  message = text;
  return false;
}

namespace {

int read_hdd(std::string& error) {
  conf.hdd_scheme = first_word(str("HDD", "SCHEME"), kw_hdd_scheme, IDE_NONE);
  conf.cdrom_aspi = istarts_with(str("HDD", "CDROM", "SPTI"), "ASPI");
  for (int n = 0; n < 2; n++) {
    HardDiskRecord& hd = conf.ide[n];
    std::string key = std::to_string(n);
    hd.lba = uint32_t(num("HDD", ("LBA" + key).c_str(), 0));
    // Clearing first gives numbers missing from the text a value: "100/4" sets 100 cylinders, 4
    // heads and 0 sectors.
    hd.c = hd.h = hd.s = 0;
    sscanf(str("HDD", ("CHS" + key).c_str(), "0/0/0").c_str(), "%u/%u/%u", &hd.c, &hd.h, &hd.s);
    if (!hdd_geometry_valid(hd, n, error)) return 0;
    std::string image = str("HDD", ("Image" + key).c_str());
    // A name starting with '<' is not a file path, so it is kept as written instead of being
    // resolved.
    copy_field(hd.image, image.empty() || image[0] == '<' ? image : resolve_path(image));
    // A host device is read-only unless the key says otherwise; an image file is writable.
    struct stat st;
    bool host = hd.image[0] == '<' || (stat(hd.image, &st) == 0 && S_ISBLK(st.st_mode));
    const IniLine* ro = ini_find(ini, "HDD", "HD" + key + "RO");
    // An HDnRO key with an empty value counts as not given, so the choice by device or image
    // applies.
    hd.readonly = ro && !ro->value.empty() ? flag("HDD", ("HD" + key + "RO").c_str(), 0) : host;
    hd.cd = flag("HDD", ("CD" + key).c_str(), 0);
    // Without an LBA key the size of a regular image file gives the sector count: 10485760 bytes /
    // 512 = 20480. CD units, '<' names and block devices keep 0, and a count beyond 32 bits is
    // capped.
    if (!hd.cd && !hd.lba && hd.image[0] && hd.image[0] != '<') {
      if (stat(hd.image, &st) == 0 && S_ISREG(st.st_mode)) {
        uint64_t sectors = uint64_t(st.st_size) / 512;
        hd.lba = sectors > UINT32_MAX ? UINT32_MAX : uint32_t(sectors);
      }
    }
  }
  return 1;
}

void read_autoload() {
  std::string drive = str("AUTOLOAD", "DefaultDrive");
  conf.default_drive = -1;
  // "Auto", an empty value and letters outside A to D leave -1. Otherwise the first letter counts,
  // in either case: "b" gives 1.
  if (!istarts_with(drive, "Auto") && !drive.empty()) {
    char c = char(toupper((unsigned char)drive[0]));
    if (c >= 'A' && c <= 'D') conf.default_drive = int8_t(c - 'A');
  }
  static const char* const disks[] = {"diskA", "diskB", "diskC", "diskD"};
  for (int i = 0; i < 4; i++) path(conf.autoload_disk[i], "AUTOLOAD", disks[i]);
  path(conf.autoload_snapshot, "AUTOLOAD", "snapshot");
}

void read_arc() {
  conf.skip_files.clear();
  conf.arc_unpackers.clear();
  std::string skip = str("ARC", "SkipFiles");
  if (skip.size() > 1023) skip.resize(1023);
  size_t start = 0;
  for (;;) {
    size_t semi = skip.find(';', start);
    // At the last piece `semi` is npos, so the count is huge and substr() takes the rest of the
    // text.
    conf.skip_files.push_back(skip.substr(start, semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  // The list always ends with an empty string: "a;b" gives "a", "b", "", while an empty value
  // gives a single "".
  if (!conf.skip_files.back().empty()) conf.skip_files.push_back("");
  // The other keys of the section are unpacker entries, kept in file order as "key=value" text;
  // SkipFiles shares the section and must be left out.
  for (const IniLine& line : ini_section_lines(ini, "ARC", 8192))
    if (!iequals(line.key, "SkipFiles")) conf.arc_unpackers.push_back(line.key + "=" + line.value);
}

// The order matters. The version check comes before any field is filled from the file, and the
// number table before the steps that use its values, such as conf.zc and the timings. read_sound()
// sets gs_type before the NGS card path depends on it. Only a wrong version or a bad disk geometry
// stops the load, and in the second case the fields read so far stay in conf.
int read_all(std::string& error) {
  if (!check_version(error)) return 0;
  read_number_keys();
  read_misc_first();
  read_rom_section();
  read_misc_second();
  read_ula();
  read_video();
  read_beta128();
  read_leds();
  read_sound();
  int32_t gs_ram = num("NGS", "RamSize", 2048);
  // The board's RAM area holds 4 MiB; smaller or larger values cannot be paged.
  conf.ngs_ram_size = gs_ram < 16 ? 16 : gs_ram > 4096 ? 4096 : uint32_t(gs_ram);
  read_ay();
  read_input();
  read_palettes(ini);
  if (!read_hdd(error)) return 0;
  read_cmos_nvram();
  conf.ngs_sd_type = first_word(str("NGS", "SDTYPE"), kw_sd_type, SD_TYPE_AUTO);
  conf.zc_sd_type = first_word(str("ZC", "SDTYPE"), kw_sd_type, SD_TYPE_AUTO);
  // The card path is cleared first, so it stays empty unless the GS type is GS_Z80.
  conf.ngs_sdcard[0] = 0;
  if (conf.gs_type == GS_Z80) {
    path(conf.ngs_sdcard, "NGS", "SDCARD");
    if (conf.ngs_sdcard[0]) config_info("NGS SDCARD=`%s'\n", conf.ngs_sdcard);
  }
  conf.zc_sdcard[0] = 0;
  if (conf.zc) {
    path(conf.zc_sdcard, "ZC", "SDCARD");
    if (conf.zc_sdcard[0]) config_info("ZC SDCARD=`%s'\n", conf.zc_sdcard);
  }
  read_autoload();
  read_sgen_font("SGEN.ROM");
  read_arc();
  // The key tables [SYSTEM.KEYS] and [ZX.KEYS.<name>] are read by the input code from
  // config_ini (load_system_keys, load_zx_keys).
  path(conf.recolor_dir, "VIDEO", "RecolorDir");
  return 1;
}

}  // namespace

// Bit 31 holds the enabled flag, bits 16 to 30 hold y and bits 0 to 15 hold x: "1:10,20" gives
// 0x8014000A. Text without all three numbers gives 0, which reads as disabled.
uint32_t pack_led_position(const std::string& value) {
  int enabled, x, y;
  if (sscanf(value.c_str(), "%d:%d,%d", &enabled, &x, &y) != 3) return 0;
  return uint32_t(enabled & 1) << 31 | (uint32_t(y) & 0x7FFF) << 16 | (uint32_t(x) & 0xFFFF);
}

// data/velmor.ini, built in by the build.
extern const char shipped_ini_text[];
extern const unsigned long shipped_ini_text_size;

// The built-in text is parsed once, on the first call. The returned reference stays valid from
// then on.
const IniFile& shipped_config_ini() {
  static const IniFile ini = [] {
    IniFile parsed;
    ini_parse(std::string(shipped_ini_text, shipped_ini_text_size), parsed);
    return parsed;
  }();
  return ini;
}

std::function<bool(const char*, std::string&)> config_section_reader(
    const std::string& section, bool or_shipped) {
  // The section name is captured by value, so the reader may outlive the caller's string.
  // config_ini is searched at each call, so a newly loaded file is seen. The shipped text is asked
  // key by key, only for keys the user's file lacks; an empty value there still counts as found.
  // When nothing is found `value` is not touched.
  return [section, or_shipped](const char* key, std::string& value) {
    const IniLine* line = ini_find(config_ini, section, key);
    if (!line && or_shipped) line = ini_find(shipped_config_ini(), section, key);
    if (line) value = line->value;
    return line != nullptr;
  };
}

// All four paths are written on each call, including those whose key the section lacks, so
// switching sets does not mix in paths of the earlier one.
void read_romset(const char* name) {
  std::string section = std::string("ROM.") + name;
  path(conf.sos_rom, section.c_str(), "sos");
  path(conf.dos_rom, section.c_str(), "dos");
  path(conf.basic128_rom, section.c_str(), "128");
  path(conf.sys_rom, section.c_str(), "sys");
}

std::vector<RomsetEntry> list_romsets() {
  std::vector<RomsetEntry> sets;
  for (const IniSection& s : ini.sections) {
    // The dot keeps the plain [ROM] section out of the list. The name is what follows it, and it
    // also serves as the title when the section has none.
    if (!istarts_with(s.name, "ROM.")) continue;
    std::string name = s.name.substr(4);
    sets.push_back({name, ini_string(ini, s.name, "title", name)});
  }
  return sets;
}

// Overwrites the timing fields of conf with the chosen preset. An index outside the list returns 0
// and changes nothing; -1, the value for no selection, is covered by this.
int read_timing_preset(int index) {
  if (index < 0 || size_t(index) >= conf.preset.names.size()) return 0;
  std::string value = ini_string(config_ini, "ULA", "PRESET." + conf.preset.names[index]);
  // These seven numbers leave the last three fields (float_bus, float_dos, port_ff) at their
  // current values.
  if (value.empty()) value = "71680,17989,224,50,32,0,0";
  // Fields the text does not give keep their current values.
  int v[10] = {int(conf.frame_tstates), int(conf.paper), int(conf.line), int(conf.int_rate),
               int(conf.int_length), conf.even_m1, conf.border_4t, conf.float_bus,
               conf.float_dos, conf.port_ff};
  unsigned port_ff = unsigned(v[9]);
  // sscanf() stops at the first item that does not parse, and the items after it keep what was
  // preloaded above.
  sscanf(value.c_str(), "%d,%d,%d,%d,%d,%d,%d,%d,%d,%u", &v[0], &v[1], &v[2], &v[3], &v[4],
         &v[5], &v[6], &v[7], &v[8], &port_ff);
  conf.frame_tstates = uint32_t(v[0]);
  conf.paper = uint32_t(v[1]);
  conf.line = uint32_t(v[2]);
  conf.int_rate = uint32_t(v[3]);
  conf.int_length = uint32_t(v[4]);
  conf.even_m1 = v[5] != 0;
  conf.border_4t = v[6] != 0;
  conf.float_bus = v[7] != 0;
  conf.float_dos = v[8] != 0;
  // Just the lowest bit counts here, so 2 gives 0, while the four flags above treat each non-zero
  // number as on.
  conf.port_ff = port_ff & 1;
  check_timing_limits(("ULA PRESET." + conf.preset.names[index]).c_str());
  // A new int_rate moves the top sound rate: at int=10 it is 81920, so a rate that was valid
  // before may now need lowering.
  check_sound_limits();
  return 1;
}

void read_stereo_preset(int out[6]) {
  static const int builtin[6] = {100, 10, 66, 66, 10, 100};
  memcpy(out, builtin, sizeof builtin);
  if (conf.stereo.selected < 0) return;
  std::string value =
      ini_string(config_ini, "AY", "STEREO." + conf.stereo.names[conf.stereo.selected]);
  // The numbers go to a temporary first, because sscanf() may fill some and then stop. The
  // built-in levels are replaced as a whole or not at all.
  int v[6];
  if (sscanf(value.c_str(), "%d,%d,%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 6)
    memcpy(out, v, sizeof v);
}

// Four hexadecimal digits at `pos`; -1 when they are not there.
static int hex4(const std::string& s, size_t pos) {
  if (pos + 4 > s.size()) return -1;
  int v = 0;
  for (size_t i = pos; i < pos + 4; i++) {
    if (!isxdigit((unsigned char)s[i])) return -1;
    v = v * 16 + (isdigit((unsigned char)s[i]) ? s[i] - '0' : (toupper(s[i]) - 'A' + 10));
  }
  return v;
}

static int parse_volume_table(const std::string& value, uint16_t out[32]) {
  // Each entry takes five characters, four digits and a comma, so entry i starts at i * 5. The
  // comma before the 16th entry is at 15 * 5 - 1 = 74, and a comma at 79 means that more entries
  // follow and 32 are expected.
  if (value.size() <= 74 || value[74] != ',') return 0;
  bool full = value.size() > 79 && value[79] == ',';
  int count = full ? 32 : 16;
  uint16_t levels[32];
  for (int i = 0; i < count; i++) {
    int v = hex4(value, size_t(i) * 5);
    if (v < 0) return 0;
    if (full) {
      levels[i] = uint16_t(v);
    } else {
      // A 16-entry table is spread over 32 levels by doubling: the second entry fills levels 2 and
      // 3.
      levels[2 * i] = levels[2 * i + 1] = uint16_t(v);
    }
  }
  // `out` is written after the whole text has parsed, so a bad table leaves it untouched for the
  // fallback in read_volume_table().
  memcpy(out, levels, sizeof levels);
  return 1;
}

void read_volume_table(uint16_t out[32]) {
  static const char builtin[] =
      "0000,0340,04C0,06F2,0A44,0F13,1510,227E,289F,414E,5B21,7258,905E,B550,D7A0,FFFF";
  std::string value;
  if (conf.voltab.selected >= 0)
    value = ini_string(config_ini, "AY", "VOLTAB." + conf.voltab.names[conf.voltab.selected]);
  if (value.size() > 511) value.resize(511);
  // An empty or malformed value fails to parse, and the built-in 16-entry table is used instead.
  if (!parse_volume_table(value, out)) parse_volume_table(builtin, out);
}

static bool hex_digits(const char* s, int n) {
  for (int i = 0; i < n; i++)
    if (!isxdigit((unsigned char)s[i])) return false;
  return true;
}

// Fills the table from entries of the form index:colour. Colours not listed stay 0. When the named
// preset has no text, its name is cleared in conf, so later calls return at once with a zeroed
// table.
void read_atari_palette(uint32_t table[256]) {
  memset(table, 0, 256 * sizeof(uint32_t));
  if (!conf.atari_preset[0]) return;
  std::string value =
      ini_string(config_ini, "COLORS", std::string("atari.") + conf.atari_preset);
  if (value.size() > 3999) value.resize(3999);
  if (value.empty()) {
    conf.atari_preset[0] = 0;
    return;
  }
  const char* p = value.c_str();
  for (;;) {
    // The length test comes first, so the fixed positions up to p[10] can be read. Two hexadecimal
    // digits keep the index within 0 to 255, the size of the table. The first malformed entry ends
    // the reading, and the entries before it stay.
    if (strlen(p) < 11 || p[2] != ':' || !hex_digits(p, 2) || !hex_digits(p + 3, 8)) break;
    unsigned index, colour;
    sscanf(p, "%02X:%08X", &index, &colour);
    table[index] = colour;
    if (p[11] != ',') break;
    // Eleven characters of the entry and one comma.
    p += 12;
  }
}

int read_config(const std::string& file, std::string& error) {
  // Starting from a fresh object means no setting of an earlier file survives. This happens before
  // the file is opened, so conf is at its defaults even when the load fails.
  conf = EmulatorConfig{};
  config_path = file;
  if (!ini_load(file, config_ini)) {
    error = "config file not found";
    return 0;
  }
  // The pool total is static and would otherwise carry over from an earlier load, leaving less
  // room for this file's list names.
  reset_list_pool();
  return read_all(error);
}

int load_config(const std::vector<std::string>& args, std::string& error) {
  ConfigLocation where;
  PathSearch search = path_search_from_env(executable_path());
  if (!locate_config(search, args, where, error)) return 0;
  // The directories are set before read_config(), because reading the file already looks up data
  // files and resolves image paths.
  config_base_dir = where.base_dir;
  write_dir = where.write_dir;
  data_dirs = search.data_dirs;
  return read_config(where.path, error);
}
