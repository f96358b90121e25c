// ROM files: reading one into 16 KiB pages, and the ROM set-up of the configured model.
#pragma once
#include <cstdint>
#include <string>

#include "config/models.h"

constexpr unsigned ROM_PAGE_SIZE = 16384;
constexpr unsigned ROM_AREA_PAGES = 64;  // the 1 MiB ROM region
constexpr unsigned GS_ROM_PAGES = 32;    // the 512 KiB General Sound ROM

// Set when a ROM file failed to read (a reason to keep the console open at exit).
extern uint8_t rom_load_failed;

// Reads up to `pages` × 16 KiB of a ROM file into `dest`. The value may end in ":N" (N
// decimal, the colon after the third character): reading starts N × `unit_pages` pages in.
// Returns the size read in KiB; 0 when the file is missing, cannot be positioned or its
// size is not a non-zero multiple of 16 KiB, and `dest` is then all 0xFF. An empty value
// gives the fill and 0 without a message.
unsigned read_rom_file(const std::string& value, uint8_t* dest, unsigned pages,
                       unsigned unit_pages = 1);

struct RomSetup {
  unsigned rom_size_kb;      // the loaded ROM size
  uint8_t rom_page[4];       // ROM-area page of BASIC48, TR-DOS, BASIC128 and service
  uint8_t prof_bank_mask;    // PROF-ROM: 3 for 256 KiB, 1 for 128 KiB, else 0
  uint32_t ram_page_mask;    // (RamSize - 1) / 16
  uint32_t rom_page_mask;    // (loaded ROM KiB - 1) / 16
  uint32_t gs_ram_page_mask; // ([NGS] RamSize - 1) / 16
};

// The ROM set-up of `conf` into `rom_area` (ROM_AREA_PAGES pages) and, with GSTYPE Z80,
// `gs_rom_area` (GS_ROM_PAGES pages, may be null to check the file only). Corrects RamSize,
// GSTYPE, RESET and beta128 as the files allow. 0 with the message on a fatal error.
int setup_roms(uint8_t* rom_area, uint8_t* gs_rom_area, RomSetup& out, std::string& error);

// RamSize checked for the model: an unknown size or one the model lacks becomes the model's
// default, with the message "invalid RAM size for <model>, using default (<n>K)".
uint32_t checked_ram_size(uint32_t ram_size, MemoryModel model);
