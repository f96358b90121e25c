/*
 * Reads ROM images into the ROM area and derives page numbers and masks from the sizes that were
 * read. setup_roms() drives it: first the General Sound ROM, then the model and RAM size, then
 * either the four files of a ROM set or the model's single image. read_rom_file() does the file
 * access, and its returned size is what the callers judge by. Settings the files cannot support
 * are changed in `conf` itself, so code that depends on them has to run after the set-up.
 */
#include "config/roms.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "config/config.h"
#include "config/messages.h"
#include "host/console.h"

// Once set it stays set: a later successful read does not clear it.
uint8_t rom_load_failed = 0;

// Splits "file:N" into the file and N; a value without such a suffix has N = 0.
static std::string split_page_offset(const std::string& value, unsigned& offset) {
  offset = 0;
  size_t colon = value.rfind(':');
  if (colon == std::string::npos || colon < 3 || colon + 1 == value.size()) return value;
  unsigned n = 0;
  for (size_t i = colon + 1; i < value.size(); i++) {
    if (value[i] < '0' || value[i] > '9') return value;
    n = n * 10 + unsigned(value[i] - '0');
    if (n > 4096) return value;  // far beyond any ROM: not an offset
  }
  offset = n;
  return value.substr(0, colon);
}

unsigned read_rom_file(const std::string& value, uint8_t* dest, unsigned pages,
                       unsigned unit_pages) {
  size_t capacity = size_t(pages) * ROM_PAGE_SIZE;
  // Filled before reading, so the pages that a short file does not reach hold 0xFF rather than old
  // contents.
  memset(dest, 0xFF, capacity);
  if (value.empty()) return 0;
  unsigned offset;
  std::string file = split_page_offset(value, offset);
  FILE* f = fopen(file.c_str(), "rb");
  if (!f) {
    // Saved first, since printing the message may change errno.
    int err = errno;
    rom_load_failed = 1;
    config_error("ROM file %s not found", file.c_str());
    if (err != ENOENT) {
      con_print(CON_WHITE, "win32 error message: ");
      con_print(CON_BRIGHT_RED, "%s\n", strerror(err));
    }
    return 0;
  }
  size_t got = 0;
  // With `unit_pages` 16, a suffix of ":2" starts 2 × 16 × 16384 = 524288 bytes into the file.
  if (fseek(f, long(offset) * unit_pages * ROM_PAGE_SIZE, SEEK_SET) == 0)
    got = fread(dest, 1, capacity, f);
  fclose(f);
  // A start at or past the end gives 0 bytes and is refused like a failed seek. So is a part page:
  // 20000 bytes leave a remainder of 3616. A file longer than `capacity` is accepted, and only its
  // first part is read.
  if (got == 0 || got % ROM_PAGE_SIZE) {
    memset(dest, 0xFF, capacity);
    rom_load_failed = 1;
    config_error("Incorrect ROM file: %s", value.c_str());
    return 0;
  }
  return unsigned(got / 1024);
}

uint32_t checked_ram_size(uint32_t ram_size, MemoryModel model) {
  const ModelRomRow& m = model_rom_rows[model];
  // The bit test alone would pass sums of sizes: 384 is 128 + 256 and shares bits with PENTAGON's
  // set.
  bool known = ram_size == 128 || ram_size == 256 || ram_size == 512 || ram_size == 1024 ||
               ram_size == 4096;
  if (known && (m.allowed_ram & ram_size)) return ram_size;
  config_alert("invalid RAM size for %s, using default (%uK)\n", m.full_name, m.default_ram);
  return m.default_ram;
}

// The four ROM-set files, one page each, into the model's slots.
static int load_romset(uint8_t* rom_area, const ModelRomRow& m, std::string& error) {
  // In StandardRom order, because the index also selects the page in `rom_page` and the size in
  // `got`.
  const char* files[4] = {conf.sos_rom, conf.dos_rom, conf.basic128_rom, conf.sys_rom};
  unsigned got[4];
  for (int i = 0; i < 4; i++)
    got[i] = read_rom_file(files[i], rom_area + m.rom_page[i] * ROM_PAGE_SIZE, 1);
  // Only this ROM is required. Without one of the others the set-up goes on, and the settings that
  // need it are changed.
  if (!got[ROM_SOS]) {
    error = "failed to load BASIC48 ROM";
    return 0;
  }
  if (!got[ROM_128] && conf.reset_target == RT_BASIC128) conf.reset_target = RT_BASIC48;
  if (!got[ROM_DOS]) conf.beta128 = 0;
  if (!got[ROM_SYS] && conf.reset_target == RT_SERVICE) conf.reset_target = RT_BASIC48;
  return 1;
}

int setup_roms(uint8_t* rom_area, uint8_t* gs_rom_area, RomSetup& out, std::string& error) {
  if (conf.gs_type == GS_Z80) {
    std::vector<uint8_t> scratch;
    // Without a destination the file is read into a temporary buffer, just to check its size.
    if (!gs_rom_area) {
      scratch.resize(size_t(GS_ROM_PAGES) * ROM_PAGE_SIZE);
      gs_rom_area = scratch.data();
    }
    if (read_rom_file(conf.gs_rom, gs_rom_area, GS_ROM_PAGES) != GS_ROM_PAGES * 16) {
      config_error("invalid ROM size for NGS (need 512kb), NGS disabled");
      conf.gs_type = GS_NONE;
    }
  }

  // Checked before the value is used as an index; one out of range becomes PENTAGON, and `conf` is
  // updated to match.
  MemoryModel model = conf.memory_model < N_MEMORY_MODELS ? (MemoryModel)conf.memory_model
                                                           : PENTAGON;
  conf.memory_model = model;
  conf.ram_size = checked_ram_size(conf.ram_size, model);
  const ModelRomRow& m = model_rom_rows[model];
  memcpy(out.rom_page, m.rom_page, 4);
  out.prof_bank_mask = 0;

  if (conf.romset[0]) {
    if (!load_romset(rom_area, m, error)) return 0;
    out.rom_size_kb = 64;
  } else {
    unsigned kb = 0;
    switch (model) {
      case PROFSCORP:
        // Here ":N" counts blocks of 16 pages, so ":1" starts 256 KiB into the file.
        kb = read_rom_file(conf.prof_rom, rom_area, 16, 16);
        if (kb != 64 && kb != 128 && kb != 256) {
          error = "invalid PROF-ROM size";
          return 0;
        }
        out.prof_bank_mask = kb == 256 ? 3 : kb == 128 ? 1 : 0;
        break;
      case ATM710:
      case ATM3: {
        kb = read_rom_file(model == ATM710 ? conf.atm2_rom : conf.atm3_rom, rom_area,
                           ROM_AREA_PAGES);
        if (kb != 64 && kb != 128 && kb != 512 && kb != 1024) {
          error = "invalid ROM size for ATM bios";
          return 0;
        }
        // The four ROMs are taken from the last 64 KiB of the image, replacing the pages copied
        // from the table. A 512 KiB file has 32 pages, so `last` is 28 and the ROMs are in pages
        // 28 to 31.
        uint8_t last = uint8_t(kb / 16 - 4);
        for (int i = 0; i < 4; i++) out.rom_page[i] = uint8_t(last + i);
        break;
      }
      case PENTAGON:
      case KAY:
        error = "ROMSET should be defined for this memory model";
        return 0;
      default: {
        const char* file = model == SCORPION ? conf.scorp_rom
                           : model == PROFI  ? conf.profi_rom
                           : model == ATM450 ? conf.atm1_rom
                           : model == PLUS3  ? conf.plus3_rom
                                             : conf.quorum_rom;
        // At most four pages are read, so a longer file passes with its first 64 KiB and a shorter
        // one is refused.
        kb = read_rom_file(file, rom_area, 4);
        if (kb != 64) {
          error = "invalid ROM filesize";
          return 0;
        }
      }
    }
    out.rom_size_kb = kb;
  }
  // The highest 16 KiB page number, which works as a mask because the sizes are powers of two: 128
  // KiB gives 127 / 16 = 7, and 64 KiB gives 3.
  out.ram_page_mask = (conf.ram_size - 1) / 16;
  out.rom_page_mask = (out.rom_size_kb - 1) / 16;
  // Zero is handled apart, as 0 - 1 would not give a usable page number.
  out.gs_ram_page_mask = conf.ngs_ram_size ? (conf.ngs_ram_size - 1) / 16 : 0;
  return 1;
}
