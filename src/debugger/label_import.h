// Importing the symbol tables that the resident assemblers XAS and ALASM leave in RAM.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr unsigned MAX_ALASM_TABLES = 16;

struct AlasmTable {
  uint32_t position;  // RAM offset of the first record
  unsigned count;     // labels in it
};

// What the import menu offers.
struct LabelTables {
  uint8_t xas_bank = 0;  // 0 none, else 6 or 0x46
  std::string xas_description;
  std::vector<AlasmTable> alasm;
};

// Looks for an XAS table (bank 0x46, then 6, on a Pentagon above 128K; else bank 6) and
// for up to 16 ALASM tables anywhere in RAM.
LabelTables find_label_tables();
// Replaces every RAM label with those of the XAS table in `bank`; returns how many.
int import_xas_labels(uint8_t bank);
// Replaces every RAM label with those of the ALASM table at `position`; returns how many.
int import_alasm_labels(uint32_t position);
