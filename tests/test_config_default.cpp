// The shipped default configuration: its key tables use only names the input code knows.
#include <map>
#include <sstream>

#include "test_config_util.h"

#include "app/actions.h"
#include "app/input.h"

namespace {

std::vector<std::string> words(const std::string& value) {
  std::istringstream in(value.substr(0, value.find(';')));
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

}  // namespace

using ConfigDefault = ConfigDir;

TEST_F(ConfigDefault, KeyTablesUseKnownNames) {
  std::string error;
  ASSERT_EQ(read_config(std::string(VELMOR_SOURCE_DIR) + "/data/velmor.ini", error), 1) << error;
  const IniSection* zx = ini_section(config_ini, "ZX.KEYS.default");
  ASSERT_NE(zx, nullptr);
  const ZxLayout& layout = zx_layouts[0];
  for (const IniLine& line : zx->lines) {
    if (iequals(line.key, "Name")) continue;
    EXPECT_NE(key_code_by_name(line.key.c_str(), line.key.size()), 0u) << line.key;
    auto names = words(line.value);
    EXPECT_TRUE(names.size() == 1 || names.size() == 2) << line.key;
    for (const std::string& n : names)
      EXPECT_NE(zx_key_by_name(layout, n.c_str(), n.size()).target, TARGET_NONE)
          << line.key << "=" << line.value;
  }
  const IniSection* sys = ini_section(config_ini, "SYSTEM.KEYS");
  ASSERT_NE(sys, nullptr);
  // The tables: the emulator's, and each monitor pane's own rows with the common "mon." ones.
  std::map<std::string, std::vector<std::string>> tables;
  for (const IniLine& line : sys->lines) {
    auto keys = words(line.value);
    EXPECT_TRUE(!keys.empty() && keys.size() <= 4) << line.key;
    for (const std::string& k : keys)
      EXPECT_NE(key_code_by_name(k.c_str(), k.size()), 0u) << line.key << "=" << line.value;
    std::string prefix = line.key.substr(0, line.key.find('.'));
    std::vector<std::string> in = prefix == "mon" ? std::vector<std::string>{"reg", "cpu", "mem"}
                                                  : std::vector<std::string>{prefix};
    // No two actions of one table share a combination.
    std::string combo = line.value;
    for (char& c : combo) c = char(toupper((unsigned char)c));
    for (const std::string& table : in) {
      for (const std::string& s : tables[table]) EXPECT_NE(s, combo) << line.key;
      tables[table].push_back(combo);
    }
  }
  size_t actions = 0;
  for (const ActionEntry* e = main_actions; e->name; e++) actions++;
  EXPECT_EQ(tables["main"].size(), actions);
  // The section reader hands the same values to the key-table loaders.
  std::string value;
  auto reader = config_section_reader("SYSTEM.KEYS");
  ASSERT_TRUE(reader("main.exit", value));
  EXPECT_EQ(value, "ALT F4");
  EXPECT_FALSE(reader("main.nothing", value));
}
