/*
 * Collects the entry names of a section's named list and picks the selected one, with one running
 * total of name characters shared by all lists.
 */
#include "config/lists.h"

static size_t pool_used;

void reset_list_pool() { pool_used = 0; }

void read_named_list(const IniFile& ini, const char* section, const char* name, NamedList& list,
                     int initial) {
  list.names.clear();
  std::string prefix = std::string(name) + ".";
  if (const IniSection* s = ini_section(ini, section)) {
    for (const IniLine& line : s->lines) {
      // For list "STEREO" the key "STEREO.ABC" gives "ABC"; a bare "STEREO." has no name and is
      // skipped.
      if (!istarts_with(line.key, prefix) || line.key.size() == prefix.size()) continue;
      std::string entry = line.key.substr(prefix.size());
      if (list.names.size() >= LIST_MAX_NAMES || pool_used + entry.size() + 1 > LIST_POOL_CHARS)
        break;
      pool_used += entry.size() + 1;
      list.names.push_back(entry);
    }
  }
  std::string selector = ini_string(ini, section, name, "none");
  size_t semi = selector.find(';');
  if (semi != std::string::npos) selector.resize(semi);
  while (!selector.empty() && (selector.back() == ' ' || selector.back() == '\t'))
    selector.pop_back();
  // An empty list gets -1 even when `initial` is 0, so 0 is a valid index whenever it is stored.
  list.selected = list.names.empty() ? -1 : initial;
  for (size_t i = 0; i < list.names.size(); i++)
    if (iequals(list.names[i], selector)) list.selected = int(i);
}
