// Loading the configuration file into `conf`, and the readers that go back to it later.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/ini.h"

// The file as read; later readers (key maps, presets, ROM sets, the ATM palette) use it.
extern IniFile config_ini;
// Its path: where changed settings are written back.
extern std::string config_path;

// Locates the file for the running executable and its arguments, then reads it.
// 0 with the message on a fatal error.
int load_config(const std::vector<std::string>& args, std::string& error);
// Reads the file at `path` into `conf` (reset to the defaults first); relative paths are taken
// against `config_base_dir`. 0 with the message on a fatal error.
int read_config(const std::string& path, std::string& error);

// The configuration as shipped (data/velmor.ini, built into the program).
const IniFile& shipped_config_ini();

// A reader of one section of the loaded file, as the key-table loaders take it: true and the
// value when the key is present; with `or_shipped`, a key the file lacks (an older file) is
// read from the shipped configuration.
std::function<bool(const char* key, std::string& value)> config_section_reader(
    const std::string& section, bool or_shipped = false);

// Fills the four ROM-set paths of `conf` from section "ROM.<name>".
void read_romset(const char* name);
// The names of the ROM sets ("ROM.<name>" sections) and their titles, for the settings page.
struct RomsetEntry {
  std::string name, title;
};
std::vector<RomsetEntry> list_romsets();

// Timing preset `index` of the "preset" list: overwrites the ten [ULA] timing settings with
// the numbers of "PRESET.<name>"; an index outside the list changes nothing. 1 when applied.
int read_timing_preset(int index);
// The selected "STEREO.<name>" preset: six numbers (the built-in set when unreadable).
void read_stereo_preset(int out[6]);
// The selected "VOLTAB.<name>" table as 32 volume levels (the built-in table when unusable).
void read_volume_table(uint16_t out[32]);
// The ATM colour override of "AtariPreset" ("atari.<name>" in [COLORS]): clears `table` and
// fills it; an empty or missing value clears "AtariPreset".
void read_atari_palette(uint32_t table[256]);

// [LEDS] position text "enabled:x,y" packed; 0 (off) unless three numbers are given.
uint32_t pack_led_position(const std::string& value);

// Whether the geometry of hard disk record n can be used: at most 16 heads, 63 sectors and
// 16383 cylinders; the message when not (fatal in the file at start-up, a refusal elsewhere).
bool hdd_geometry_valid(const HardDiskRecord& hd, int n, std::string& message);
