#include "debugger/label_import.h"

#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "core/memory.h"
#include "debugger/labels.h"

namespace {

const char name_characters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz@$_";

bool name_character(uint8_t c) { return c && strchr(name_characters, c); }

uint32_t ram_pages() { return conf.ram_size / 16; }

// RAM offset of a label value as the assemblers map it: 4000-7FFF page 5, 8000-BFFF page 2,
// C000-FFFF page 0. False below 4000.
bool value_position(uint32_t value, uint32_t& position) {
  static const uint32_t pages[4] = {0, 5, 2, 0};
  if (value < 0x4000) return false;
  position = pages[value >> 14] * PAGE_SIZE + (value & 0x3FFF);
  return true;
}

// Walks ALASM records from `start` in a page: each a length byte c (length c & 3F, a label
// when bits 6-7 are clear), the value at +1, the name from +5 stored backwards. A table ends
// at a 0 byte or at offset 3E00 and holds at least two labels; `end` is where the walk
// stopped and `labels` gets the offsets of the label records.
bool walk_alasm(const uint8_t* page, uint32_t start, uint32_t& end, std::vector<uint32_t>& labels) {
  labels.clear();
  for (uint32_t f = start;;) {
    end = f;
    if (f >= 0x3FFC) return false;
    uint8_t c = page[f];
    if (c == 0 || f == 0x3E00) return labels.size() >= 2;
    uint32_t n = c & 0x3F;
    if (n < 6 || f + n > PAGE_SIZE) return false;
    uint8_t last = page[f + n - 1];
    if (last >= '0' && last <= '9') return false;
    for (uint32_t i = f + 5; i < f + n; i++)
      if (!name_character(page[i])) return false;
    if (!(c & 0xC0)) labels.push_back(f);
    f += n;
  }
}

// An XAS record is 9 bytes: the name, the value (little-endian), the type byte; the next
// record of a run lies 9 bytes lower.
constexpr uint32_t XAS_NAME = 6;

uint8_t xas_page(uint8_t bank) { return uint8_t((bank & 7) | (bank & 0x40 ? 8 : 0)); }

bool holds_xas(uint8_t bank) {
  uint32_t page = xas_page(bank);
  return page < ram_pages() && ram_page(page)[0x1FFF] == 5 && ram_page(page)[0x3FFF] == 5;
}

}  // namespace

LabelTables find_label_tables() {
  LabelTables tables;
  bool both = current_model().extended_7ffd && conf.ram_size > 128;
  for (uint8_t bank : {uint8_t(0x46), uint8_t(0x06)}) {
    if (bank == 0x46 && !both) continue;
    if (holds_xas(bank)) {
      tables.xas_bank = bank;
      break;
    }
  }
  char text[64];
  if (tables.xas_bank)
    snprintf(text, sizeof text, "XAS labels from bank #%02X", tables.xas_bank);
  else
    snprintf(text, sizeof text, both ? "XAS labels not found in banks #06,#46" : "XAS labels not found in bank #06");
  tables.xas_description = text;

  std::vector<uint32_t> labels;
  for (uint32_t p = 0; p < ram_pages() && tables.alasm.size() < MAX_ALASM_TABLES; p++) {
    const uint8_t* page = ram_page(p);
    for (uint32_t s = 0; s < PAGE_SIZE && tables.alasm.size() < MAX_ALASM_TABLES;) {
      uint32_t end;
      if (walk_alasm(page, s, end, labels)) {
        tables.alasm.push_back({p * PAGE_SIZE + s, unsigned(labels.size())});
        s = end + 2;
      } else {
        s++;
      }
    }
  }
  return tables;
}

int import_xas_labels(uint8_t bank) {
  if (!holds_xas(bank)) return 0;
  remove_labels(0, RAM_PAGES * PAGE_SIZE);
  const uint8_t* page = ram_page(xas_page(bank));
  int added = 0;
  for (uint32_t first : {0x1FFDu, 0x3FFDu}) {
    for (uint32_t v = first; v >= 9; v -= 9) {
      uint8_t type = page[v + 2];
      if (type < 5 || type >= 0x80) break;
      size_t length = XAS_NAME;
      while (length && page[v - XAS_NAME + length - 1] == ' ') length--;
      uint32_t position;
      if (!value_position(uint32_t(page[v] | page[v + 1] << 8), position)) continue;
      add_label(position, reinterpret_cast<const char*>(page + v - XAS_NAME), length);
      added++;
    }
  }
  sort_labels();
  return added;
}

int import_alasm_labels(uint32_t position) {
  uint32_t p = position / PAGE_SIZE, start = position % PAGE_SIZE, end;
  if (p >= ram_pages()) return 0;
  const uint8_t* page = ram_page(p);
  std::vector<uint32_t> records;
  if (!walk_alasm(page, start, end, records)) return 0;
  remove_labels(0, RAM_PAGES * PAGE_SIZE);
  int added = 0;
  for (uint32_t f : records) {
    uint32_t n = page[f] & 0x3F, label_position;
    if (!value_position(uint32_t(page[f + 1] | page[f + 2] << 8), label_position)) continue;
    char name[64];
    size_t length = 0;
    for (uint32_t i = f + n - 1; i >= f + 5; i--) name[length++] = char(page[i]);
    add_label(label_position, name, length);
    added++;
  }
  sort_labels();
  return added;
}
