// Labels: names attached to single bytes of the MemoryArray, from label files or imported
// from the symbol tables of resident assemblers.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct LabelEntry {
  uint32_t position;     // offset of the byte in the MemoryArray
  uint32_t name_offset;  // into LabelTable::names
};

struct LabelTable {
  std::vector<LabelEntry> entries;  // sorted by position after every load and import
  std::vector<char> names;          // the names, 0-terminated, back to back
};
extern LabelTable labels;

// Loads a label file for the block of `length` bytes at MemoryArray offset `block`:
// "AAAA name" (offset in the block) or "PP:AAAA name" (page PP, offset AAAA & 0x3FFF).
// Replaces the block's labels; returns how many were added. A missing file prints
// "can't find label file %s" and keeps the block's labels; a malformed line prints
// "error in %s, line %d" and the rest is read.
int load_label_file(const char* path, uint32_t block, uint32_t length);
// The same from an open text stream; `path` names it in messages.
int read_label_file(FILE* file, const char* path, uint32_t block, uint32_t length);
// Removes the labels whose position lies in the block.
void remove_labels(uint32_t block, uint32_t length);
// Appends a label; the caller sorts when done (sort_labels).
void add_label(uint32_t position, const char* name, size_t length);
void sort_labels();
// The first label of a position, or null.
const char* find_label(uint32_t position);
// The label of the byte the main processor maps at a Z80 address, or null.
const char* label_at_address(uint32_t address);

// The "Jump to Label" list: "%04X %s" (Z80 address, name) for every label in the pages the
// main processor maps, window 0 to 3 and by position within a window; with a filter only
// names that contain it, ignoring case.
std::vector<std::string> mapped_label_lines(const std::string& filter);

// The "user.l" watch, called by the monitor's wait loop while labels are shown: the first
// call loads the file, later calls reload it when it changed since ("loaded %d labels
// from\r\n%s" when it added any). A missing file is silence.
void poll_user_labels();
// "user.l" beside the configuration.
std::string user_labels_path();
