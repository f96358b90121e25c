// The INI reader: sections, keys, values, keyword matching and broken input.
#include <gtest/gtest.h>

#include <random>

#include "config/ini.h"

// Section and key names match in any case, and blanks and the \r around an unquoted value are
// dropped. Quotes keep a trailing blank and are removed themselves.
TEST(ConfigIni, NamesCompareWithoutCaseAndValuesAreTrimmed) {
  IniFile ini;
  ini_parse("[Misc]\n  HelpFile =  some file.html  \r\n"
            "[misc]\nOther=\"quoted value \"\nhelpfile=second\n",
            ini);
  EXPECT_EQ(ini_string(ini, "MISC", "HELPFILE"), "some file.html");  // the first one wins
  EXPECT_EQ(ini_string(ini, "misc", "other"), "quoted value ");
  EXPECT_EQ(ini_string(ini, "MISC", "missing", "dflt"), "dflt");
  EXPECT_EQ(ini_string(ini, "nosuch", "HelpFile", "dflt"), "dflt");
  ASSERT_NE(ini_section(ini, "MISC"), nullptr);
  // The three are HelpFile, Other and the second helpfile: a repeated key stays in the list
  // although a lookup by name returns the first.
  EXPECT_EQ(ini_section(ini, "MISC")->lines.size(), 3u);  // both [Misc] parts merged
}

TEST(ConfigIni, ByteOrderMarkIsSkipped) {
  IniFile ini;
  // Were the mark kept, the first line would not start with '[' and the version key would have no
  // section.
  ini_parse("\xEF\xBB\xBF[*]\r\nVELMOR=0.38.0\r\n", ini);
  EXPECT_EQ(ini_string(ini, "*", "VELMOR"), "0.38.0");
}

TEST(ConfigIni, IntegersFollowTheProfileRules) {
  IniFile ini;
  // Digits count up to the first other character, so 42xyz gives 42, while abc and an empty value
  // give 0. The default serves only a missing key, and f is held at the largest int32_t.
  ini_parse("[S]\na=12\nb=-7\nc=abc\nd=42xyz\ne=\nf=99999999999\ng= 5\n", ini);
  struct Case { const char* key; int32_t def, want; };
  const Case cases[] = {
      {"a", 1, 12}, {"b", 1, -7}, {"c", 1, 0}, {"d", 1, 42}, {"e", 1, 0},
      {"f", 1, INT32_MAX}, {"g", 1, 5}, {"missing", 33, 33},
  };
  for (const Case& c : cases) EXPECT_EQ(ini_int(ini, "S", c.key, c.def), c.want) << c.key;
}

TEST(ConfigIni, CommentsAndGarbageLinesAreIgnored) {
  std::string text = "orphan=1\n[A]\n; comment=1\n# note=2\njunk line\n=nokey\n"
                     "[broken\nlost=1\n[A]\nkey=value\n";
  // The explicit length of 8 is needed because the bytes include a zero, which would otherwise end
  // the string early.
  text += std::string("\x01\xff\xfe[\x00]=\x80", 8) + "\n[B]\nx=1";
  IniFile ini;
  ini_parse(text, ini);
  EXPECT_EQ(ini_find(ini, "A", "comment"), nullptr);
  EXPECT_EQ(ini_find(ini, "A", "note"), nullptr);
  // The unclosed header still takes this key out of section A, which is open before it and again
  // after it.
  EXPECT_EQ(ini_find(ini, "A", "lost"), nullptr);
  EXPECT_EQ(ini_string(ini, "A", "key"), "value");
  EXPECT_EQ(ini_int(ini, "B", "x", 0), 1);  // last line without a new line
  EXPECT_EQ(ini_find(ini, "", "orphan"), nullptr);
}

TEST(ConfigIni, RandomBytesNeverBreakTheReader) {
  // The fixed seed repeats the same 200 texts on every run, so a failure can be reproduced.
  std::mt19937 rng(1234);
  const char alphabet[] = "[]=;\n\r \t\"abcXYZ019.\x01\xff";
  for (int round = 0; round < 200; round++) {
    std::string text;
    int len = int(rng() % 400);
    // One less than the array size leaves out the terminator, so no zero byte is drawn.
    for (int i = 0; i < len; i++) text += alphabet[rng() % (sizeof alphabet - 1)];
    IniFile ini;
    ini_parse(text, ini);
    for (const auto& s : ini.sections)
      for (const auto& l : s.lines) EXPECT_FALSE(l.key.empty());
  }
}

TEST(ConfigIni, SectionLinesStopAtTheSizeLimit) {
  IniFile ini;
  ini_parse("[S]\naaaa=1\nbbbb=2\ncccc=3\n", ini);
  // Each line takes its text and a terminator: 7 characters; the list ends with one more.
  EXPECT_EQ(ini_section_lines(ini, "S", 1 + 7 * 3).size(), 3u);
  // The full list needs 1 + 21 = 22 characters; with 21 the third line is left out whole.
  EXPECT_EQ(ini_section_lines(ini, "S", 1 + 7 * 3 - 1).size(), 2u);
  EXPECT_TRUE(ini_section_lines(ini, "none", 1000).empty());
}

TEST(ConfigIni, KeywordsMatchByPrefix) {
  static const char* const drivers[] = {"ddraw", "ddrawh", "ddrawt", "gdi", "ovr", "blt", "d3d"};
  static const char* const ide[] = {"ATM", "NEMO-DIVIDE", "NEMO-A8", "NEMO", "SMUC", "PROFI",
                                    "DIVIDE"};
  static const char* const sync[] = {"SOUND", "TSC"};
  struct Case { const char* value; const char* const* words; int count; bool last; int want; };
  // The value must begin with the keyword, not the other way round: gdix finds gdi, but dd finds
  // nothing.
  const Case cases[] = {
      {"ddrawt", drivers, 7, true, 2},   // "ddraw" matches too; the last match wins
      {"DDRAWH", drivers, 7, true, 1},
      {"gdix", drivers, 7, true, 3},
      {"dd", drivers, 7, true, -1},
      {"NEMO-A8", ide, 7, false, 2},     // tried before "NEMO"
      {"nemo", ide, 7, false, 3},
      {"SOUNDX", sync, 2, false, 0},
      {"", sync, 2, false, -1},
  };
  for (const Case& c : cases) {
    int got = c.last ? keyword_last(c.value, c.words, c.count)
                     : keyword_first(c.value, c.words, c.count);
    EXPECT_EQ(got, c.want) << c.value;
  }
}

TEST(ConfigIni, CopyFieldTruncatesAndTerminates) {
  char buf[5];
  copy_field(buf, "abcdefgh");
  EXPECT_STREQ(buf, "abcd");
  // The shorter copy must end right after "ab" and not show what is left of the earlier text.
  copy_field(buf, "ab");
  EXPECT_STREQ(buf, "ab");
}
