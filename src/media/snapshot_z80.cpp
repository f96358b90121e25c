// Z80 snapshots, versions 1 (48K, optionally compressed) and 2/3 (paged memory blocks).
#include <cstring>
#include <vector>

#include "core/byte_order.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/z80.h"
#include "media/snapshot.h"

namespace {
constexpr size_t Z80_HEADER = 30;
constexpr size_t RAM48 = 3 * PAGE_SIZE;
constexpr uint32_t RAW_BLOCK = 0xFFFF;  // block length: 16384 bytes stored as they are

// Destination of a memory block by its page number: a RAM page, a ROM pointer, or null.
uint8_t* block_target(unsigned page, bool is48k) {
  if (page == 0) return rom_basic48;
  if (is48k) {
    switch (page) {
      case 4: return ram_page(2);
      case 5: return ram_page(0);
      case 8: return ram_page(5);
      default: return nullptr;
    }
  }
  if (page == 1) return rom_trdos;
  if (page == 2) return rom_basic128;
  if (page >= 3 && page <= 10) return ram_page(page - 3);
  return nullptr;
}

struct Z80Block {
  uint8_t* target;
  const uint8_t* data;
  size_t size;  // stored bytes
  bool raw;
};

// Walks the memory blocks of an extended file; false when one is cut short or has no
// destination on this machine kind.
bool collect_blocks(const uint8_t* d, size_t size, size_t pos, bool is48k, std::vector<Z80Block>& out) {
  while (pos < size) {
    if (size - pos < 3) return false;
    uint32_t n = rd16(d + pos);
    unsigned page = d[pos + 2];
    pos += 3;
    bool raw = n == RAW_BLOCK;
    size_t stored = raw ? PAGE_SIZE : n;
    uint8_t* target = page <= 11 ? block_target(page, is48k) : nullptr;
    if (!target || stored > size - pos) return false;
    out.push_back({target, d + pos, stored, raw});
    pos += stored;
  }
  return true;
}
}  // namespace

void z80_unpack(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size) {
  memset(out, 0, out_size);
  size_t i = 0, o = 0;
  while (i < in_size && o < out_size) {
    if (in_size - i > 3 && in[i] == 0xED && in[i + 1] == 0xED) {
      size_t count = in[i + 2];
      uint8_t value = in[i + 3];
      i += 4;
      while (count-- && o < out_size) out[o++] = value;
    } else {
      out[o++] = in[i++];
    }
  }
}

int load_z80(const uint8_t* d, size_t size) {
  if (size < Z80_HEADER) return 0;
  uint8_t flags = d[12] == 0xFF ? 1 : d[12];
  bool extended = rd16(d + 6) == 0;
  size_t ext_len = 0;
  bool is48k = true;
  std::vector<Z80Block> blocks;
  std::vector<uint8_t> ram48;
  if (extended) {
    if (size < 32) return 0;
    ext_len = rd16(d + 30);
    if ((ext_len != 23 && ext_len != 54 && ext_len != 55) || 32 + ext_len > size) return 0;
    is48k = d[34] < 3;
    if (!collect_blocks(d, size, 32 + ext_len, is48k, blocks)) return 0;
  } else {
    ram48.resize(RAM48);
    if (flags & 0x20) {
      z80_unpack(d + Z80_HEADER, size - Z80_HEADER, ram48.data(), RAM48);
    } else {
      if (size < Z80_HEADER + RAM48) return 0;
      memcpy(ram48.data(), d + Z80_HEADER, RAM48);
    }
  }

  reset(!extended || d[34] < 3 || (d[35] & 0x10) ? RT_BASIC48 : RT_BASIC128);
  if (extended) {
    for (unsigned page = 0; page < 8; page++) memset(ram_page(page), 0, PAGE_SIZE);
    for (const Z80Block& b : blocks) {
      if (b.raw) memcpy(b.target, b.data, PAGE_SIZE);
      else z80_unpack(b.data, b.size, b.target, PAGE_SIZE);
    }
  } else {
    memcpy(ram_page(5), ram48.data(), PAGE_SIZE);
    memcpy(ram_page(2), ram48.data() + PAGE_SIZE, PAGE_SIZE);
    memcpy(ram_page(0), ram48.data() + 2 * PAGE_SIZE, PAGE_SIZE);
  }

  cpu.af = d[0] << 8 | d[1];
  cpu.bc = rd16(d + 2);
  cpu.hl = rd16(d + 4);
  cpu.pc = extended ? rd16(d + 32) : rd16(d + 6);
  cpu.sp = rd16(d + 8);
  cpu.i = d[10];
  cpu.r_low = d[11] & 0x7F;
  cpu.r_hi = flags & 1 ? 0x80 : 0;
  cpu.de = rd16(d + 13);
  cpu.alt_bc = rd16(d + 15);
  cpu.alt_de = rd16(d + 17);
  cpu.alt_hl = rd16(d + 19);
  cpu.alt_af = d[21] << 8 | d[22];
  cpu.iy = rd16(d + 23);
  cpu.ix = rd16(d + 25);
  cpu.iff1 = d[27] ? 1 : 0;
  cpu.iff2 = d[28] ? 1 : 0;
  cpu.im = d[29] & 3;
  machine.border = flags >> 1 & 7;
  machine.pFE = machine.border;
  machine.p7FFD = is48k ? 0x30 : d[35];
  if (ext_len == 55) machine.p1FFD = d[86];
  if (is48k) machine.pEFF7 |= 0x04;
  set_banks();
  return 1;
}
