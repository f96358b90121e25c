// Memory pages and the four 16 KB windows of the main processor.
#pragma once
#include <cstddef>
#include <cstdint>

#include "config/config.h"
#include "core/devices.h"
#include "core/machine.h"

constexpr uint32_t PAGE_SIZE = 0x4000;

// The MemoryArray: one zero-filled allocation for the whole run, in 16 KB pages.
constexpr uint32_t RAM_PAGES = 256;     // 4 MB; only RamSize KB are addressable
constexpr uint32_t CACHE_PAGES = 2;     // cache RAM ("Cache" 16 or 32)
constexpr uint32_t ROM_PAGES = 64;      // 1 MB of loaded ROM images
constexpr uint32_t GS_ROM_PAGES = 32;   // General Sound ROM, 512 KB
constexpr uint32_t GS_RAM_PAGES = 256;  // General Sound RAM, 4 MB
constexpr uint32_t CACHE_PAGE_INDEX = RAM_PAGES;
constexpr uint32_t DISCARD_PAGE_INDEX = CACHE_PAGE_INDEX + CACHE_PAGES;
constexpr uint32_t ROM_PAGE_INDEX = DISCARD_PAGE_INDEX + 1;
constexpr uint32_t GS_ROM_PAGE_INDEX = ROM_PAGE_INDEX + ROM_PAGES;
constexpr uint32_t GS_RAM_PAGE_INDEX = GS_ROM_PAGE_INDEX + GS_ROM_PAGES;
constexpr uint32_t MEMORY_PAGES = GS_RAM_PAGE_INDEX + GS_RAM_PAGES;
constexpr size_t MEMORY_ARRAY_SIZE = size_t(MEMORY_PAGES) * PAGE_SIZE;

extern uint8_t memory_array[MEMORY_ARRAY_SIZE];

inline uint8_t* memory_page(uint32_t index) { return memory_array + size_t(index) * PAGE_SIZE; }
// Page n of a region; n must lie inside the region (callers mask with the page masks).
inline uint8_t* ram_page(uint32_t n) { return memory_page(n); }
inline uint8_t* cache_page(uint32_t n) { return memory_page(CACHE_PAGE_INDEX + n); }
inline uint8_t* discard_page() { return memory_page(DISCARD_PAGE_INDEX); }
inline uint8_t* rom_page(uint32_t n) { return memory_page(ROM_PAGE_INDEX + n); }
inline uint8_t* gs_rom() { return memory_page(GS_ROM_PAGE_INDEX); }
inline uint8_t* gs_ram_page(uint32_t n) { return memory_page(GS_RAM_PAGE_INDEX + n); }
// A window pointer below the cache pages maps RAM; at or above them ROM or cache.
inline bool is_ram(const uint8_t* page) { return page < memory_page(CACHE_PAGE_INDEX); }
// Index of the MemoryArray page a pointer lies in.
inline uint32_t page_index(const uint8_t* p) { return uint32_t((p - memory_array) / PAGE_SIZE); }

extern uint8_t* bank_read[4];   // read pointer of each window
extern uint8_t* bank_write[4];  // write pointer (the discard page for ROM windows)
extern uint8_t* screen_page;    // RAM page shown by the ULA (page 5 or 7)

constexpr unsigned SCREEN_BYTES = 6912;  // pixels and standard attributes of one ZX screen
// Start of the visible screen page while the painter runs this frame, else null;
// set_banks moves it with screen_page. The memory write path compares stores against
// it (see video_store_check).
extern uint8_t* screen_watch_base;

// ATM-Turbo 3's character generator RAM, written through the lowest 2 KB of the memory
// path (row a & 7, character a >> 3) while bit 2 of port BF is set; its text modes show it.
extern uint8_t atm3_font_ram[8][256];

// The four standard 16 KB ROMs, inside the ROM region (the Pentagon layout until the
// ROM set-up places them).
extern uint8_t* rom_basic48;   // 48K BASIC (SOS)
extern uint8_t* rom_trdos;     // TR-DOS
extern uint8_t* rom_basic128;  // 128K BASIC (menu)
extern uint8_t* rom_service;   // service / system ROM (SYS)
// The ROM set-up loaded a service ROM. ATM-Turbo and Quorum start in it (their BIOS); without
// one their reset and the Quorum's NMI enter the target ROM directly, as the BIOS would.
// A loaded snapshot never starts in the BIOS (reset_for_snapshot).
extern uint8_t service_rom_loaded;
// Quorum port 00 bit 5: window 0 holds the ROM that 7FFD and the DOS choose, not the BIOS.
constexpr uint8_t QUORUM_STANDARD_ROMS = 0x20;

extern uint32_t ram_page_mask;   // RamSize / 16 - 1
extern uint32_t rom_page_mask;   // loaded ROM KB / 16 - 1
extern uint8_t prof_bank_mask;   // PROF ROM: 3 for 256 KB, 1 for 128 KB, else 0

// Bank trace of the watch overlay: while `trace_banks` is set, set_banks marks every
// page it maps in `page_used` (one byte per MemoryArray page); the overlay clears them.
extern uint8_t trace_banks;
extern uint8_t page_used[MEMORY_PAGES];

// Page (0-3) of each standard ROM in a model's 64 KB ROM layout.
struct RomLayout {
  uint8_t basic48, trdos, basic128, service;
};

// The picture modes a model has beyond the ZX screen.
enum VideoModes : uint8_t {
  MODES_ZX = 0,        // the ZX screen alone
  MODES_PENTAGON = 1,  // port EFF7: 16 colours, multicolour, the 384 x 304 picture
  MODES_PROFI = 2,     // port DFFD bit 7: 512 x 240
  MODES_ATM450 = 3,    // port FE high byte bits 5-6
  MODES_ATM2 = 4,      // port xx77 bits 0-2 (ATM-Turbo 2+ and 3)
};

// How the NMI button reaches the processor.
enum NmiKind : uint8_t {
  NMI_AT_ONCE = 0,
  NMI_AT_FRAME_START = 1,      // delivered at the next frame start
  NMI_TRDOS_OUTSIDE_ROM = 2,   // the NMI to TR-DOS waits, counting instructions down, until
                               // PC leaves the ROM
};

// One row per MemoryModel, in MemoryModel order: what sets a model apart, for the code
// that would otherwise test the model by name.
struct MemoryModelInfo {
  const char* name;  // full name, used in messages
  uint32_t default_ram = 0;  // KB
  uint32_t ram_sizes = 0;    // allowed RamSize values: OR of the sizes in KB
  RomLayout rom = {};        // where a ROM set's four files go, and what the pointers show
  // The model's own ROM file: its [ROM] key and configuration field (null: ROMSET is needed),
  // its accepted sizes (OR of the sizes in KB), how many 16 KB pages of it are read at most,
  // and the fatal message for a file of another size.
  const char* rom_key = nullptr;
  char (EmulatorConfig::*rom_file)[PATH_CHARS] = nullptr;
  uint32_t rom_file_sizes = 0;
  uint32_t rom_file_pages = 0;
  const char* rom_size_error = nullptr;
  // TR-DOS is left by fetching above 0x3FFF (else from RAM), and entered at 0x3Dxx whatever
  // window 0 maps.
  uint8_t leave_dos_high = 0;
  // PROF ROM: 64 KB ROM banks switched by reads of 0x0100-0x010C (the debug runner watches
  // them); "file:offset" counts 256 KB.
  uint8_t prof_rom = 0;
  uint8_t roms_at_top = 0;  // the four standard ROMs are the last 64 KB of the ROM file
  // 16 palette entries of its own, set through ports, reset with the machine and shown with
  // "UsePalette".
  uint8_t hw_palette = 0;
  // An OUT to FE with address bit 7 clear sets a palette entry while DFFD bit 7 is set.
  uint8_t palette_through_fe = 0;
  uint8_t border_bright_bit = 0;  // an OUT to FE with address bit 3 clear sets a bright border
  // The high byte of an OUT to FE is a paging and mode latch; bit 7 of a read of FE shows its
  // timing.
  uint8_t fe_high_latch = 0;
  uint8_t joystick_wd_bits = 0;  // the Kempston port's bits 5-7 are the Beta 128 system port's
  uint8_t interrupt_gate = 0;    // port FF77 bit 5 clear keeps the maskable interrupt away
  // Port BF: bit 0 forces the DOS ports, bit 2 maps the character generator RAM
  // (atm3_font_ram) at 0x0000-0x07FF.
  uint8_t bf_port = 0;
  // The CMOS ports answer without EFF7 bit 7; with the DOS ports the data port is BEF7.
  uint8_t cmos_without_eff7 = 0;
  // Above 128 KB, 7FFD bits 6 and 7 are page bits 3 and 4: bank #46 is page 14.
  uint8_t extended_7ffd = 0;
  uint8_t lock_pages_1024 = 0;    // with 1024 KB RAM, 7FFD bit 5 is a page bit unless EFF7 bit 2
  uint8_t dffd_unlocks = 0;       // DFFD bit 4 lifts the 7FFD lock
  uint8_t rom48_locks = 0;        // BASIC 48 is selected with 7FFD bit 5 (the lock) set
  uint8_t trdos_rom0 = 0;         // TR-DOS is selected with 7FFD bit 4 clear (else set)
  uint8_t own_dos = 0;            // the ROM set's "dos" page is the model's own DOS, paged by
                                  // its ports, not a TR-DOS that 0x3Dxx pages in
  uint8_t renderer_counters = 0;  // EFF7 bits 6 and 7 count instructions for the renderers
  VideoModes video_modes = MODES_ZX;
  NmiKind nmi = NMI_AT_ONCE;
  // The model's own latches at reset; `bios`: enter the service ROM (its BIOS) where the
  // model starts there. Null: none.
  void (*reset)(ResetTarget target, bool bios) = nullptr;
  void (*map)(uint8_t* rom0) = nullptr;  // window rules: window 0, window 3 and changes to 1 and 2
};

extern const MemoryModelInfo memory_models[N_MEMORY_MODELS];
// The row of the configured model (PENTAGON for an out-of-range value).
inline const MemoryModelInfo& current_model() {
  return memory_models[conf.memory_model < N_MEMORY_MODELS ? conf.memory_model : PENTAGON];
}

// Checks conf.ram_size against the model; a size the model lacks becomes its default.
// Sets ram_page_mask. Returns 1 when the configured size was accepted, 0 when the default
// replaced it.
int validate_ram_size();

// Copies 16 KB into ROM page `index` (0-63); 0 when the index is outside the region.
int place_rom_page(uint32_t index, const uint8_t* data);

// After the ROM set-up filled the ROM pages: sets ram_page_mask from conf.ram_size,
// rom_page_mask and the PROF bank mask from the loaded ROM size, points the four standard
// ROMs into the model's layout (ATM-Turbo 2+/3: the last 64 KB; PROF ROM: the current
// bank) and calls set_banks. The caller then refreshes the processors' debug_checks.
void set_rom_size(uint32_t rom_kb);

// Recomputes bank_read, bank_write, screen_page and the derived flag bits from the latches.
void set_banks();

// PROF ROM bank switch after a read of 0x0100, 0x0104, 0x0108 or 0x010C (index 0-3).
void prof_rom_switch(unsigned index);

// "AtmMemSwap": exchanges address bits 5-7 with 8-10 inside every 2 KB block of RAM.
void atm_ram_swap();

// The memory write path calls this before storing `value` at host address `p`:
// a change inside the displayed screen first brings the painter up to the ray.
inline void video_store_check(const uint8_t* p, uint8_t value) {
  if (uintptr_t(p) - uintptr_t(screen_watch_base) < SCREEN_BYTES && *p != value) devices.paint_to_ray();
}
