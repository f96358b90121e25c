// The narrowing search over all emulated RAM: an exact value, or bytes or words that grew
// or shrank since the previous search.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum SearchMode { SEARCH_NEW = 0, SEARCH_VALUE = 1, SEARCH_INCREASED = 2, SEARCH_DECREASED = 3 };

// Kept between openings of the dialog, so a search goes on across emulation.
struct MemorySearch {
  std::vector<uint8_t> candidates;  // one bit per RAM byte: still a candidate
  std::vector<uint8_t> snapshot;    // RAM at the last search; empty before the first
  uint32_t size = 0;                // RAM bytes the search covers
  int32_t found = -1;               // -1: a new search was started, else the candidates
  bool word = false;                // item size: byte or little-endian word
  bool hex = false;                 // the value is typed in hexadecimal
  int mode = SEARCH_NEW;
};
extern MemorySearch memory_search;

// Which controls the dialog enables; a mode that is not enabled falls back to a new search.
bool search_mode_enabled(const MemorySearch& search, int mode);
bool search_size_enabled(const MemorySearch& search);
// "&Search!" with the value field's text. 0 when the exact-value mode has no number to
// compare with (`error` says so; nothing changes).
int run_memory_search(MemorySearch& search, const std::string& value, std::string& error);

// One line of the result list.
struct SearchResult {
  std::string address, page, offset, value;
};
// Up to 100 candidates; empty when the message line shows instead.
std::vector<SearchResult> search_results(const MemorySearch& search);
// "no active search", "new search started", "found nothing", "result list too large (%d
// entries)"; empty while results are listed.
std::string search_message(const MemorySearch& search);
