/*
 * Writes changed settings back into the configuration file while leaving its other lines alone.
 * config_key_texts() turns a configuration into a list of key texts, and config_changes() compares
 * two such lists. The resulting records serve twice: apply_parts() merges their flags into the set
 * of parts to apply, and save_config_changes() hands them to ini_apply_changes(), which edits the
 * file's text.
 */
#include "config/save.h"

#include <cstdio>
#include <cstdlib>

#include "config/ini.h"
#include "config/ini_edit.h"
#include "config/keywords.h"
#include "config/number_keys.h"
#include "config/paths.h"
#include "host/atomic_file.h"
#include "host/read_file.h"

namespace {

// What a change of a key of the number table needs, by section (and a few keys).
unsigned number_key_parts(const std::string& section, const std::string& key) {
  // The names are compared with case, so they must be spelled as in the number table. A key that
  // matches no case gets 0: it is still saved, but asks for nothing to be applied.
  if (section == "ULA") return APPLY_TIMING | APPLY_VIDEO | APPLY_SOUND;
  if (section == "VIDEO" || section == "LEDS") return APPLY_VIDEO;
  if (section == "SOUND" || section == "AY" || section == "SAA1099") return APPLY_SOUND;
  if (section == "INPUT") return APPLY_INPUT | APPLY_KEYS;
  if (section == "HDD") return APPLY_IDE;
  if (section == "Beta128" && key == "beta128") return APPLY_ROMS;
  if (section == "MISC" && key == "ZC") return APPLY_SD;
  if (section == "MISC" && key == "Rewind") return APPLY_REWIND;
  return 0;
}

std::string number(long long v) { return std::to_string(v); }

std::string led_text(uint32_t packed) {
  if (!packed) return "";  // off, as an empty value reads
  // Bits 0 to 15 hold x as a signed number, bits 16 to 30 hold y and bit 31 is the enabled flag:
  // 0x80050064 gives "1:100,5".
  int x = int16_t(packed & 0xFFFF);
  int y = int(packed >> 16 & 0x7FFF);
  // The sign of the 15-bit y is its bit 14, so 0x7FFE becomes 32766 - 32768 = -2.
  if (y & 0x4000) y -= 0x8000;
  char text[32];
  snprintf(text, sizeof text, "%u:%d,%d", unsigned(packed >> 31), x, y);
  return text;
}

// A selection outside the list, negative ones included, is written as "none".
std::string list_text(const NamedList& list) {
  return list.selected >= 0 && size_t(list.selected) < list.names.size()
             ? list.names[size_t(list.selected)] : "none";
}

}  // namespace

// Undoes resolve_path() for files below the program's directory: with the base "/opt/v",
// "/opt/v/rom/a.rom" becomes "rom/a.rom". The slash added to the base keeps "/opt/v2/a.rom" whole.
// A path equal to the base with its slash also stays whole, since cutting it would leave an empty
// value.
std::string path_for_ini(const std::string& path) {
  std::string base = config_base_dir + "/";
  if (!config_base_dir.empty() && path.compare(0, base.size(), base) == 0 && path.size() > base.size())
    return path.substr(base.size());
  return path;
}

// Lists the settings of one configuration as they would stand in the file. Each record carries the
// parts a change affects and a kind, which tells ini_apply_changes() how to compare the value with
// the one in the file. Both sides of a comparison come from here, so a setting that is not added
// is neither applied nor saved.
std::vector<KeyText> config_key_texts(const EmulatorConfig& c) {
  std::vector<KeyText> keys;
  auto add = [&](std::string section, std::string key, std::string value, unsigned parts) {
    keys.push_back({std::move(section), std::move(key), std::move(value), parts, VALUE_TEXT});
  };
  auto add_number = [&](std::string section, std::string key, std::string value, unsigned parts) {
    keys.push_back({std::move(section), std::move(key), std::move(value), parts, VALUE_NUMBER});
  };
  auto add_path = [&](std::string section, std::string key, const char* value, unsigned parts) {
    keys.push_back({std::move(section), std::move(key), path_for_ini(value), parts, VALUE_PATH});
  };
  for (size_t n = 0; n < number_key_count; n++) {
    const NumberKey& k = number_keys[n];
    // The wide fields are unsigned, so the cast to int32_t restores the sign: 0xFFFFFFFF is
    // written as -1.
    long long v = k.wide ? (long long)int32_t(c.*k.wide) : (long long)(c.*k.small);
    keys.push_back({k.section, k.key, number(v), number_key_parts(k.section, k.key), VALUE_NUMBER});
  }
  // [MISC]
  add("MISC", "SyncMode", keyword_word(kw_sync_mode, c.sync_mode), 0);
  add("MISC", "CMOS", keyword_word(kw_cmos, c.cmos), 0);
  add_number("MISC", "Cache", number(c.cache_size), APPLY_ROMS);
  // The rewind history holds states of the old machine.
  add("MISC", "HIMEM", memory_model_keys[c.memory_model % N_MEMORY_MODELS],
      APPLY_ROMS | APPLY_REWIND | APPLY_RESET);
  add_number("MISC", "RamSize", number(c.ram_size), APPLY_ROMS | APPLY_REWIND);
  add("MISC", "RESET", keyword_word(kw_reset, c.reset_target), 0);
  // One key serves both forms: port 2 is written as "COM2", and with port 0 the path is written
  // instead.
  if (c.modem_port) add("MISC", "Modem", "COM" + number(c.modem_port), APPLY_MODEM);
  else add_path("MISC", "Modem", c.modem_path, APPLY_MODEM);
  // [ROM] and the ROM set in use
  struct RomKey {
    const char* key;
    char (EmulatorConfig::*field)[PATH_CHARS];
  };
  static const RomKey roms[] = {
      {"ATM1", &EmulatorConfig::atm1_rom},   {"ATM2", &EmulatorConfig::atm2_rom},
      {"ATM3", &EmulatorConfig::atm3_rom},   {"SCORP", &EmulatorConfig::scorp_rom},
      {"PROFROM", &EmulatorConfig::prof_rom}, {"PROFI", &EmulatorConfig::profi_rom},
      {"PLUS3", &EmulatorConfig::plus3_rom}, {"QUORUM", &EmulatorConfig::quorum_rom},
      {"GS", &EmulatorConfig::gs_rom},
  };
  for (const RomKey& r : roms) add_path("ROM", r.key, c.*r.field, APPLY_ROMS);
  add("ROM", "ROMSET", c.romset, APPLY_ROMS);
  // The section name depends on the selected set. After a switch config_changes() finds no earlier
  // record for these four keys and lists them all; those that already match the file are then
  // skipped on saving.
  if (c.romset[0]) {
    std::string set = std::string("ROM.") + c.romset;
    add_path(set, "sos", c.sos_rom, APPLY_ROMS);
    add_path(set, "dos", c.dos_rom, APPLY_ROMS);
    add_path(set, "128", c.basic128_rom, APPLY_ROMS);
    add_path(set, "sys", c.sys_rom, APPLY_ROMS);
  }
  // [ULA], [VIDEO], [COLORS]
  add("ULA", "preset", list_text(c.preset), APPLY_TIMING | APPLY_VIDEO | APPLY_SOUND);
  add("VIDEO", "VIDEO", c.video, APPLY_VIDEO);
  add("VIDEO", "driver", keyword_word(kw_driver, c.driver), APPLY_VIDEO);
  add("VIDEO", "rsm.mode", keyword_word(kw_rsm_mode, c.rsm_mode), APPLY_VIDEO);
  add("VIDEO", "Border", keyword_word(kw_border, c.border), APPLY_VIDEO);
  add("VIDEO", "ScrShot", keyword_word(kw_scrshot, c.scrshot), 0);
  add("VIDEO", "AtariPreset", c.atari_preset, APPLY_VIDEO);
  add("VIDEO", "Hide", c.hide, APPLY_VIDEO);
  add("VIDEO", "ffmpeg.exec", c.ffmpeg_exec, 0);
  add("VIDEO", "ffmpeg.parm", c.ffmpeg_parm, 0);
  add("VIDEO", "ffmpeg.vout", c.ffmpeg_vout, 0);
  add_path("VIDEO", "RecolorDir", c.recolor_dir, APPLY_VIDEO);
  // A number past the end of the palette list is written as "default" rather than used as an
  // index.
  add("COLORS", "color", c.color < c.palette_count ? c.palettes[c.color].name : "default", APPLY_VIDEO);
  // [Beta128], [LEDS]
  add_number("Beta128", "IL", number(c.il + 1), 0);
  add_path("Beta128", "BOOT", c.boot, 0);
  add_number("LEDS", "BandBpp", number(c.band_bpp), APPLY_VIDEO);
  const std::pair<const char*, uint32_t> leds[] = {
      {"AY", c.led.ay},       {"Perf", c.led.perf}, {"LOAD", c.led.load},       {"Input", c.led.input},
      {"Time", c.led.time},   {"OSW", c.led.osw},   {"MemBand", c.led.memband},
  };
  for (auto [key, packed] : leds) add("LEDS", key, led_text(packed), APPLY_VIDEO);
  // [SOUND], [NGS], [ZC], [AY]
  add("SOUND", "SoundDrv", keyword_word(kw_sound_drv, c.sound_drv), APPLY_SOUND);
  add("SOUND", "GSTYPE", keyword_word(kw_gs_type, c.gs_type), APPLY_SOUND | APPLY_ROMS | APPLY_SD);
  add_number("NGS", "RamSize", number(c.ngs_ram_size), APPLY_ROMS);
  add_path("NGS", "SDCARD", c.ngs_sdcard, APPLY_SD);
  add("NGS", "SDTYPE", keyword_word(kw_sd_type, c.ngs_sd_type), APPLY_SD);
  add_path("ZC", "SDCARD", c.zc_sdcard, APPLY_SD);
  add("ZC", "SDTYPE", keyword_word(kw_sd_type, c.zc_sd_type), APPLY_SD);
  add("AY", "Chip", keyword_word(kw_ay_chip, c.ay_chip), APPLY_SOUND);
  add("AY", "Scheme", keyword_word(kw_ay_scheme, c.ay_scheme), APPLY_SOUND);
  add("AY", "STEREO", list_text(c.stereo), APPLY_SOUND);
  add("AY", "VOLTAB", list_text(c.voltab), APPLY_SOUND);
  // [INPUT]
  add("INPUT", "ZXKeyMap", c.zx_key_map, APPLY_KEYS);
  add("INPUT", "KeybLayout", c.keyb_layout, APPLY_KEYS);
  add("INPUT", "Mouse", keyword_word(kw_mouse, c.mouse), APPLY_INPUT);
  add("INPUT", "Wheel", keyword_word(kw_wheel, c.wheel), APPLY_INPUT);
  add_number("INPUT", "MouseScale", number(c.mouse_scale), 0);
  add("INPUT", "Fire", c.fire, APPLY_KEYS);
  // [HDD]
  add("HDD", "SCHEME", keyword_word(kw_hdd_scheme, c.hdd_scheme), APPLY_IDE);
  for (int n = 0; n < 2; n++) {
    const HardDiskRecord& hd = c.ide[n];
    std::string i = number(n);
    add_number("HDD", "LBA" + i, number(hd.lba), APPLY_IDE);
    // The geometry is one value in the order cylinders, heads, sectors, such as "1023/16/63".
    add("HDD", "CHS" + i, number(hd.c) + "/" + number(hd.h) + "/" + number(hd.s), APPLY_IDE);
    // A value that starts with "<" is not a file name, so it is added as text and skips the path
    // conversion and the comparison by resolved path.
    if (hd.image[0] == '<') add("HDD", "Image" + i, hd.image, APPLY_IDE);
    else add_path("HDD", "Image" + i, hd.image, APPLY_IDE);
    add_number("HDD", "HD" + i + "RO", number(hd.readonly), APPLY_IDE);
    add_number("HDD", "CD" + i, number(hd.cd), APPLY_IDE);
  }
  return keys;
}

// Returns the records of `after` whose text is new or different. A key that only `before` had is
// not listed, so the files of a ROM set that is no longer selected stay as they are in the file.
std::vector<KeyText> config_changes(const EmulatorConfig& before, const EmulatorConfig& after) {
  std::vector<KeyText> was = config_key_texts(before), now = config_key_texts(after);
  std::vector<KeyText> changes;
  for (const KeyText& k : now) {
    const KeyText* old = nullptr;
    // Section and key are both needed for a match, because names repeat: "RamSize" is in [MISC]
    // and in [NGS].
    for (const KeyText& w : was)
      if (iequals(w.section, k.section) && iequals(w.key, k.key)) old = &w;
    if (!old || old->value != k.value) changes.push_back(k);
  }
  return changes;
}

unsigned apply_parts(const std::vector<KeyText>& changes) {
  unsigned parts = 0;
  for (const KeyText& k : changes) parts |= k.parts;
  return parts;
}

int ini_apply_changes(std::string& text, const std::vector<KeyText>& changes) {
  IniFile file;
  // Parsed once, before any edit: the comparisons below use the values the text had on entry,
  // while ini_set_value() changes `text` itself.
  ini_parse(text, file);
  int changed = 0;
  for (const KeyText& k : changes) {
    const IniLine* line = ini_find(file, k.section, k.key);
    if (!line && k.value.empty()) continue;  // an empty value reads as a missing key
    if (line) {
      // Compared by meaning, so that a different spelling in the file is not rewritten: "007"
      // equals 7, and a relative path equals the full path it resolves to. Other values must match
      // exactly, including case.
      bool same = k.kind == VALUE_PATH     ? resolve_path(line->value) == resolve_path(k.value)
                  : k.kind == VALUE_NUMBER ? strtoll(line->value.c_str(), nullptr, 10) ==
                                                 strtoll(k.value.c_str(), nullptr, 10)
                                           : line->value == k.value;
      if (same) continue;
    }
    ini_set_value(text, k.section, k.key, k.value);
    changed++;
  }
  return changed;
}

// The file is read again from disk instead of using the copy loaded earlier, so edits made to
// other keys in the meantime are kept. The read is given a limit of 16 MiB.
int save_config_changes(const std::string& path, const std::vector<KeyText>& changes,
                        std::string& error) {
  std::string text;
  int code;
  if (!read_regular_file(path, text, 16u << 20, code)) {
    error = read_error_text(code);
    return 0;
  }
  // Nothing differs from the file: this counts as success, and the file is not written.
  if (!ini_apply_changes(text, changes)) return 1;
  return write_file_atomic(path, text.data(), text.size(), error);
}
