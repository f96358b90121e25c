/*
 * Turns INI text into sections of key and value strings and answers lookups over them. ini_load
 * reads a file and passes its text to ini_parse, which fills the IniFile; ini_string and ini_int
 * go through ini_find and that through ini_section, so they share the matching without case and
 * the rule that the first line with a key wins. Values stay text until ini_int converts them.
 */
#include "config/ini.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

#include "host/read_file.h"

// Far beyond any configuration; a larger file is not one.
static constexpr size_t INI_FILE_LIMIT = 16u << 20;

static std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) b++;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
    e--;
  return s.substr(b, e - b);
}

// tolower is defined only for unsigned char values and EOF, so a negative char must be cast first.
static char lower(char c) { return (char)tolower((unsigned char)c); }

bool iequals(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool istarts_with(const std::string& text, const std::string& prefix) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); i++)
    if (lower(text[i]) != lower(prefix[i])) return false;
  return true;
}

void ini_parse(const std::string& text, IniFile& ini) {
  ini.sections.clear();
  IniSection* current = nullptr;
  // A byte-order mark left by Windows editors would hide the first section header.
  bool bom = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
  std::istringstream in(bom ? text.substr(3) : text);
  std::string raw;
  while (std::getline(in, raw)) {
    std::string line = trim(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      // Text behind the bracket is ignored: "[AY] x" opens section "AY".
      size_t close = line.find(']');
      if (close == std::string::npos) {
        current = nullptr;  // a broken header: its lines belong to no section
        continue;
      }
      std::string name = trim(line.substr(1, close - 1));
      current = nullptr;
      for (auto& s : ini.sections)
        if (iequals(s.name, name)) current = &s;
      if (!current) {
        // push_back may move the sections, so current is taken again right after it; an older
        // pointer would dangle.
        ini.sections.push_back({name, {}});
        current = &ini.sections.back();
      }
      continue;
    }
    size_t eq = line.find('=');
    if (!current || eq == std::string::npos) continue;
    IniLine entry{trim(line.substr(0, eq)), trim(line.substr(eq + 1))};
    if (entry.key.empty()) continue;
    const std::string& v = entry.value;
    // Trimming came first, so blanks inside the quotes survive. The size test keeps a lone quote
    // character from counting as both ends of a pair.
    if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') ||
                          (v.front() == '\'' && v.back() == '\'')))
      entry.value = v.substr(1, v.size() - 2);
    current->lines.push_back(std::move(entry));
  }
}

int ini_load(const std::string& path, IniFile& ini) {
  std::string text;
  int error;
  // ini is cleared only in ini_parse, so a failed read leaves its previous contents.
  if (!read_regular_file(path, text, INI_FILE_LIMIT, error)) return 0;
  ini_parse(text, ini);
  return 1;
}

// The pointer refers into ini and is valid only while ini lives and its sections are not changed.
const IniSection* ini_section(const IniFile& ini, const std::string& section) {
  for (const auto& s : ini.sections)
    if (iequals(s.name, section)) return &s;
  return nullptr;
}

const IniLine* ini_find(const IniFile& ini, const std::string& section, const std::string& key) {
  const IniSection* s = ini_section(ini, section);
  if (!s) return nullptr;
  for (const auto& line : s->lines)
    if (iequals(line.key, key)) return &line;
  return nullptr;
}

std::string ini_string(const IniFile& ini, const std::string& section, const std::string& key,
                       const std::string& def) {
  const IniLine* line = ini_find(ini, section, key);
  return line ? line->value : def;
}

int32_t ini_int(const IniFile& ini, const std::string& section, const std::string& key,
                int32_t def) {
  const IniLine* line = ini_find(ini, section, key);
  if (!line) return def;
  const char* text = line->value.c_str();
  char* end = nullptr;
  errno = 0;
  // Parsing stops at the first character that is not a digit, so "44100 Hz" gives 44100 and "0x10"
  // gives 0. A number too big for long long comes back as its limit and is clamped below like
  // 3000000000, which gives 2147483647.
  long long v = strtoll(text, &end, 10);
  if (end == text) return 0;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return (int32_t)v;
}

std::vector<IniLine> ini_section_lines(const IniFile& ini, const std::string& section,
                                       size_t limit) {
  std::vector<IniLine> out;
  const IniSection* s = ini_section(ini, section);
  if (!s) return out;
  size_t used = 1;  // the list's final terminator
  for (const auto& line : s->lines) {
    size_t size = line.key.size() + 1 + line.value.size() + 1;
    // The first line that does not fit ends the list, even if a later one would. With limit 10,
    // lines "a=1", "b=2" and "c=3" take 4 each: 1 + 4 + 4 = 9 fits, the third would make 13.
    if (used + size > limit) break;
    used += size;
    out.push_back(line);
  }
  return out;
}

// When one word begins another, the order of the list decides: for the words "a", "ab" the value
// "abc" gives 0 here and 1 from keyword_last.
int keyword_first(const std::string& value, const char* const* words, int count) {
  for (int i = 0; i < count; i++)
    if (istarts_with(value, words[i])) return i;
  return -1;
}

int keyword_last(const std::string& value, const char* const* words, int count) {
  int found = -1;
  for (int i = 0; i < count; i++)
    if (istarts_with(value, words[i])) found = i;
  return found;
}
