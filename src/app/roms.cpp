/*
 * Loads ROM images into 16 KiB pages and bends the configuration to what could be loaded.
 * setup_roms leads: the General Sound ROM, the model and RAM checks, then either the four files of
 * a set or the model's single image, and last the size that puts the pages in force. The loaders
 * go through read_rom_file, which prints its own messages and returns KiB, with 0 for nothing
 * usable. A missing optional ROM changes a setting in `conf`, while a missing BASIC48 or model
 * image ends the set-up with an error.
 */
#include "app/roms.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "config/config.h"
#include "config/messages.h"
#include "config/paths.h"
#include "core/memory.h"
#include "host/console.h"
#include "host/read_file.h"
#include "media/free_dos.h"

uint8_t rom_load_failed = 0;
uint8_t dos_rom_missing = 0;

// No ROM image is larger; a bigger file (after the ":N" offset) is some other file.
static constexpr size_t ROM_FILE_LIMIT = 4u << 20;

// A file longer than `dest` is cut, not refused: 32 KiB read with `pages` = 1 returns 16.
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
  // With `unit_pages` = 16, ":2" starts at 2 × 16 × 16384 = 524288 bytes.
  long start = long(offset) * unit_pages * ROM_PAGE_SIZE;
  bool too_large = fseek(f, 0, SEEK_END) == 0 && ftell(f) - start > long(ROM_FILE_LIMIT);
  if (!too_large && fseek(f, start, SEEK_SET) == 0) got = fread(dest, 1, capacity, f);
  fclose(f);
  if (too_large) {
    rom_load_failed = 1;
    config_error("Incorrect ROM file: %s (larger than %u MiB)", value.c_str(), unsigned(ROM_FILE_LIMIT >> 20));
    return 0;
  }
  // A start at or past the end of the file reads nothing, and a read of 16484 bytes leaves 100
  // over. The partial data is already in `dest` by then, so the fill has to be repeated.
  if (got == 0 || got % ROM_PAGE_SIZE) {
    memset(dest, 0xFF, capacity);
    rom_load_failed = 1;
    config_error("Incorrect ROM file: %s", value.c_str());
    return 0;
  }
  return unsigned(got / 1024);
}

// The DOS page when the set names no TR-DOS ROM, or one that does not load: Velmor's own
// (not for a model whose DOS page is a DOS of its own).
static unsigned load_free_dos(const MemoryModelInfo& m, uint8_t* page) {
  if (!conf.beta128 || m.own_dos) return 0;
  if (conf.dos_rom[0]) con_warning("using the free DOS instead of the TR-DOS ROM %s\n", conf.dos_rom);
  return read_rom_file(find_data_file(FREE_DOS_ROM_FILE), page, 1);
}

// The four ROM-set files, one page each, into the model's slots.
static int load_romset(const MemoryModelInfo& m, std::string& error) {
  const unsigned sos = read_rom_file(conf.sos_rom, rom_page(m.rom.basic48), 1);
  unsigned dos = read_rom_file(conf.dos_rom, rom_page(m.rom.trdos), 1);
  if (!dos) dos = load_free_dos(m, rom_page(m.rom.trdos));
  const unsigned b128 = read_rom_file(conf.basic128_rom, rom_page(m.rom.basic128), 1);
  const unsigned sys = read_rom_file(conf.sys_rom, rom_page(m.rom.service), 1);
  if (!sos) {
    error = "failed to load BASIC48 ROM";
    return 0;
  }
  // BASIC48 is known to be loaded from here on, which makes it the fallback for a reset target
  // whose own page is absent.
  if (!b128 && conf.reset_target == RT_BASIC128) conf.reset_target = RT_BASIC48;
  // Must come before the next line: once beta128 is cleared, this would always give 0.
  dos_rom_missing = !dos && conf.beta128;
  if (!dos) conf.beta128 = 0;
  if (!sys && conf.reset_target == RT_SERVICE) conf.reset_target = RT_BASIC48;
  service_rom_loaded = sys != 0;
  return 1;
}

// GSTYPE Z80 runs the card's own ROM, which is not free: without the file the high-level
// emulation stands in; a file of the wrong size switches the card off.
static void load_gs_rom() {
  if (conf.gs_type != GS_Z80) return;
  unsigned offset;
  std::string file = split_page_offset(conf.gs_rom, offset);
  // An absent file is caught here, before read_rom_file could count it as a failed load; only a
  // file that exists goes on to the size check.
  if (file.empty() || access(file.c_str(), F_OK) != 0) {
    if (file.empty())
      config_alert("no General Sound ROM ([ROM] GS): low-level GS is unavailable, using high-level GS emulation\n");
    else
      config_alert("General Sound ROM `%s' not found: low-level GS is unavailable, using high-level GS emulation\n",
                   file.c_str());
    conf.gs_type = GS_BASS;
    return;
  }
  if (read_rom_file(conf.gs_rom, gs_rom(), GS_ROM_PAGES) != 512) {
    config_error("invalid ROM size for NGS (need 512kb), NGS disabled");
    conf.gs_type = GS_NONE;
  }
}

unsigned rom_file_size_kb(const std::string& value, unsigned unit_pages) {
  unsigned offset;
  std::string file = split_page_offset(value, offset);
  int error;
  FILE* f = open_regular_file(file, error);
  if (!f) return 0;
  // A failed seek gives -1, so `left` is negative and the result 0.
  long size = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : -1;
  fclose(f);
  long left = size - long(offset) * unit_pages * long(ROM_PAGE_SIZE);
  // A 65536-byte file with ":1" and one-page units leaves 49152 bytes, which gives 48.
  return left > 0 && left % ROM_PAGE_SIZE == 0 ? unsigned(left / 1024) : 0;
}

int setup_roms(RomSetup& out, std::string& error) {
  load_gs_rom();

  // An unknown model number is replaced before the model's description is looked up.
  if (conf.memory_model >= N_MEMORY_MODELS) conf.memory_model = PENTAGON;
  const MemoryModelInfo& m = current_model();
  if (!validate_ram_size())
    con_print(CON_BRIGHT_RED, "invalid RAM size for %s, using default (%dK)\n", m.name, int(m.default_ram));

  // The size used for a ROM set: four pages of 16 KiB.
  unsigned kb = 64;
  if (conf.romset[0]) {
    if (!load_romset(m, error)) return 0;
  } else {
    if (!m.rom_file) {
      error = "ROMSET should be defined for this memory model";
      return 0;
    }
    // The PROF ROM's ":N" counts in 256 KiB banks.
    kb = read_rom_file(conf.*m.rom_file, rom_page(0), m.rom_file_pages, m.prof_rom ? 16 : 1);
    // `kb & (kb - 1)` is 0 only for a power of two, so 48 is refused (48 & 47 = 32).
    // `rom_file_sizes` is a mask in which each allowed size is its own bit: 64 passes when the
    // mask contains 64.
    if (!kb || (kb & (kb - 1)) || !(kb & m.rom_file_sizes)) {
      error = m.rom_size_error;
      return 0;
    }
    service_rom_loaded = 1;
  }
  set_rom_size(kb);
  free_dos_detect();
  out.rom_size_kb = kb;
  // 512 KiB gives 511 / 16 = 31, the mask for 32 pages of 16 KiB.
  out.gs_ram_page_mask = (conf.ngs_ram_size - 1) / 16;
  return 1;
}
