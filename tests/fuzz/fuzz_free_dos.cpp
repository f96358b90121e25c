// The free DOS service on guest data: the input fills a TR-DOS disk's catalogue, system
// sector and first files, BASIC's system variables and the DOS area, the command line, and
// the registers of a call to 0x3D03 or 0x3D13; the machine then runs a few frames on the
// default BASIC ROM (HALTs when it is not installed).
#include <algorithm>
#include <cstdio>
#include <vector>

#include "config/config.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/z80.h"
#include "core/z80_tables.h"
#include "host/host.h"
#include "machine_setup.h"
#include "media/disk.h"
#include "media/disk_trdos.h"
#include "media/free_dos.h"
#include "media/wd1793.h"

namespace {
std::vector<uint8_t> read_page(const char* path, uint8_t fill) {
  std::vector<uint8_t> page(PAGE_SIZE, fill);
  if (FILE* f = fopen(path, "rb")) {
    if (fread(page.data(), 1, page.size(), f) != page.size()) page.assign(PAGE_SIZE, fill);
    fclose(f);
  }
  return page;
}
std::vector<uint8_t> free_dos;
FloppyDrive blank;  // a new TR-DOS disk, copied into the drive of each run
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  host_use_headless();
  fuzz_machine_init();
  build_flag_tables();
  std::vector<uint8_t> basic = read_page("/usr/share/spectrum-roms/opense.rom", 0x76);
  for (unsigned page = 0; page < 4; page++) place_rom_page(page, basic.data());
  free_dos = read_page(VELMOR_BINARY_DIR "/velmor-dos.rom", 0x76);
  conf.beta128 = 1;
  new_trdos_disk(blank);
  wd_attach_devices();
  free_dos_attach();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 32) return 0;
  size_t at = 0;
  auto next = [&] { return data[at++ % size]; };
  place_rom_page(current_model().rom.trdos, free_dos.data());
  set_rom_size(64);
  if (!free_dos_detect()) return 0;
  reset(RT_BASIC48);
  cpu.mem_if = &main_fast_mem;
  // The disk: a TR-DOS disk whose first sectors (catalogue, system sector, files) are input.
  FloppyDrive& d = drives[next() & 3];
  d = blank;
  invalidate_track(d);
  uint8_t sector[TRDOS_SECTOR];
  for (unsigned logical = 0; logical < 24; logical++) {
    for (uint8_t& b : sector) b = next();
    trdos_write_sector(d, logical, sector);
  }
  // BASIC's system variables, the DOS area and a line for CH_ADD: input bytes.
  for (uint32_t a = 0x5C00; a < 0x5E00; a++) main_fast_mem.write(a, next());
  main_fast_mem.write(0x5C5D, 0x00);
  main_fast_mem.write(0x5C5E, 0x5D);  // CH_ADD: 0x5D00
  cpu.af = uint32_t(next()) << 8;
  cpu.bc = uint32_t(next()) << 8 | next();
  cpu.de = uint32_t(next()) << 8 | next();
  cpu.hl = uint32_t(next()) << 8 | next();
  cpu.sp = 0xFF00;
  main_fast_mem.write(0xFF00, 0x00);
  main_fast_mem.write(0xFF01, uint8_t(next() & 1 ? 0x80 : 0x12));  // return into RAM or the ROM
  cpu.pc = next() & 1 ? 0x3D13 : 0x3D03;
  for (int frame = 0; frame < 3; frame++) {
    run_frame();
    free_dos_frame();
    wrap_frame();
  }
  for (FloppyDrive& drive : drives) eject_disk(drive);
  return 0;
}
