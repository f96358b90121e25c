// Changing keys of an INI text: the rest of the text stays byte for byte, and the reader
// reads back the value written.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "config/ini.h"
#include "config/ini_edit.h"

namespace {

const char* const kText =
    "; a comment before everything\n"
    "[*]\n"
    "VELMOR=0.38.0\n"
    "\n"
    "[VIDEO]\n"
    "; the scale\n"
    "scale = 2\n"
    "winscale=1\n"
    "Unknown.Key=kept as it is\n"
    "\n"
    "[SOUND]\n"
    "Fq=44100\n"
    "[video]\n"
    "Border=small\n";

}  // namespace

TEST(ConfigIniEdit, ChangesOnlyTheLineOfTheKey) {
  struct Case {
    const char* section;
    const char* key;
    const char* value;
    const char* expect;  // the whole text afterwards
  } cases[] = {
      {"VIDEO", "winscale", "3",  // in place
       "; a comment before everything\n[*]\nVELMOR=0.38.0\n\n[VIDEO]\n; the scale\nscale = 2\n"
       "winscale=3\nUnknown.Key=kept as it is\n\n[SOUND]\nFq=44100\n[video]\nBorder=small\n"},
      {"video", "SCALE", "4",  // names without case; the spacing after '=' stays
       "; a comment before everything\n[*]\nVELMOR=0.38.0\n\n[VIDEO]\n; the scale\nscale = 4\n"
       "winscale=1\nUnknown.Key=kept as it is\n\n[SOUND]\nFq=44100\n[video]\nBorder=small\n"},
      {"VIDEO", "Border", "wide",  // in the second part of a repeated section
       "; a comment before everything\n[*]\nVELMOR=0.38.0\n\n[VIDEO]\n; the scale\nscale = 2\n"
       "winscale=1\nUnknown.Key=kept as it is\n\n[SOUND]\nFq=44100\n[video]\nBorder=wide\n"},
      {"SOUND", "Enabled", "0",  // a new key after the section's last key
       "; a comment before everything\n[*]\nVELMOR=0.38.0\n\n[VIDEO]\n; the scale\nscale = 2\n"
       "winscale=1\nUnknown.Key=kept as it is\n\n[SOUND]\nFq=44100\nEnabled=0\n[video]\n"
       "Border=small\n"},
      {"RECENT", "file1", "/tmp/a b.tap",  // a new section at the end
       "; a comment before everything\n[*]\nVELMOR=0.38.0\n\n[VIDEO]\n; the scale\nscale = 2\n"
       "winscale=1\nUnknown.Key=kept as it is\n\n[SOUND]\nFq=44100\n[video]\nBorder=small\n"
       "\n[RECENT]\nfile1=/tmp/a b.tap\n"},
      {"SOUND", "Fq", " padded ",  // blanks the reader would drop are quoted
       "; a comment before everything\n[*]\nVELMOR=0.38.0\n\n[VIDEO]\n; the scale\nscale = 2\n"
       "winscale=1\nUnknown.Key=kept as it is\n\n[SOUND]\nFq=\" padded \"\n[video]\nBorder=small\n"},
  };
  for (const Case& c : cases) {
    std::string text = kText;
    ini_set_value(text, c.section, c.key, c.value);
    EXPECT_EQ(text, c.expect) << c.key;
    IniFile ini;
    ini_parse(text, ini);
    EXPECT_EQ(ini_string(ini, c.section, c.key), c.value) << c.key;
  }
}

TEST(ConfigIniEdit, KeepsLineEndingsAndEmptyTexts) {
  std::string crlf = "[A]\r\nx=1\r\n; note\r\ny=2\r\n";
  ini_set_value(crlf, "A", "x", "5");
  ini_set_value(crlf, "A", "z", "9");
  EXPECT_EQ(crlf, "[A]\r\nx=5\r\n; note\r\ny=2\r\nz=9\r\n");
  std::string empty;
  ini_set_value(empty, "A", "x", "1");
  EXPECT_EQ(empty, "[A]\nx=1\n");
  std::string header_only = "[A]\n[B]\nq=1";
  ini_set_value(header_only, "A", "x", "1");
  ini_set_value(header_only, "B", "q", "2");
  EXPECT_EQ(header_only, "[A]\nx=1\n[B]\nq=2");
}

// Every key of the shipped configuration set to a new value: each change reads back and
// touches one line only.
TEST(ConfigIniEdit, EveryShippedKeyReadsBack) {
  std::ifstream in(std::string(VELMOR_SOURCE_DIR) + "/data/velmor.ini", std::ios::binary);
  std::string shipped((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(shipped.empty());
  IniFile ini;
  ini_parse(shipped, ini);
  size_t lines = std::count(shipped.begin(), shipped.end(), '\n');
  for (const IniSection& s : ini.sections)
    for (const IniLine& l : s.lines) {
      std::string text = shipped;
      ini_set_value(text, s.name, l.key, "changed value");
      IniFile after;
      ini_parse(text, after);
      EXPECT_EQ(ini_string(after, s.name, l.key), "changed value") << s.name << " " << l.key;
      EXPECT_EQ(size_t(std::count(text.begin(), text.end(), '\n')), lines) << l.key;
      EXPECT_EQ(text.size() + l.value.size(), shipped.size() + std::string("changed value").size())
          << l.key;
    }
}
