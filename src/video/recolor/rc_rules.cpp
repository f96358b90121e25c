// Reading "settings.txt": one rule per line, then the key index of every rule type.
#include "video/recolor/rc_rules.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <sstream>

#include "host/console.h"
#include "host/read_file.h"

namespace {

// Far beyond any rules file.
constexpr size_t RULES_FILE_LIMIT = 16u << 20;

struct NamedColour {
  const char* name;
  uint32_t colour;
};

// The built-in palette's plain colours.
const NamedColour colour_names[] = {
    {"black", 0x000000},   {"black+", 0x000000},   {"blue", 0x0000BF},   {"blue+", 0x0000FE},
    {"red", 0xBF0000},     {"red+", 0xFE0000},     {"magenta", 0xBF00BF}, {"magenta+", 0xFE00FE},
    {"green", 0x00BF00},   {"green+", 0x00FE00},   {"cyan", 0x00BFBF},   {"cyan+", 0x00FEFE},
    {"yellow", 0xBFBF00},  {"yellow+", 0xFEFE00},  {"white", 0xBFBFBF},  {"white+", 0xFEFEFE},
};

// The order must match RcRuleType: the position found here becomes the rule's type and the index
// of its group.
const char* const type_names[RC_RULE_TYPES] = {"block", "pixel", "sound-block", "sound-pixel"};

// Rule ids count on over the whole run.
int next_rule_id = 1;

// A decimal number with an optional sign; reading stops at the first other character and
// no digits give 0.
int leading_int(const std::string& s) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // The cap is applied after every digit, so the next v * 10 + 9 is at most 1000000009 and fits
  // even a 32-bit long. "12x" gives 12, and a lone "-" gives 0.
  long v = 0;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); i++)
    v = std::min(v * 10 + (s[i] - '0'), 100000000L);
  return int(negative ? -v : v);
}

// Whitespace-separated reading of a line: after a failed number nothing more is read.
struct LineReader {
  // A reference, so the line must outlive the reader.
  const std::string& line;
  size_t pos = 0;
  bool failed = false;

  void skip_space() {
    while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos]))) pos++;
  }
  bool number(int* value) {
    skip_space();
    size_t start = pos;
    if (pos < line.size() && (line[pos] == '+' || line[pos] == '-')) pos++;
    size_t digits = pos;
    while (pos < line.size() && std::isdigit(static_cast<unsigned char>(line[pos]))) pos++;
    // A failure puts the position back and stays set, so every later word() returns an empty
    // string. A rule line without a leading layer number therefore ends as an unknown rule type.
    if (failed || pos == digits) {
      failed = true;
      pos = start;
      return false;
    }
    *value = leading_int(line.substr(start, pos - start));
    return true;
  }
  std::string word() {
    if (failed) return {};
    skip_space();
    size_t start = pos;
    while (pos < line.size() && !std::isspace(static_cast<unsigned char>(line[pos]))) pos++;
    return line.substr(start, pos - start);
  }
};

// Keeps empty parts and returns at least one, so the caller may take element 0 even for an empty
// string.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// "3,5,red" gives x = 3, y = 5 and the colour red. Everything after the second comma is the name,
// so a fourth field makes the name unknown.
RcColourCondition parse_condition(const std::string& item) {
  size_t first = item.find(','), second = first == std::string::npos ? first : item.find(',', first + 1);
  if (second == std::string::npos)
    throw RcError("Incorrect color condition \"" + item + "\": expected x,y,color");
  RcColourCondition c{};
  c.x = leading_int(item.substr(0, first));
  c.y = leading_int(item.substr(first + 1, second - first - 1));
  if (!rc_colour_by_name(item.substr(second + 1), &c.colour)) throw RcError("Incorrect color name");
  return c;
}

std::shared_ptr<SoundTrack> open_sound(const std::filesystem::path& pack_dir, const std::string& name,
                                       uint32_t sound_rate) {
  std::filesystem::path path = pack_file(pack_dir, name);
  // The audio library is started by the first sound rule that needs it; a pack without sounds does
  // not start it here.
  if (!audio_is_initialised() && !audio_init_or_silence(sound_rate))
    throw RcError("Cannot initialize audio library");
  auto track = std::make_shared<SoundTrack>();
  track->file_name = name;
  track->stream = audio_stream_create_file(path.c_str(), 0);
  if (!track->stream) throw RcError("Cannot load " + name);
  return track;
}

void build_index(RcRuleGroup& group) {
  // Positions and counts are stored in 16 bits, and all the rules of a type may share one key, so
  // 65535 is the most a count can hold.
  if (group.rules.size() > 65535)
    throw RcError("Too many rules of one type: " + std::to_string(group.rules.size()) + " (at most 65535)");
  // Brings rules with equal keys together so that a first index and a count describe them. The
  // stable sort keeps such rules in file order.
  std::stable_sort(group.rules.begin(), group.rules.end(),
                   [](const auto& a, const auto& b) { return rule_key(*a) < rule_key(*b); });
  // Filled even when the group has no rules, so any_with() may be asked about every key.
  group.first.assign(65536, 0);
  group.count.assign(65536, 0);
  group.has_key.assign(65536 / 64, 0);
  for (size_t i = 0; i < group.rules.size(); i++) {
    uint16_t key = rule_key(*group.rules[i]);
    // Only the first rule of a key sets its index. Sorted keys 5, 5, 9 give first[5] = 0, count[5]
    // = 2 and first[9] = 2.
    if (group.count[key]++ == 0) group.first[key] = uint16_t(i);
    // One bit per key, 64 to a word: key 0x1234 is bit 52 of word 72.
    group.has_key[key >> 6] |= uint64_t(1) << (key & 63);
  }
  for (uint32_t key = 0; key < 65536; key++)
    if (group.count[key] > 1) con_print(CON_CYAN, "Sprites for key %u: %u\n", key, unsigned(group.count[key]));
}

}  // namespace

SoundTrack::~SoundTrack() {
  // A track may outlive the audio library, in which case its stream is no longer freed here. A
  // track whose file failed to open has stream 0 and is skipped too.
  if (stream && audio_is_initialised()) audio_stream_free(stream);
}

// The match is exact, including upper and lower case, and `colour` is left untouched when the name
// is unknown.
bool rc_colour_by_name(const std::string& name, uint32_t* colour) {
  for (const NamedColour& c : colour_names) {
    if (name == c.name) {
      *colour = c.colour;
      return true;
    }
  }
  return false;
}

// The pattern must be loaded already; build_index sorts by this value.
uint16_t rule_key(const RcRule& rule) { return rule.pattern->key; }

std::filesystem::path pack_file(const std::filesystem::path& pack_dir, const std::string& name) {
  // Packs made on other systems may separate folders with '\'.
  std::string portable = name;
  // Done before the path is built, so that ".." between backslashes is seen as a path component by
  // the checks below.
  std::replace(portable.begin(), portable.end(), '\\', '/');
  std::filesystem::path rel(portable);
  // Tested by hand, because a system without drive letters takes "C:" for an ordinary name.
  bool drive = portable.size() >= 2 && std::isalpha(static_cast<unsigned char>(portable[0])) && portable[1] == ':';
  if (rel.is_absolute() || rel.has_root_path() || drive)
    throw RcError("File " + name + " refused: names in a recolor pack must be relative to its directory");
  // Normalising moves any ".." that climbs out to the front, so looking at the first component is
  // enough: "a/../../b" becomes "../b" and is refused, while "a/../b" becomes "b".
  rel = rel.lexically_normal();
  if (!rel.empty() && *rel.begin() == "..")
    throw RcError("File " + name + " refused: names in a recolor pack must not leave its directory");
  return pack_dir / rel;
}

// One rule line (not a comment or empty line), its images and sound read from `pack_dir`.
static std::shared_ptr<RcRule> parse_rule_line(const std::string& line, const std::filesystem::path& pack_dir,
                                               uint32_t sound_rate) {
  auto rule = std::make_shared<RcRule>();
  // Taken before parsing, so a line that fails uses up an id as well.
  rule->id = next_rule_id++;

  LineReader reader{line};
  reader.number(&rule->layer);
  std::string type = reader.word(), pattern_part = reader.word(), target_part = reader.word();
  std::set<std::string> flags;
  // The set drops repeated flags and sorts them, so their order on the line has no effect.
  for (std::string flag = reader.word(); !flag.empty(); flag = reader.word()) flags.insert(flag);

  std::vector<std::string> pattern_items = split(pattern_part, '|');
  // Item 0 is the pattern's file name; conditions start at 1. "a.bmp|3,5,red" holds one condition.
  for (size_t i = 1; i < pattern_items.size(); i++)
    rule->colour_conditions.push_back(parse_condition(pattern_items[i]));
  rule->has_colour_conditions = !rule->colour_conditions.empty();

  std::string target_name = target_part;
  if (size_t bar = target_part.find('|'); bar != std::string::npos) {
    target_name = target_part.substr(0, bar);
    std::string offset = target_part.substr(bar + 1);
    size_t comma = offset.find(',');
    rule->target_x = leading_int(offset.substr(0, comma));
    // A single number serves both axes: "b.bmp|4" gives 4, 4 and "b.bmp|4,-2" gives 4, -2.
    rule->target_y = comma == std::string::npos ? rule->target_x : leading_int(offset.substr(comma + 1));
  }

  auto known = std::find(std::begin(type_names), std::end(type_names), type);
  if (known == std::end(type_names)) throw RcError("Unknown rule type " + type);
  rule->type = int(known - std::begin(type_names));

  const std::string& pattern_name = pattern_items[0];
  bool block_key = rule->type == RC_BLOCK || rule->type == RC_SOUND_BLOCK;
  rule->pattern = load_pattern(pack_file(pack_dir, pattern_name), pattern_name, block_key);
  rule->pattern_height = rule->pattern->height;
  rule->pattern_width = rule->pattern->width;
  // Made for block rules too. Shift 0 is not the pattern itself but a copy with an extra,
  // insignificant byte column on the right.
  for (int s = 0; s < 8; s++) rule->shifted[s] = shifted_pattern(*rule->pattern, s);

  if (rule->is_sound())
    rule->sound = open_sound(pack_dir, target_name, sound_rate);
  else
    rule->replacement = load_replacement(pack_file(pack_dir, target_name), target_name);

  rule->appears = flags.count("appears");
  rule->disappears = flags.count("disappears");
  rule->mute_ay = flags.count("mute_ay");
  rule->mute_beeper = flags.count("mute_beeper");
  // A plain "protected" sorts before "protected|5", so with both on a line the threshold is 0;
  // "protected|5" alone gives 5.
  for (const std::string& flag : flags) {  // sorted: the first "protected" token counts
    if (flag.find("protected") == std::string::npos) continue;
    rule->protect = true;
    size_t bar = flag.find('|');
    rule->protection_threshold = bar == std::string::npos ? 0 : leading_int(flag.substr(bar + 1));
    break;
  }
  return rule;
}

RcRuleSet load_recolor_rules(const std::filesystem::path& pack_dir, uint32_t sound_rate) {
  std::filesystem::path settings = pack_dir / "settings.txt";
  std::string text;
  int error;
  if (!read_regular_file(settings.string(), text, RULES_FILE_LIMIT, error)) {
    if (error == ENOENT) throw RcError("File " + settings.string() + " not found");
    throw RcError("File " + settings.string() + " cannot be read: " + read_error_text(error));
  }
  std::istringstream in(text);
  RcRuleSet set;
  std::string line;
  for (int number = 1; std::getline(in, line); number++) {
    // getline removes only the '\n', so files with CR LF line ends would otherwise leave '\r' on
    // the last word and make blank lines look filled.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    try {
      std::shared_ptr<RcRule> rule = parse_rule_line(line, pack_dir, sound_rate);
      set.groups[rule->type].rules.push_back(std::move(rule));
    } catch (RcError& error) {
      // Adds the position to the exception in flight and passes the same object on. The number
      // counts comments and empty lines too, so it matches a text editor's.
      error.line_number = number;
      error.line = line;
      throw;
    }
  }
  // Runs once all lines are read, because sorting moves the rules and would spoil indexes made
  // earlier. An error raised here keeps line number 0.
  for (RcRuleGroup& group : set.groups) build_index(group);
  return set;
}
