// The INI reader and the configuration reader over what it parsed: every key of the input's
// sections through the typed readers, then the whole configuration read from the input.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "config/ini.h"
#include "config/load.h"
#include "config/messages.h"
#include "config/paths.h"

static std::string dir;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char name[] = "/tmp/velmor-fuzz-ini-XXXXXX";
  dir = mkdtemp(name) ? name : "/tmp";
  config_base_dir = dir;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  IniFile ini;
  ini_parse(text, ini);
  for (const IniSection& section : ini.sections) {
    for (const IniLine& line : section.lines) {
      ini_int(ini, section.name, line.key, 0);
      ini_string(ini, section.name, line.key, "");
    }
    ini_section_lines(ini, section.name, 4096);
  }
  // The version line makes the reader go on past the first check.
  std::string file = dir + "/velmor.ini";
  FILE* f = fopen(file.c_str(), "wb");
  if (!f) return 0;
  fputs("[*]\nVELMOR=0.38.0\n", f);
  fwrite(data, 1, size, f);
  fclose(f);
  std::string error;
  read_config(file, error);
  for (size_t i = 0; i < conf.preset.names.size(); i++) read_timing_preset(int(i));
  config_messages.clear();
  return 0;
}
