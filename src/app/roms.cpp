#include "app/roms.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "config/messages.h"
#include "config/paths.h"
#include "core/memory.h"
#include "host/console.h"
#include "host/read_file.h"

uint8_t rom_load_failed = 0;

// No ROM image is larger; a bigger file (after the ":N" offset) is some other file.
static constexpr size_t ROM_FILE_LIMIT = 4u << 20;

unsigned read_rom_file(const std::string& value, uint8_t* dest, unsigned pages,
                       unsigned unit_pages) {
  size_t capacity = size_t(pages) * ROM_PAGE_SIZE;
  memset(dest, 0xFF, capacity);
  if (value.empty()) return 0;
  unsigned offset;
  std::string file = split_page_offset(value, offset);
  int error;
  FILE* f = open_regular_file(file, error);
  if (!f) {
    rom_load_failed = 1;
    if (error == EISDIR || error == NOT_REGULAR_FILE) {
      config_error("Incorrect ROM file: %s (%s)", value.c_str(), read_error_text(error).c_str());
    } else {
      config_error("ROM file %s not found", file.c_str());
      if (error != ENOENT) con_host_error(error);
    }
    return 0;
  }
  size_t got = 0;
  long start = long(offset) * unit_pages * ROM_PAGE_SIZE;
  bool too_large = fseek(f, 0, SEEK_END) == 0 && ftell(f) - start > long(ROM_FILE_LIMIT);
  if (!too_large && fseek(f, start, SEEK_SET) == 0) got = fread(dest, 1, capacity, f);
  fclose(f);
  if (too_large) {
    rom_load_failed = 1;
    config_error("Incorrect ROM file: %s (larger than %u MiB)", value.c_str(), unsigned(ROM_FILE_LIMIT >> 20));
    return 0;
  }
  if (got == 0 || got % ROM_PAGE_SIZE) {
    memset(dest, 0xFF, capacity);
    rom_load_failed = 1;
    config_error("Incorrect ROM file: %s", value.c_str());
    return 0;
  }
  return unsigned(got / 1024);
}

// The four ROM-set files, one page each, into the model's slots.
static int load_romset(const MemoryModelInfo& m, std::string& error) {
  const unsigned sos = read_rom_file(conf.sos_rom, rom_page(m.rom.basic48), 1);
  const unsigned dos = read_rom_file(conf.dos_rom, rom_page(m.rom.trdos), 1);
  const unsigned b128 = read_rom_file(conf.basic128_rom, rom_page(m.rom.basic128), 1);
  const unsigned sys = read_rom_file(conf.sys_rom, rom_page(m.rom.service), 1);
  if (!sos) {
    error = "failed to load BASIC48 ROM";
    return 0;
  }
  if (!b128 && conf.reset_target == RT_BASIC128) conf.reset_target = RT_BASIC48;
  if (!dos) conf.beta128 = 0;
  if (!sys && conf.reset_target == RT_SERVICE) conf.reset_target = RT_BASIC48;
  return 1;
}

char* single_rom_path(EmulatorConfig& c, unsigned model) {
  switch (model) {
    case SCORPION: return c.scorp_rom;
    case PROFSCORP: return c.prof_rom;
    case PROFI: return c.profi_rom;
    case ATM450: return c.atm1_rom;
    case ATM710: return c.atm2_rom;
    case ATM3: return c.atm3_rom;
    case PLUS3: return c.plus3_rom;
    case QUORUM: return c.quorum_rom;
    default: return nullptr;
  }
}

unsigned rom_file_size_kb(const std::string& value, unsigned unit_pages) {
  unsigned offset;
  std::string file = split_page_offset(value, offset);
  int error;
  FILE* f = open_regular_file(file, error);
  if (!f) return 0;
  long size = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : -1;
  fclose(f);
  long left = size - long(offset) * unit_pages * long(ROM_PAGE_SIZE);
  return left > 0 && left % ROM_PAGE_SIZE == 0 ? unsigned(left / 1024) : 0;
}

int setup_roms(RomSetup& out, std::string& error) {
  if (conf.gs_type == GS_Z80 && read_rom_file(conf.gs_rom, gs_rom(), GS_ROM_PAGES) != 512) {
    config_error("invalid ROM size for NGS (need 512kb), NGS disabled");
    conf.gs_type = GS_NONE;
  }

  if (conf.memory_model >= N_MEMORY_MODELS) conf.memory_model = PENTAGON;
  const MemoryModel model = MemoryModel(conf.memory_model);
  const MemoryModelInfo& m = memory_models[model];
  if (!validate_ram_size())
    con_print(CON_BRIGHT_RED, "invalid RAM size for %s, using default (%dK)\n", m.name, int(m.default_ram));

  unsigned kb = 64;
  if (conf.romset[0]) {
    if (!load_romset(m, error)) return 0;
  } else {
    const char* file = single_rom_path(conf, model);
    if (!file) {
      error = "ROMSET should be defined for this memory model";
      return 0;
    }
    // The PROF ROM's ":N" counts in 256 KiB banks.
    kb = read_rom_file(file, rom_page(0), m.rom_file_pages, model == PROFSCORP ? 16 : 1);
    if (!kb || (kb & (kb - 1)) || !(kb & m.rom_file_sizes)) {
      error = m.rom_size_error;
      return 0;
    }
  }
  set_rom_size(kb);
  out.rom_size_kb = kb;
  out.gs_ram_page_mask = (conf.ngs_ram_size - 1) / 16;
  return 1;
}
