/*
 * Sets one key directly in the INI text, so comments, order and spacing elsewhere survive. The
 * text is cut into line ranges and scanned with the same header, comment and key rules as
 * ini_parse; then the first matching key gets the new value, or an entry is added to the section,
 * or a new section is appended. Each path edits once and ends, because the ranges are stale as
 * soon as the text changes.
 */
#include "config/ini_edit.h"

#include <vector>

#include "config/ini.h"

namespace {

struct Line {
  size_t begin, end;  // the line's text without its line break
};

std::vector<Line> split_lines(const std::string& text) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string::npos ? text.size() : nl;
    // The end > pos test keeps end - 1 from wrapping when the text starts with an empty line.
    lines.push_back({pos, end > pos && text[end - 1] == '\r' ? end - 1 : end});
    pos = nl == std::string::npos ? text.size() : nl + 1;
  }
  return lines;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) b++;
  while (e > b && blank(s[e - 1])) e--;
  return s.substr(b, e - b);
}

// Parsing trims blanks and drops one pair of quotes, so a value that would lose either is wrapped
// in another pair: "x" with its quotes is written as ""x"".
std::string written_value(const std::string& value) {
  bool quoted = value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                                      (value.front() == '\'' && value.back() == '\''));
  return trimmed(value) != value || quoted ? "\"" + value + "\"" : value;
}

}  // namespace

void ini_set_value(std::string& text, const std::string& section, const std::string& key,
                   const std::string& value) {
  std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::vector<Line> lines = split_lines(text);
  bool in_section = false;
  size_t last_key_end = std::string::npos;  // end of the section's last key line
  size_t header_end = std::string::npos;    // of the first header of the section
  for (size_t n = 0; n < lines.size(); n++) {
    std::string line = trimmed(text.substr(lines[n].begin, lines[n].end - lines[n].begin));
    // The mark is skipped only in this copy; the offsets still count it, and it stays in the text.
    if (n == 0 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line = trimmed(line.substr(3));
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      in_section = close != std::string::npos && iequals(trimmed(line.substr(1, close - 1)), section);
      if (in_section && header_end == std::string::npos) header_end = lines[n].end;
      continue;
    }
    size_t eq = line.find('=');
    if (!in_section || eq == std::string::npos) continue;
    if (trimmed(line.substr(0, eq)).empty()) continue;
    last_key_end = lines[n].end;
    if (!iequals(trimmed(line.substr(0, eq)), key)) continue;
    // Keep what stands before the value: the key and the blanks after '='.
    size_t raw_eq = text.find('=', lines[n].begin);
    size_t start = raw_eq + 1;
    while (start < lines[n].end && blank(text[start])) start++;
    // The range ends before the line break, which therefore keeps its own style.
    text.replace(start, lines[n].end - start, written_value(value));
    return;
  }
  std::string entry = key + "=" + written_value(value);
  // Following the last key keeps the entry above any blank lines or comments that precede the next
  // header. The offset lies before that line's break, so the insertion starts with eol and the old
  // break ends the new line.
  size_t after = last_key_end != std::string::npos ? last_key_end : header_end;
  if (after != std::string::npos) {
    text.insert(after, eol + entry);
    return;
  }
  // Ends an unfinished last line first; the next eol leaves an empty line before the new header.
  if (!text.empty() && text.back() != '\n') text += eol;
  if (!text.empty()) text += eol;
  text += "[" + section + "]" + eol + entry + eol;
}
