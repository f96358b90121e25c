// SNA and SP snapshots.
#include <cstring>

#include "config/config.h"
#include "core/byte_order.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/z80.h"
#include "host/atomic_file.h"
#include "media/snapshot.h"

namespace {
// Moves state between the running machine (`cpu`, `machine`, the RAM pages) and SNA files, and
// loads SP files. The loaders check the size or header, reset, fill registers, latches and RAM,
// and call set_banks so that the mapping follows the new latches. write_sna produces the layout
// load_sna48 and load_sna128 read; save_sna_file has it written to a temporary and commits only a
// complete one.
constexpr size_t SNA_HEADER = 27;
constexpr uint8_t P7FFD_48K = 0x30;  // 128K paging locked, 48K ROM
constexpr uint8_t EFF7_NO_HIGH_RAM = 0x04;

// The Z80 counts only in the low seven bits of R, so bit 7 is kept apart in r_hi; write_sna joins
// the two again.
void set_r(uint8_t r) {
  cpu.r_low = r;
  cpu.r_hi = r & 0x80;
}

void sna_registers(const uint8_t* h) {
  cpu.i = h[0];
  cpu.alt_hl = rd16(h + 1);
  cpu.alt_de = rd16(h + 3);
  cpu.alt_bc = rd16(h + 5);
  cpu.alt_af = rd16(h + 7);
  cpu.hl = rd16(h + 9);
  cpu.de = rd16(h + 11);
  cpu.bc = rd16(h + 13);
  cpu.iy = rd16(h + 15);
  cpu.ix = rd16(h + 17);
  // The file keeps one bit; IFF2 follows it so that a later RETN keeps interrupts on.
  cpu.iff1 = cpu.iff2 = h[19] ? 1 : 0;
  set_r(h[20]);
  cpu.af = rd16(h + 21);
  cpu.sp = rd16(h + 23);
  cpu.im = h[25];
  machine.pFE = h[26];
  machine.border = h[26] & 7;
}
}  // namespace

int load_sna48(const uint8_t* data, size_t size) {
  if (size != SNA48_SIZE) return 0;
  reset_for_snapshot(RT_BASIC48);
  sna_registers(data);
  machine.p7FFD = P7FFD_48K;
  machine.pEFF7 |= EFF7_NO_HIGH_RAM;
  memcpy(ram_page(5), data + SNA_HEADER, PAGE_SIZE);
  memcpy(ram_page(2), data + SNA_HEADER + PAGE_SIZE, PAGE_SIZE);
  memcpy(ram_page(0), data + SNA_HEADER + 2 * PAGE_SIZE, PAGE_SIZE);
  set_banks();
  // A 48K header has no PC: it is popped from the emulated stack, so RAM and mapping must be in
  // place first. With SP at 0xFFFF the high byte comes from address 0 and SP ends as 1.
  cpu.pc = *cpu.direct_mem(cpu.sp) | *cpu.direct_mem((cpu.sp + 1) & 0xFFFF) << 8;
  cpu.sp = (cpu.sp + 2) & 0xFFFF;
  return 1;
}

int load_sna128(const uint8_t* data, size_t size) {
  if (size != SNA128_SIZE && size != SNA128_LONG_SIZE) return 0;
  if (current_model().lock_pages_1024 && conf.sna128_lock) {
    conf.ram_size = 128;
    ram_page_mask = 7;
  }
  const uint8_t* tail = data + SNA48_SIZE;
  reset_for_snapshot(tail[3] ? RT_TRDOS : RT_BASIC48);
  sna_registers(data);
  cpu.pc = rd16(tail);
  machine.p7FFD = tail[2];
  unsigned mapped = tail[2] & 7;
  memcpy(ram_page(5), data + SNA_HEADER, PAGE_SIZE);
  memcpy(ram_page(2), data + SNA_HEADER + PAGE_SIZE, PAGE_SIZE);
  memcpy(ram_page(mapped), data + SNA_HEADER + 2 * PAGE_SIZE, PAGE_SIZE);
  // A short file whose mapped page is 2 or 5 lacks its last page: that page is cleared.
  size_t pos = SNA48_SIZE + 4;
  // The other pages follow in ascending order. With page 0 mapped these are 1, 3, 4, 6 and 7,
  // ending at 49183 + 5 × 16384 = 131103; with 2 or 5 mapped there are six, and a short file
  // leaves page 7 cleared.
  for (unsigned page = 0; page < 8; page++) {
    if (page == 2 || page == 5 || page == mapped) continue;
    if (pos + PAGE_SIZE <= size) memcpy(ram_page(page), data + pos, PAGE_SIZE);
    else memset(ram_page(page), 0, PAGE_SIZE);
    pos += PAGE_SIZE;
  }
  set_banks();
  return 1;
}

int load_sp(const uint8_t* data, size_t size) {
  // The size test comes first, so the header is read only when present. The length field excludes
  // the header.
  if (size < SP_HEADER || data[0] != 'S' || data[1] != 'P' || rd16(data + 2) + SP_HEADER != size) return 0;
  reset_for_snapshot(RT_BASIC48);
  cpu.bc = rd16(data + 6);
  cpu.de = rd16(data + 8);
  cpu.hl = rd16(data + 10);
  cpu.af = rd16(data + 12);
  cpu.ix = rd16(data + 14);
  cpu.iy = rd16(data + 16);
  cpu.alt_bc = rd16(data + 18);
  cpu.alt_de = rd16(data + 20);
  cpu.alt_hl = rd16(data + 22);
  cpu.alt_af = rd16(data + 24);
  set_r(data[26]);
  cpu.i = data[27];
  cpu.sp = rd16(data + 28);
  cpu.pc = rd16(data + 30);
  unsigned status = rd16(data + 36);
  cpu.iff1 = status & 1;
  // Bit 1 picks the interrupt mode: status 5 gives IM 1 with both flip-flops on, status 7 gives IM
  // 2.
  cpu.im = 1 + (status >> 1 & 1);
  cpu.iff2 = status >> 2 & 1;
  machine.pEFF7 |= EFF7_NO_HIGH_RAM;
  machine.p7FFD = P7FFD_48K;
  machine.pFE = data[34];
  machine.border = data[34] & 7;
  set_banks();
  uint32_t start = rd16(data + 4);
  for (uint32_t i = 0; i < size - SP_HEADER; i++) {
    // Addresses wrap at 64 KB, and the top two bits choose the bank: 0x8001 is bank 2, offset 1.
    uint32_t address = (start + i) & 0xFFFF;
    // Through the write pointers, so that the ROM image is never overwritten.
    bank_write[address >> 14][address & 0x3FFF] = data[SP_HEADER + i];
  }
  set_banks();
  return 1;
}

int write_sna(FILE* file) {
  uint8_t h[SNA_HEADER + 4];
  h[0] = cpu.i;
  put16(h + 1, cpu.alt_hl);
  put16(h + 3, cpu.alt_de);
  put16(h + 5, cpu.alt_bc);
  put16(h + 7, cpu.alt_af);
  put16(h + 9, cpu.hl);
  put16(h + 11, cpu.de);
  put16(h + 13, cpu.bc);
  put16(h + 15, cpu.iy);
  put16(h + 17, cpu.ix);
  h[19] = cpu.iff1 ? 0xFF : 0;
  h[20] = uint8_t((cpu.r_low & 0x7F) | (cpu.r_hi & 0x80));
  put16(h + 21, cpu.af);
  put16(h + 23, cpu.sp);
  h[25] = cpu.im;
  h[26] = machine.pFE;
  put16(h + SNA_HEADER, cpu.pc);
  h[SNA_HEADER + 2] = machine.p7FFD;
  h[SNA_HEADER + 3] = machine.flags & MF_TRDOS ? 1 : 0;

  auto put = [file](const void* p, size_t n) { return fwrite(p, 1, n, file) == n; };
  unsigned mapped = machine.p7FFD & 7;
  if (machine.p7FFD == P7FFD_48K) {
    // PC goes onto the emulated stack, as a 48K loader pops it; ROM stays untouched.
    uint32_t sp = (cpu.sp - 2) & 0xFFFF;
    // This changes the running machine's RAM, and must precede the page writes for the file to
    // contain it; cpu.sp itself stays. With SP at 0x8000, PC goes to 0x7FFE and 0x7FFF and the
    // header gets 0x7FFE.
    bank_write[sp >> 14][sp & 0x3FFF] = uint8_t(cpu.pc);
    uint32_t sp1 = (sp + 1) & 0xFFFF;
    bank_write[sp1 >> 14][sp1 & 0x3FFF] = uint8_t(cpu.pc >> 8);
    put16(h + 23, sp);
    return put(h, SNA_HEADER) && put(ram_page(5), PAGE_SIZE) && put(ram_page(2), PAGE_SIZE) &&
           put(ram_page(mapped), PAGE_SIZE);
  }
  // The mapped page is written here even when it is 2 or 5, which is what makes the long file.
  if (!put(h, SNA_HEADER) || !put(ram_page(5), PAGE_SIZE) || !put(ram_page(2), PAGE_SIZE) ||
      !put(ram_page(mapped), PAGE_SIZE) || !put(h + SNA_HEADER, 4))
    return 0;
  for (unsigned page = 0; page < 8; page++) {
    if (page == 2 || page == 5 || page == mapped) continue;
    if (!put(ram_page(page), PAGE_SIZE)) return 0;
  }
  return 1;
}

int save_sna_file(const std::string& path, std::string& error, bool* opened) {
  AtomicFile out;
  bool open = atomic_open(out, path);
  if (opened) *opened = open;
  // The chain stops at the first failure, so a short write is never committed. write_sna sets no
  // error text, hence the fallback below.
  if (open && write_sna(out.file) && atomic_commit(out)) return 1;
  error = out.error.empty() ? "write error" : out.error;
  return 0;
}
