#include "config/lists.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "config/limits.h"
#include "config/load.h"

static size_t pool_used;

void reset_list_pool() { pool_used = 0; }

void read_named_list(const IniFile& ini, const char* section, const char* name, NamedList& list,
                     int initial) {
  list.names.clear();
  std::string prefix = std::string(name) + ".";
  if (const IniSection* s = ini_section(ini, section)) {
    for (const IniLine& line : s->lines) {
      if (!istarts_with(line.key, prefix) || line.key.size() == prefix.size()) continue;
      std::string entry = line.key.substr(prefix.size());
      if (list.names.size() >= LIST_MAX_NAMES || pool_used + entry.size() + 1 > LIST_POOL_CHARS)
        break;
      pool_used += entry.size() + 1;
      list.names.push_back(entry);
    }
  }
  std::string selector = ini_string(ini, section, name, "none");
  size_t semi = selector.find(';');
  if (semi != std::string::npos) selector.resize(semi);
  while (!selector.empty() && (selector.back() == ' ' || selector.back() == '\t'))
    selector.pop_back();
  list.selected = list.names.empty() ? -1 : initial;
  for (size_t i = 0; i < list.names.size(); i++)
    if (iequals(list.names[i], selector)) list.selected = int(i);
}

int read_timing_preset(int index) {
  if (index < 0 || size_t(index) >= conf.preset.names.size()) return 0;
  std::string value = ini_string(config_ini, "ULA", "PRESET." + conf.preset.names[index]);
  if (value.empty()) value = "71680,17989,224,50,32,0,0";
  // Fields the text does not give keep their current values.
  int v[10] = {int(conf.frame_tstates), int(conf.paper), int(conf.line), int(conf.int_rate),
               int(conf.int_length), conf.even_m1, conf.border_4t, conf.float_bus,
               conf.float_dos, conf.port_ff};
  unsigned port_ff = unsigned(v[9]);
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
  conf.port_ff = port_ff & 1;
  check_timing_limits(("ULA PRESET." + conf.preset.names[index]).c_str());
  check_sound_limits();
  return 1;
}

void read_stereo_preset(int out[6]) {
  static const int builtin[6] = {100, 10, 66, 66, 10, 100};
  memcpy(out, builtin, sizeof builtin);
  if (conf.stereo.selected < 0) return;
  std::string value =
      ini_string(config_ini, "AY", "STEREO." + conf.stereo.names[conf.stereo.selected]);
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
      levels[2 * i] = levels[2 * i + 1] = uint16_t(v);
    }
  }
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
  if (!parse_volume_table(value, out)) parse_volume_table(builtin, out);
}
