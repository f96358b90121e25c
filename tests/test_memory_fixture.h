// Shared set-up of the paging and port-map tests: a machine of a given model
// (setup_machine) and the page indices the expectations name.
#pragma once
#include <cstdint>

#include "core/memory.h"
#include "machine_fixture.h"

// MemoryArray page indices of the regions, for expectations.
constexpr uint32_t RAM(uint32_t n) { return n; }
constexpr uint32_t CACHE(uint32_t n) { return CACHE_PAGE_INDEX + n; }
constexpr uint32_t ROM(uint32_t n) { return ROM_PAGE_INDEX + n; }

inline uint32_t window_page(int window) { return page_index(bank_read[window]); }
