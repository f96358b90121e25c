// INI file reader: "[section]" headers and "key=value" lines, names compared without case.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct IniLine {
  std::string key;    // blanks around it removed
  std::string value;  // blanks around it removed, one pair of enclosing quotes dropped
};

struct IniSection {
  std::string name;
  std::vector<IniLine> lines;  // in file order; repeated sections are merged
};

struct IniFile {
  std::vector<IniSection> sections;
};

// Parses the text; never fails: lines that are neither a header nor "key=value" are ignored.
void ini_parse(const std::string& text, IniFile& ini);
// Reads and parses a file; 0 when it cannot be read.
int ini_load(const std::string& path, IniFile& ini);

// Case-insensitive comparisons of ASCII text.
bool iequals(const std::string& a, const std::string& b);
// Whether `text` begins with `prefix`, without case.
bool istarts_with(const std::string& text, const std::string& prefix);

const IniSection* ini_section(const IniFile& ini, const std::string& section);
// The first line with this key, or null when the key or the section is missing.
const IniLine* ini_find(const IniFile& ini, const std::string& section, const std::string& key);

std::string ini_string(const IniFile& ini, const std::string& section, const std::string& key,
                       const std::string& def = "");
// A decimal integer; a missing key gives def, text that is not a number gives 0.
int32_t ini_int(const IniFile& ini, const std::string& section, const std::string& key,
                int32_t def);
// The lines of a section as "key=value" texts, while their total size (each with a terminator)
// stays below `limit` characters.
std::vector<IniLine> ini_section_lines(const IniFile& ini, const std::string& section,
                                       size_t limit);

// Keyword matching: the value matches a word when it begins with it (without case).
// Returns the index of the first or of the last matching word, or -1.
int keyword_first(const std::string& value, const char* const* words, int count);
int keyword_last(const std::string& value, const char* const* words, int count);

// Copies text into a fixed buffer, truncated to fit and always terminated.
template <size_t N>
void copy_field(char (&dst)[N], const std::string& text) {
  size_t n = text.size() < N - 1 ? text.size() : N - 1;
  text.copy(dst, n);
  dst[n] = 0;
}
