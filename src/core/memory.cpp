/*
 * Turns the paging latches in machine into four 16 KB windows, given as pointers into the emulated
 * RAM and ROM pages. Whoever changes a latch calls set_banks, which lays down the common mapping,
 * lets the current model's map function override it, and then derives the write pointers and the
 * DOS and floating-bus flags from the result. The table memory_models holds what differs between
 * machines: sizes, ROM order, features and the map and reset functions. The page masks and the ROM
 * pointers must fit the configured sizes before banks are mapped, which is the order set_rom_size
 * keeps.
 */
#include "core/memory.h"

#include <cstring>
#include <initializer_list>

#include "config/config.h"
#include "core/ports.h"
#include "core/state.h"
#include "core/z80.h"

alignas(64) uint8_t memory_array[MEMORY_ARRAY_SIZE];

// Window n covers addresses n * 0x4000 to n * 0x4000 + 0x3FFF. The read and write pointers differ
// where a window shows ROM.
uint8_t* bank_read[4];
uint8_t* bank_write[4];
uint8_t* screen_page = memory_array + 5 * PAGE_SIZE;
uint8_t* screen_watch_base;
uint8_t atm3_font_ram[8][256];

uint8_t* rom_basic48 = memory_array + (ROM_PAGE_INDEX + 1) * PAGE_SIZE;
uint8_t* rom_trdos = memory_array + (ROM_PAGE_INDEX + 3) * PAGE_SIZE;
uint8_t* rom_basic128 = memory_array + (ROM_PAGE_INDEX + 0) * PAGE_SIZE;
uint8_t* rom_service = memory_array + (ROM_PAGE_INDEX + 2) * PAGE_SIZE;
uint8_t service_rom_loaded = 1;

// Number of pages minus one, used to wrap page numbers: 128 KB has 8 pages, so the mask is 7 and
// page 9 lands on page 1.
uint32_t ram_page_mask = 7;
uint32_t rom_page_mask = 3;
uint8_t prof_bank_mask;

uint8_t trace_banks;
uint8_t page_used[MEMORY_PAGES];

namespace {

uint8_t* ram(uint32_t page) { return ram_page(page & ram_page_mask); }
uint8_t* rom(uint32_t page) { return rom_page(page & rom_page_mask); }
// Reads the flag as it is now. A map function that sets MF_TRDOS sees the change here at once,
// while the rom0 it was given was chosen before.
bool trdos() { return machine.flags & MF_TRDOS; }

// 7FFD bits 0-2, with bit 6 -> page bit 3, bit 7 -> bit 4, bit 5 -> bit 5.
uint32_t pentagon_extended_page() {
  // For example, 0xC1 gives 1 + 8 + 16 = page 25; ram() then wraps it to the configured size.
  uint8_t v = machine.p7FFD;
  return (v & 7) | ((v >> 3) & 0x08) | ((v >> 3) & 0x10) | (v & 0x20);
}

void map_pentagon(uint8_t* rom0) {
  bank_read[0] = (machine.pEFF7 & 0x08) ? ram(0) : rom0;
  // EFF7 bit 2 holds window 3 to pages 0-7, so 7FFD bits 5-7 no longer matter here.
  uint32_t page = (machine.pEFF7 & 0x04) ? (machine.p7FFD & 7) : pentagon_extended_page();
  bank_read[3] = ram(page);
}

void map_scorpion(uint8_t* rom0) {
  const bool prof = current_model().prof_rom;
  // z80_step_debug takes a mark on one of these addresses as a request to switch the ROM bank. A
  // read from before this remap must not trigger another switch.
  if (prof)
    for (uint32_t a : {0x0100u, 0x0104u, 0x0108u, 0x010Cu}) main_access_marks[a] &= ~MARK_READ;
  uint8_t v = machine.p1FFD;
  if (v & 0x04) machine.flags |= MF_TRDOS;  // takes effect at the next set_banks
  bank_read[0] = (v & 0x01) ? ram(0) : (v & 0x02) ? rom_service : rom0;
  // 1FFD bit 4 becomes page bit 3, and bits 6-7 become page bits 4-5: 1FFD = 0x50 with 7FFD = 3
  // gives 3 + 8 + 16 = page 27.
  bank_read[3] = ram((machine.p7FFD & 7) | ((v >> 1) & 0x08) | ((v >> 2) & 0x30));
  if (prof) {
    // set_banks carries this flag over from call to call, so it has to be cleared here once
    // another page is mapped at 0x0000.
    if (bank_read[0] == rom_service) machine.flags |= MF_PROF_SYS;
    else machine.flags &= ~MF_PROF_SYS;
  }
}

void map_profi(uint8_t* rom0) {
  uint8_t d = machine.pDFFD;
  bank_read[0] = (d & 0x10) ? ram(0) : rom0;
  uint32_t page = (d & 7) * 8 + (machine.p7FFD & 7);
  // DFFD bit 3 moves the selected page to window 1 and fixes page 7 in window 3. With DFFD = 0x0A
  // and 7FFD = 5 the selected page is 2 * 8 + 5 = 21.
  if (d & 0x08) {
    bank_read[1] = ram(page);
    bank_read[3] = ram(7);
  } else {
    bank_read[3] = ram(page);
  }
  if (d & 0x20) machine.flags |= MF_DOSPORTS;
  if (d & 0x40) bank_read[2] = ram(6);
}

void map_atm450(uint8_t* rom0) {
  if (!(machine.atm450_fe & 0x80)) {
    bank_read[0] = ram(0);
    bank_read[1] = ram(4);
  } else {
    // Bit 7 of atm450_rom is remembered between calls: 7FFD bit 5 clears it, the DOS with FDFD bit
    // 3 sets it and wins if both hold, and otherwise the earlier choice stays.
    if (machine.p7FFD & 0x20) machine.atm450_rom &= ~0x80;
    if (trdos() && (machine.pFDFD & 0x08)) machine.atm450_rom |= 0x80;
    bank_read[0] = (machine.atm450_rom & 0x80) ? rom_service : trdos() ? rom_trdos : rom0;
  }
  bank_read[3] = ram((machine.pFDFD & 7) * 8 + (machine.p7FFD & 7));
}

// One ATM page register: bits 8-9 the kind, bits 0-7 the page.
uint8_t* atm_window(uint32_t reg) {
  uint32_t page = reg & 0xFF;
  switch ((reg >> 8) & 3) {
    // The low three page bits come from 7FFD: with 1 MB of RAM, register page 0x2D and 7FFD = 3
    // give 0x28 + 3 = page 43.
    case 0: return ram(((ram_page_mask & 0xF8) & page) | (machine.p7FFD & 7));
    // Bit 0 of the page follows the DOS flag: 0x102 shows ROM page 2, or page 3 while TR-DOS is
    // active.
    case 1: return rom(((rom_page_mask & 0xFE) & page) + (trdos() ? 1 : 0));
    case 2: return ram(page);
    default: return rom(page);
  }
}

void map_atm_turbo2(uint8_t*) {
  // Must come before the windows are computed, since atm_window looks at the DOS flag.
  if (!(machine.atm_port77_addr & 0x200)) machine.flags |= MF_TRDOS;
  if (!(machine.atm_port77_addr & 0x100)) {
    // With address bit 8 clear the page registers are ignored and the last ROM page fills all four
    // windows.
    for (uint8_t*& window : bank_read) window = rom(rom_page_mask);
  } else {
    const uint32_t* regs = machine.atm_pages[(machine.p7FFD >> 4) & 1];
    for (int i = 0; i < 4; i++) bank_read[i] = atm_window(regs[i]);
  }
}

// The ATM-Turbo 2+ rules, port BF's DOS-port switch, and RAM page 255 at 0x0000 while an
// NMI is served.
void map_atm_turbo3(uint8_t* rom0) {
  if (machine.pBF & 0x01) machine.flags |= MF_DOSPORTS;
  map_atm_turbo2(rom0);
  if (cpu.nmi_in_progress) bank_read[0] = ram(255);
}

void map_kay(uint8_t*) {
  uint8_t v = machine.p1FFD;
  if (v & 0x01) {
    bank_read[0] = ram(0);
  } else {
    uint8_t* const roms[4] = {rom_basic128, rom_basic48, rom_service, rom_trdos};
    // 1FFD bit 3 and the DOS flag cancel each other. With 7FFD bit 4 set, the DOS alone gives 1 +
    // 2 = 3, rom_trdos; with 1FFD bit 3 set as well the index is 1, rom_basic48.
    unsigned index = ((machine.p7FFD >> 4) & 1) + 2 * (((v >> 3) & 1) ^ (trdos() ? 1 : 0));
    bank_read[0] = roms[index];
  }
  bank_read[3] = ram((machine.p7FFD & 7) | ((v >> 1) & 0x08) | ((v >> 3) & 0x10) |
                     ((machine.p7FFD >> 2) & 0x20));
}

void map_plus3(uint8_t* rom0) {
  uint8_t v = machine.p1FFD;
  // 7FFD bit 5 is tested first, so once it is set 1FFD can neither change the ROM nor switch to
  // the all-RAM layouts.
  if (machine.p7FFD & 0x20) {
    bank_read[0] = rom0;
  } else if (v & 0x01) {
    static const uint8_t all_ram[4][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {4, 5, 6, 3}, {4, 7, 6, 3}};
    // These layouts fill window 3 too, hence the return before the usual 7FFD page is put there.
    for (int i = 0; i < 4; i++) bank_read[i] = ram(all_ram[(v >> 1) & 3][i]);
    return;
  } else {
    uint8_t* const roms[4] = {rom_basic128, rom_service, rom_trdos, rom_basic48};
    bank_read[0] = roms[2 * ((v >> 2) & 1) + ((machine.p7FFD >> 4) & 1)];
  }
  bank_read[3] = ram(machine.p7FFD & 7);
}

void map_quorum(uint8_t*) {
  // Zero, the value a reset leaves, selects rom_service and opens the DOS ports; nmi relies on
  // this to enter the BIOS.
  uint8_t v = machine.p00;
  if (v & 0x01)
    bank_read[0] = ram((v & 0x08) ? 8 : 0);
  else if (v & 0x20)
    bank_read[0] = trdos() ? rom_trdos : (machine.p7FFD & 0x10) ? rom_basic48 : rom_basic128;
  else
    bank_read[0] = rom_service;
  bank_read[3] = ram(pentagon_extended_page());
  if (!(v & 0x80)) machine.flags |= MF_DOSPORTS;
}

// An ATM-Turbo starts in its BIOS (the service ROM) unless the target is the DOS.
void reset_atm450(ResetTarget target, bool bios) {
  bios = bios && target != RT_TRDOS;
  // Bit 7 is set in both values, because map_atm450 would otherwise show RAM in windows 0 and 1
  // instead of a ROM.
  machine.atm450_fe = bios ? 0x80 : 0xE0;
  machine.atm450_rom = bios ? 0x80 : 0x00;
}

void reset_atm_turbo2(ResetTarget target, bool bios) {
  if (bios && target != RT_TRDOS) {
    atm_mode_port_write(0, 0);
    return;
  }
  atm_mode_port_write(0x4377, 0xE3);
  // Window 0 of the set 7FFD bit 4 chooses: ROM page 0 or 2 (plus one in the DOS), so that
  // BASIC 48 or 128 follows the target; window 3 follows 7FFD.
  static const uint32_t dos_pages[4] = {0x101, 0x205, 0x202, 0x200};
  static const uint32_t basic_pages[2][4] = {{0x102, 0x205, 0x202, 0x000}, {0x100, 0x205, 0x202, 0x000}};
  // For the DOS both sets get the same pages, so 7FFD bit 4 does not matter: 0x101 gives ROM page
  // 0 + 1 while MF_TRDOS is set.
  for (int s = 0; s < 2; s++)
    for (int w = 0; w < 4; w++) machine.atm_pages[s][w] = target == RT_TRDOS ? dos_pages[w] : basic_pages[s][w];
}

// The Quorum starts in its BIOS; else in the target ROM.
void reset_quorum(ResetTarget, bool bios) {
  if (!bios) machine.p00 = QUORUM_STANDARD_ROMS;
}

// Each size is a single bit, so its KB number also serves as its flag in ram_sizes.
constexpr uint32_t K128 = 128, K256 = 256, K512 = 512, K1024 = 1024, K4096 = 4096;
constexpr RomLayout LAYOUT_PENTAGON = {1, 3, 0, 2};
constexpr RomLayout LAYOUT_PROFI = {3, 1, 2, 0};
constexpr RomLayout LAYOUT_ATM2 = {0, 1, 2, 3};
constexpr RomLayout LAYOUT_PLUS3 = {3, 2, 0, 1};
constexpr uint32_t ROM_64 = 64, PROF_ROM_SIZES = 64 | 128 | 256, ATM_ROM_SIZES = 64 | 128 | 512 | 1024;
constexpr const char* ROM_SIZE_ERROR = "invalid ROM filesize";

}  // namespace

using C = EmulatorConfig;

// Code asks current_model() for a feature instead of testing for a particular machine. A row needs
// .map, which set_banks calls without a check; .reset may be left out, as reset_machine tests it.
const MemoryModelInfo memory_models[N_MEMORY_MODELS] = {
    {.name = "PENTAGON", .default_ram = K128, .ram_sizes = K128 | K256 | K512 | K1024,
     .rom = LAYOUT_PENTAGON, .leave_dos_high = 1, .extended_7ffd = 1, .lock_pages_1024 = 1,
     .renderer_counters = 1, .video_modes = MODES_PENTAGON, .map = map_pentagon},
    {.name = "ZS SCORPION", .default_ram = K256, .ram_sizes = K256 | K1024,
     .rom = LAYOUT_PENTAGON, .rom_key = "SCORP", .rom_file = &C::scorp_rom, .rom_file_sizes = ROM_64,
     .rom_file_pages = 4, .rom_size_error = ROM_SIZE_ERROR, .joystick_wd_bits = 1, .nmi = NMI_TRDOS_OUTSIDE_ROM,
     .map = map_scorpion},
    {.name = "ZS SCORPION + PROF ROM", .default_ram = K256, .ram_sizes = K256 | K1024,
     .rom = LAYOUT_PENTAGON, .rom_key = "PROFROM", .rom_file = &C::prof_rom, .rom_file_sizes = PROF_ROM_SIZES,
     .rom_file_pages = 16, .rom_size_error = "invalid PROF-ROM size", .prof_rom = 1, .joystick_wd_bits = 1,
     .nmi = NMI_TRDOS_OUTSIDE_ROM, .map = map_scorpion},
    {.name = "PROFI", .default_ram = K1024, .ram_sizes = K1024, .rom = LAYOUT_PROFI,
     .rom_key = "PROFI", .rom_file = &C::profi_rom, .rom_file_sizes = ROM_64, .rom_file_pages = 4,
     .rom_size_error = ROM_SIZE_ERROR, .leave_dos_high = 1, .hw_palette = 1, .palette_through_fe = 1,
     .dffd_unlocks = 1, .video_modes = MODES_PROFI, .map = map_profi},
    {.name = "ATM-TURBO v4.50", .default_ram = K512, .ram_sizes = K512 | K1024,
     .rom = LAYOUT_PROFI, .rom_key = "ATM1", .rom_file = &C::atm1_rom, .rom_file_sizes = ROM_64,
     .rom_file_pages = 4, .rom_size_error = ROM_SIZE_ERROR, .hw_palette = 1, .border_bright_bit = 1,
     .fe_high_latch = 1, .video_modes = MODES_ATM450, .reset = reset_atm450, .map = map_atm450},
    {.name = "ATM-TURBO 2+ v7.10", .default_ram = K1024,
     .ram_sizes = K128 | K256 | K512 | K1024, .rom = LAYOUT_ATM2, .rom_key = "ATM2", .rom_file = &C::atm2_rom,
     .rom_file_sizes = ATM_ROM_SIZES, .rom_file_pages = 64, .rom_size_error = "invalid ROM size for ATM bios",
     .roms_at_top = 1, .hw_palette = 1, .border_bright_bit = 1, .interrupt_gate = 1, .trdos_rom0 = 1,
     .video_modes = MODES_ATM2, .reset = reset_atm_turbo2, .map = map_atm_turbo2},
    {.name = "ATM-TURBO 3", .default_ram = K4096, .ram_sizes = K4096, .rom = LAYOUT_ATM2,
     .rom_key = "ATM3", .rom_file = &C::atm3_rom, .rom_file_sizes = ATM_ROM_SIZES, .rom_file_pages = 64,
     .rom_size_error = "invalid ROM size for ATM bios", .roms_at_top = 1, .hw_palette = 1,
     .border_bright_bit = 1, .interrupt_gate = 1, .bf_port = 1, .cmos_without_eff7 = 1, .trdos_rom0 = 1, .video_modes = MODES_ATM2,
     .nmi = NMI_AT_FRAME_START, .reset = reset_atm_turbo2, .map = map_atm_turbo3},
    {.name = "Nemo's KAY", .default_ram = K256, .ram_sizes = K256 | K1024, .rom = LAYOUT_PENTAGON,
     .map = map_kay},
    {.name = "ZX-Spectrum +3", .default_ram = K128, .ram_sizes = K128, .rom = LAYOUT_PLUS3,
     .rom_key = "PLUS3", .rom_file = &C::plus3_rom, .rom_file_sizes = ROM_64, .rom_file_pages = 4,
     .rom_size_error = ROM_SIZE_ERROR, .rom48_locks = 1, .own_dos = 1, .map = map_plus3},
    {.name = "QUORUM", .default_ram = K1024, .ram_sizes = K128 | K1024, .rom = LAYOUT_PROFI,
     .rom_key = "QUORUM", .rom_file = &C::quorum_rom, .rom_file_sizes = ROM_64, .rom_file_pages = 4,
     .rom_size_error = ROM_SIZE_ERROR, .extended_7ffd = 1, .reset = reset_quorum, .map = map_quorum},
};

int validate_ram_size() {
  const MemoryModelInfo& model = current_model();
  uint32_t kb = conf.ram_size;
  // The mask test alone is not enough: 384 shares bits with 128 and 256 and would pass as a valid
  // size.
  bool known = kb == K128 || kb == K256 || kb == K512 || kb == K1024 || kb == K4096;
  int accepted = known && (kb & model.ram_sizes);
  if (!accepted) conf.ram_size = model.default_ram;
  // The mask is set from conf.ram_size after a refused size has been replaced by the model's
  // default.
  ram_page_mask = conf.ram_size / 16 - 1;
  return accepted;
}

// data must hold a full PAGE_SIZE bytes. An index past the ROM area is refused and nothing is
// copied.
int place_rom_page(uint32_t index, const uint8_t* data) {
  if (index >= ROM_PAGES) return 0;
  memcpy(rom_page(index), data, PAGE_SIZE);
  return 1;
}

namespace {

void point_standard_roms() {
  const MemoryModelInfo& model = current_model();
  uint32_t base = 0;
  // The standard set is the last four pages of the file: 512 KB gives mask 31 and base 28.
  if (model.roms_at_top) base = rom_page_mask + 1 - 4;
  // Each PROF ROM bank is a full set of four pages, so bank 2 starts at page 8.
  if (model.prof_rom) base = (machine.prof_rom_bank & prof_bank_mask) * 4u;
  rom_basic48 = rom_page(base + model.rom.basic48);
  rom_trdos = rom_page(base + model.rom.trdos);
  rom_basic128 = rom_page(base + model.rom.basic128);
  rom_service = rom_page(base + model.rom.service);
}

}  // namespace

void set_rom_size(uint32_t rom_kb) {
  // At least 128 KB, so that the eight pages 7FFD bits 0-2 can name are all distinct.
  uint32_t ram_kb = conf.ram_size < 128 ? 128 : conf.ram_size > 4096 ? 4096 : conf.ram_size;
  ram_page_mask = ram_kb / 16 - 1;
  if (rom_kb < 64) rom_kb = 64;  // a ROM set always spans the four standard pages
  if (rom_kb > ROM_PAGES * 16) rom_kb = ROM_PAGES * 16;
  rom_page_mask = (rom_kb - 1) / 16;
  prof_bank_mask = 0;
  if (current_model().prof_rom) prof_bank_mask = rom_kb == 256 ? 3 : rom_kb == 128 ? 1 : 0;
  // A bank latched under a larger ROM must not point past the end of a smaller one.
  machine.prof_rom_bank &= prof_bank_mask;
  point_standard_roms();
  set_banks();
}

void set_banks() {
  const MemoryModelInfo& model = current_model();
  MachineState& m = machine;

  // Defaults for windows 1 and 2, which a map function may replace. The screen page depends on
  // 7FFD bit 3 alone, whatever the windows show.
  bank_read[1] = ram(5);
  bank_read[2] = ram(2);
  screen_page = ram((m.p7FFD & 0x08) ? 7 : 5);
  // A null base stays null; one already in use follows the switch of screens.
  if (screen_watch_base) screen_watch_base = screen_page;

  // Only these three flags carry over. The others are worked out again below, so a condition that
  // no longer holds leaves no flag behind.
  m.flags &= MF_PROF_SYS | MF_CACHE_ON | MF_TRDOS;
  if (model.prof_rom) point_standard_roms();  // the bank is a latch too
  const bool rom_select = m.p7FFD & 0x10;
  uint8_t* rom0 = (m.flags & MF_TRDOS) ? (rom_select ? rom_trdos : rom_service)
                                       : (rom_select ? rom_basic48 : rom_basic128);
  model.map(rom0);

  uint8_t* const first_readonly = discard_page();
  // Pages from the discard page upwards are not writable. Their windows write to the discard page,
  // which lets the write path store without a test and leaves the ROM unchanged.
  for (int i = 0; i < 4; i++) bank_write[i] = bank_read[i] < first_readonly ? bank_read[i] : first_readonly;

  if (m.flags & MF_TRDOS) {
    m.flags |= MF_DOSPORTS | (model.leave_dos_high ? MF_LEAVE_DOS_HIGH : MF_LEAVE_DOS_RAM);
  } else if (rom_select && conf.beta128) {
    // Models that leave the DOS on reaching RAM do not arm the entry at 0x3Dxx while window 0
    // itself is RAM.
    if (model.leave_dos_high || !is_ram(bank_read[0])) m.flags |= MF_DOS_ENTRY;
  }

  // Laid over window 0 last, so the DOS entry test above has seen the page beneath. The cache is
  // writable, so both pointers are set. Its second page is used only with 32 KB of cache and 7FFD
  // bit 4 clear.
  if (m.flags & MF_CACHE_ON) {
    uint32_t page = (conf.cache_size == 32 && !rom_select) ? 1 : 0;
    bank_read[0] = bank_write[0] = cache_page(page);
  }

  // Has to follow model.map and the DOS rules, since either can set MF_DOSPORTS.
  if ((m.flags & MF_DOSPORTS) ? conf.float_dos : conf.float_bus) m.flags |= MF_FLOATBUS;

  if (trace_banks)
    for (uint8_t* window : bank_read) page_used[page_index(window)] = 1;
}

void prof_rom_switch(unsigned index) {
  static const uint8_t next_bank[4][4] = {{0, 1, 2, 3}, {3, 3, 3, 2}, {2, 2, 0, 1}, {1, 0, 1, 0}};
  // The row is the address read, the column the current bank: index 1 in bank 0 gives 3, which a
  // 128 KB ROM with mask 1 reduces to bank 1.
  machine.prof_rom_bank = next_bank[index & 3][machine.prof_rom_bank & 3] & prof_bank_mask;
  set_banks();
}

void atm_ram_swap() {
  constexpr uint32_t BLOCK = 2048;
  static uint8_t block[BLOCK];
  uint8_t* end = ram_page(ram_page_mask + 1);
  for (uint8_t* p = memory_array; p < end; p += BLOCK) {
    // Exchanges offset bits 5-7 with bits 8-10 and keeps bits 0-4, so the byte at 0x020 moves to
    // 0x100. A second call restores the old order.
    for (uint32_t j = 0; j < BLOCK; j++)
      block[(j & 0x1F) | ((j >> 5) & 7) << 8 | ((j >> 8) & 7) << 5] = p[j];
    memcpy(p, block, BLOCK);
  }
}

// The RAM the configuration addresses, the cache pages and the ATM-Turbo 3 character
// generator; the ROM pages come from the configuration, the bank pointers from the latches.
static size_t saved_ram_bytes() { return size_t(ram_page_mask + 1) * PAGE_SIZE; }

static void save_memory(StateBytes& out) {
  state_put(out, ram_page(0), saved_ram_bytes());
  state_put(out, cache_page(0), size_t(CACHE_PAGES) * PAGE_SIZE);
  state_put(out, atm3_font_ram);
}

// Reads in the order save_memory writes. Bytes left over count as failure, so the configured RAM
// size has to match the saved one.
static int restore_memory(const uint8_t* data, size_t size) {
  StateReader in{data, size};
  return in.get(ram_page(0), saved_ram_bytes()) && in.get(cache_page(0), size_t(CACHE_PAGES) * PAGE_SIZE) &&
         in.get(atm3_font_ram) && !in.left;
}

// The saved bytes hold no window pointers, so set_banks is registered to derive them again from
// the latches.
static StateRegistration memory_state(
    {.name = "memory", .save = save_memory, .restore = restore_memory, .restored = set_banks});
