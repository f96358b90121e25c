// Label files on arbitrary text, and the assembler-table import over arbitrary RAM contents
// placed at the end of RAM.
#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "core/memory.h"
#include "debugger/label_import.h"
#include "debugger/labels.h"
#include "machine_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (fuzz_machine_init(), true);
  (void)ready;
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (!file) return 0;
  read_label_file(file, "fuzz.l", 0, conf.ram_size * 1024);
  fclose(file);

  uint32_t ram = conf.ram_size * 1024;
  size_t n = size < ram ? size : ram;
  memset(memory_array, 0, ram);
  memcpy(memory_array + ram - n, data, n);
  memcpy(ram_page(6), data, size < PAGE_SIZE ? size : PAGE_SIZE);
  LabelTables tables = find_label_tables();
  if (tables.xas_bank) import_xas_labels(tables.xas_bank);
  for (const AlasmTable& table : tables.alasm) import_alasm_labels(table.position);
  labels = LabelTable{};
  return 0;
}
