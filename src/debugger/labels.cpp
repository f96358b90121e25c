/*
 * Keeps one global table of labels, whose entries refer by offset to names stored back to back.
 * Labels are appended in any order and must then be sorted, because every lookup is a binary
 * search by position. Removing labels rebuilds the table, so a name pointer from an earlier lookup
 * does not survive a load or an import. The user's label file is watched by time and size and goes
 * through the same loading path.
 */
#include "debugger/labels.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "config/paths.h"
#include "core/memory.h"
#include "host/console.h"

LabelTable labels;

namespace {

// Stores an offset rather than a pointer because the vector may move as it grows. `name` must not
// point into table.names itself, since inserting a vector's own range is undefined.
void append_label(LabelTable& table, uint32_t position, const char* name, size_t length) {
  table.entries.push_back({position, uint32_t(table.names.size())});
  table.names.insert(table.names.end(), name, name + length);
  table.names.push_back(0);
}

}  // namespace

void add_label(uint32_t position, const char* name, size_t length) {
  append_label(labels, position, name, length);
}

void sort_labels() {
  // A stable sort keeps labels of one position in the order they were added, so find_label returns
  // the earliest.
  std::stable_sort(labels.entries.begin(), labels.entries.end(),
                   [](const LabelEntry& a, const LabelEntry& b) { return a.position < b.position; });
}

void remove_labels(uint32_t block, uint32_t length) {
  LabelTable kept;
  for (const LabelEntry& entry : labels.entries) {
    // The unsigned difference tests both ends at once. With block 4000 and length 4000 (hex),
    // position 3FFF wraps to FFFFFFFF and is kept, 7FFF gives 3FFF and goes, 8000 gives 4000 and
    // is kept.
    if (entry.position - block < length) continue;
    const char* name = &labels.names[entry.name_offset];
    append_label(kept, entry.position, name, strlen(name));
  }
  labels = std::move(kept);
}

const char* find_label(uint32_t position) {
  auto it = std::lower_bound(labels.entries.begin(), labels.entries.end(), position,
                             [](const LabelEntry& e, uint32_t p) { return e.position < p; });
  if (it == labels.entries.end() || it->position != position) return nullptr;
  return &labels.names[it->name_offset];
}

const char* label_at_address(uint32_t address) {
  if (labels.entries.empty()) return nullptr;
  const uint8_t* byte = bank_read[(address >> 14) & 3] + (address & 0x3FFF);
  return find_label(uint32_t(byte - memory_array));
}

std::vector<std::string> mapped_label_lines(const std::string& filter) {
  std::string lowered_filter = filter;
  for (char& c : lowered_filter) c = char(tolower(uint8_t(c)));
  std::vector<std::string> lines;
  // A page mapped in two windows is listed twice, each time with that window's addresses.
  for (uint32_t window = 0; window < 4; window++) {
    uint32_t base = uint32_t(bank_read[window] - memory_array);
    auto it = std::lower_bound(labels.entries.begin(), labels.entries.end(), base,
                               [](const LabelEntry& e, uint32_t p) { return e.position < p; });
    for (; it != labels.entries.end() && it->position < base + PAGE_SIZE; ++it) {
      std::string name = &labels.names[it->name_offset];
      std::string lowered = name;
      for (char& c : lowered) c = char(tolower(uint8_t(c)));
      if (lowered.find(lowered_filter) == std::string::npos) continue;
      char address[8];
      snprintf(address, sizeof address, "%04X ", window * PAGE_SIZE + (it->position - base));
      lines.push_back(address + name);
    }
  }
  return lines;
}

namespace {

bool hex_digits(const char* s, unsigned count, uint32_t& value) {
  value = 0;
  for (unsigned i = 0; i < count; i++) {
    if (!isxdigit(uint8_t(s[i]))) return false;
    value = value * 16 + uint32_t(isdigit(uint8_t(s[i])) ? s[i] - '0' : (tolower(s[i]) - 'a' + 10));
  }
  return true;
}

// The value of one line of a label file and where its name starts; false when malformed.
bool parse_label_line(const char* line, size_t length, uint32_t& value, const char*& name) {
  // Requires at least one character of name after the space.
  if (length > 5 && line[4] == ' ') {
    name = line + 5;
    return hex_digits(line, 4, value);
  }
  uint32_t page, offset;
  if (length > 8 && line[2] == ':' && line[7] == ' ' && hex_digits(line, 2, page) &&
      hex_digits(line + 3, 4, offset)) {
    // "05:C010 name" gives 5 × 4000 + 0010 = 14010 (hex); the mask lets the offset be written as
    // an address in any window.
    value = page * PAGE_SIZE + (offset & 0x3FFF);
    name = line + 8;
    return true;
  }
  return false;
}

}  // namespace

int load_label_file(const char* path, uint32_t block, uint32_t length) {
  // Opening comes before any removal, which is how a missing file leaves the old labels in place.
  FILE* file = fopen(path, "r");
  if (!file) {
    con_error("can't find label file %s", path);
    return 0;
  }
  int added = read_label_file(file, path, block, length);
  fclose(file);
  return added;
}

int read_label_file(FILE* file, const char* path, uint32_t block, uint32_t length) {
  remove_labels(block, length);
  char line[64];
  int line_number = 0, added = 0;
  while (fgets(line, sizeof line, file)) {
    line_number++;
    size_t n = strlen(line);
    while (n && uint8_t(line[n - 1]) <= 0x20) line[--n] = 0;
    if (!n) continue;
    uint32_t value;
    const char* name;
    if (!parse_label_line(line, n, value, name)) {
      con_print(CON_BRIGHT_RED, "error in %s, line %d\n", path, line_number);
      continue;
    }
    // Compared before the block is added, so a value outside the block is skipped silently and
    // cannot label a neighbouring one.
    if (value >= length) continue;
    add_label(block + value, name, strlen(name));
    added++;
  }
  sort_labels();
  return added;
}

std::string user_labels_path() { return config_base_dir + "/user.l"; }

namespace {

// What the last poll saw of "user.l": reloaded when its time or size changes.
struct UserLabelWatch {
  bool polled = false;
  bool present = false;
  struct timespec mtime = {};
  off_t size = 0;
};
UserLabelWatch user_watch;

}  // namespace

void poll_user_labels() {
  std::string path = user_labels_path();
  struct stat info;
  bool present = stat(path.c_str(), &info) == 0;
  // A file that vanishes and returns is reloaded even with its old time and size, because
  // `present` changed in between.
  if (user_watch.polled && present == user_watch.present &&
      (!present || (info.st_mtim.tv_sec == user_watch.mtime.tv_sec &&
                    info.st_mtim.tv_nsec == user_watch.mtime.tv_nsec && info.st_size == user_watch.size)))
    return;
  user_watch.polled = true;
  user_watch.present = present;
  if (!present) return;
  // Recorded before the file is opened, so an unreadable file is not tried again until it changes.
  user_watch.mtime = info.st_mtim;
  user_watch.size = info.st_size;
  // load_label_file would print an error for a file that exists but cannot be opened; this probe
  // keeps the poll silent.
  FILE* probe = fopen(path.c_str(), "r");
  if (!probe) return;
  fclose(probe);
  // The block is the whole RAM, so a reload also discards labels imported from assembler tables.
  int added = load_label_file(path.c_str(), 0, conf.ram_size * 1024);
  if (added) con_print(CON_CYAN, "loaded %d labels from\n%s\n", added, path.c_str());
}
