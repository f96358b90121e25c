// ROM files: reading one into 16 KiB pages, and the ROM set-up of the configured model.
#pragma once
#include <cstdint>
#include <string>

constexpr unsigned ROM_PAGE_SIZE = 16384;

// Set when a ROM file failed to read (a reason to keep the console open at exit).
extern uint8_t rom_load_failed;
// The configuration asked for Beta 128, but neither its TR-DOS ROM nor the free DOS page
// loaded (the last ROM set-up turned the interface off).
extern uint8_t dos_rom_missing;

// Reads up to `pages` × 16 KiB of a ROM file into `dest`. The value may end in ":N" (N
// decimal, the colon after the third character): reading starts N × `unit_pages` pages in.
// Returns the size read in KiB; 0 when the file is missing, cannot be positioned or its
// size is not a non-zero multiple of 16 KiB, and `dest` is then all 0xFF. An empty value
// gives the fill and 0 without a message.
unsigned read_rom_file(const std::string& value, uint8_t* dest, unsigned pages,
                       unsigned unit_pages = 1);

// The size in KiB of a ROM file from its ":N" offset (in `unit_pages` pages) to its end;
// 0 when it cannot be read or is not a whole number of 16 KiB pages.
unsigned rom_file_size_kb(const std::string& value, unsigned unit_pages = 1);

struct RomSetup {
  unsigned rom_size_kb;       // the loaded ROM size
  uint32_t gs_ram_page_mask;  // ([NGS] RamSize - 1) / 16, for the General Sound board
};

// The ROM set-up of apply configuration: the General Sound ROM (GSTYPE Z80), the RamSize
// check, the ROM set or the model's single-file ROM into the ROM pages of the MemoryArray
// (the free DOS page where the set has no TR-DOS ROM), then the page masks, the standard
// ROM pointers and the memory map (set_rom_size).
// Corrects GSTYPE, RamSize, RESET and beta128 as the files allow. 0 with the message on a
// fatal error. The caller then loads the BASIC48 labels (conf.sos_labels over rom_basic48)
// and refreshes the processors' debug_checks.
int setup_roms(RomSetup& out, std::string& error);
