// Named lists of a section: "L.name=value" entries and the selector key "L".
#pragma once
#include "config/config.h"
#include "config/ini.h"

constexpr unsigned LIST_MAX_NAMES = 64;
constexpr unsigned LIST_POOL_CHARS = 16384;  // shared by all lists

// Forgets the names counted against the shared pool (before a file is read).
void reset_list_pool();
// Reads list `name` of `section`: its entries in line order (at most LIST_MAX_NAMES, and
// while the shared pool has room) and the selection by the selector key: the value cut at
// the first ';', trailing blanks removed, equal without case to an entry name, the last such
// entry winning. `initial` (-1 or 0) is kept when nothing matches.
void read_named_list(const IniFile& ini, const char* section, const char* name, NamedList& list,
                     int initial);
