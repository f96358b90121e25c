// Z80 snapshots, versions 1 (48K, optionally compressed) and 2/3 (paged memory blocks).
#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/byte_order.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/z80.h"
#include "media/snapshot.h"
#include "sound/ay.h"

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

  reset_for_snapshot(!extended || d[34] < 3 || (d[35] & 0x10) ? RT_BASIC48 : RT_BASIC128);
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

// Version 3 with raw 16 KB blocks: a 48K machine (7FFD latched at 0x30) as hardware 0, the
// 128K memory as hardware 4 (the Pentagon as 9, the +3 as 7 with its 1FFD latch). Larger
// memories have no hardware type this loader and its peers share. The t-state counter is
// kept as the format counts it: a quarter-frame number and the t-states left in it, for the
// frame length of that hardware type.
int save_z80(std::vector<uint8_t>& out, std::string& error) {
  const bool is48k = machine.p7FFD == 0x30;
  const bool plus3 = conf.memory_model == PLUS3;
  if (!is48k && conf.ram_size != 128) {
    error = "Z80 has no machine for " + std::to_string(conf.ram_size) + " KB of RAM";
    return 0;
  }
  out.assign(Z80_HEADER + 2 + 55, 0);
  uint8_t* h = out.data();
  h[0] = uint8_t(cpu.af >> 8), h[1] = uint8_t(cpu.af);
  put16(h + 2, cpu.bc), put16(h + 4, cpu.hl);
  put16(h + 8, cpu.sp);
  h[10] = cpu.i;
  h[11] = cpu.r_low & 0x7F;
  h[12] = uint8_t((cpu.r_hi >> 7 & 1) | (machine.border & 7) << 1);
  put16(h + 13, cpu.de), put16(h + 15, cpu.alt_bc), put16(h + 17, cpu.alt_de), put16(h + 19, cpu.alt_hl);
  h[21] = uint8_t(cpu.alt_af >> 8), h[22] = uint8_t(cpu.alt_af);
  put16(h + 23, cpu.iy), put16(h + 25, cpu.ix);
  h[27] = cpu.iff1, h[28] = cpu.iff2, h[29] = cpu.im & 3;
  put16(h + 30, 55);
  put16(h + 32, cpu.pc);
  const uint8_t hardware = is48k ? 0 : plus3 ? 7 : conf.memory_model == PENTAGON ? 9 : 4;
  h[34] = hardware;
  h[35] = is48k ? 0 : machine.p7FFD;
  h[37] = is48k && conf.ay_scheme != AY_SCHEME_NONE ? 0x04 : 0;  // an AY on the 48K machine
  h[38] = ay_chips[0].selected;
  memcpy(h + 39, ay_chips[0].regs, 16);
  h[86] = plus3 ? machine.p1FFD : 0;
  const uint32_t quarter = (hardware == 0 ? 69888 : hardware == 9 ? 71680 : 70908) / 4;
  const uint32_t t = cpu.t % (4 * quarter);
  put16(h + 55, (t / quarter + 1) * quarter - 1 - t);
  h[57] = uint8_t((t / quarter + 3) % 4);
  auto block = [&](unsigned number, unsigned page) {
    size_t at = out.size();
    out.resize(at + 3 + PAGE_SIZE);
    put16(&out[at], RAW_BLOCK);
    out[at + 2] = uint8_t(number);
    memcpy(&out[at + 3], ram_page(page), PAGE_SIZE);
  };
  if (is48k) {
    block(8, 5), block(4, 2), block(5, 0);
  } else {
    for (unsigned page = 0; page < 8; page++) block(page + 3, page);
  }
  return 1;
}
