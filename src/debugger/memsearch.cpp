/*
 * Narrows down RAM offsets over repeated runs, with one candidate bit per byte offset. Each run
 * clears the bits that fail its test, counts the rest and saves a copy of RAM for the next
 * increased or decreased test. A `found` of -1 means nothing has been filtered yet.
 */
#include "debugger/memsearch.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "config/config.h"
#include "core/memory.h"

MemorySearch memory_search;

constexpr int MAX_RESULTS = 100;

bool search_mode_enabled(const MemorySearch& s, int mode) {
  switch (mode) {
    case SEARCH_VALUE: return s.found != 0;
    case SEARCH_INCREASED:
    case SEARCH_DECREASED: return !s.snapshot.empty() && s.found != 0;
    default: return true;
  }
}

// Existing candidates were judged as bytes or as words, so the size may change only before the
// first filtering.
bool search_size_enabled(const MemorySearch& s) { return s.found == -1; }

namespace {

bool is_candidate(const MemorySearch& s, uint32_t i) { return s.candidates[i / 8] >> (i & 7) & 1; }
void drop(MemorySearch& s, uint32_t i) { s.candidates[i / 8] &= uint8_t(~(1u << (i & 7))); }

uint32_t item(const uint8_t* bytes, uint32_t i, bool word) {
  return word ? uint32_t(bytes[i] | bytes[i + 1] << 8) : bytes[i];
}

// The value field: "%X" with Hex, else a decimal number (a sign allowed); spaces around.
bool read_value(const std::string& text, bool hex, uint32_t& value) {
  const char* p = text.c_str();
  while (*p == ' ') p++;
  if (!*p) return false;
  char* end;
  errno = 0;
  long long v = hex ? (long long)strtoull(p, &end, 16) : strtoll(p, &end, 10);
  while (*end == ' ') end++;
  // Trailing text, overflow or a missing number is refused. A decimal -1 becomes FFFFFFFF, which
  // the search later masks to FF or FFFF.
  if (*end || errno || end == p) return false;
  value = uint32_t(v);
  return true;
}

}  // namespace

int run_memory_search(MemorySearch& s, const std::string& value_text, std::string& error) {
  if (!search_mode_enabled(s, s.mode)) s.mode = SEARCH_NEW;
  uint32_t value = 0;
  // Returns before candidates, count or snapshot are touched, so a mistyped value does not lose
  // the search.
  if (s.mode == SEARCH_VALUE && !read_value(value_text, s.hex, value)) {
    error = s.hex ? "enter a hexadecimal value to search for" : "enter a decimal value to search for";
    return 0;
  }
  uint32_t ram = conf.ram_size * 1024;
  if (s.found == -1) {
    s.size = ram;
    s.candidates.assign((ram + 7) / 8, 0xFF);
  } else if (ram < s.size) {
    s.size = ram;
  }
  const uint8_t* now = memory_array;
  // A word at the last byte would read past the end, so the loops stop one item earlier.
  uint32_t last = s.word ? s.size - 1 : s.size;  // items start below this
  switch (s.mode) {
    case SEARCH_NEW:
      s.candidates.assign((ram + 7) / 8, 0xFF);
      s.found = -1;
      break;
    case SEARCH_VALUE: {
      // Only the low bits count: 300 in a byte search looks for 44.
      uint32_t want = value & (s.word ? 0xFFFF : 0xFF);
      for (uint32_t i = 0; i < last; i++)
        if (item(now, i, s.word) != want) drop(s, i);
      break;
    }
    default:
      for (uint32_t i = 0; i < last; i++) {
        uint32_t a = item(now, i, s.word), b = item(s.snapshot.data(), i, s.word);
        // Equal values are dropped in both modes, and the comparison is unsigned, so FF turning
        // into 00 is a decrease.
        if (s.mode == SEARCH_INCREASED ? !(a > b) : !(a < b)) drop(s, i);
      }
  }
  // The loops never judge this offset, so its bit would otherwise survive and be counted.
  if (s.word && s.size) drop(s, s.size - 1);
  if (s.mode != SEARCH_NEW) {
    s.found = 0;
    for (uint32_t i = 0; i < s.size; i++) s.found += is_candidate(s, i);
  }
  s.snapshot.assign(now, now + s.size);
  return 1;
}

std::vector<SearchResult> search_results(const MemorySearch& s) {
  std::vector<SearchResult> rows;
  if (s.found < 1 || s.found > MAX_RESULTS) return rows;
  char address[8], page[8], offset[8], value[8];
  for (uint32_t i = 0; i < s.size; i++) {
    if (!is_candidate(s, i)) continue;
    uint32_t p = i / PAGE_SIZE, o = i % PAGE_SIZE;
    // Offset 14010 (hex) is page 5, offset 0010, shown as 4010; pages other than 5 and 2 are shown
    // at C000.
    uint32_t base = p == 5 ? 0x4000 : p == 2 ? 0x8000 : 0xC000;
    snprintf(address, sizeof address, "%04X", base | o);
    snprintf(page, sizeof page, "%02X", p);
    snprintf(offset, sizeof offset, "%04X", o);
    // Reads RAM as it is now, so the value may differ from the one that matched.
    snprintf(value, sizeof value, s.word ? "%04X" : "%02X", item(memory_array, i, s.word));
    rows.push_back({address, page, offset, value});
  }
  return rows;
}

std::string search_message(const MemorySearch& s) {
  if (s.snapshot.empty()) return "no active search";
  if (s.found == -1) return "new search started";
  if (s.found == 0) return "found nothing";
  if (s.found > MAX_RESULTS) {
    char text[64];
    snprintf(text, sizeof text, "result list too large (%d entries)", s.found);
    return text;
  }
  return "";
}
