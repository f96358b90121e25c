// SZX snapshots: a header naming the machine, then chunks (a four-character id, a 32-bit
// length, the data). Read: Z80R registers, SPCR latches, RAMP pages (raw or zlib), AY and
// B128 (TR-DOS paged); other chunks are skipped. Written: CRTR, Z80R, SPCR, AY, B128 and
// the RAM pages, compressed.
#include <zlib.h>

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

// Loading runs in two stages: parse walks the chunks and gathers checked pointers and unpacked
// pages in an SzxContents, and only then does apply reset the machine and copy them in. Saving
// goes the other way: machine_to_save picks the machine id, then save_szx builds the chunks one by
// one and put_chunk appends them. Both directions use the szx_machines table for the RAM pages a
// machine has and for the port latch that the third SPCR byte belongs to.
constexpr uint32_t Z80R_SIZE = 37;  // version 1.4 and later (with MEMPTR); 1.3 has 35
constexpr uint32_t SPCR_SIZE = 8;
constexpr uint32_t AY_SIZE = 18;
constexpr uint32_t B128_MIN_SIZE = 10;
constexpr uint8_t Z80_EI_LAST = 0x01, Z80_HALTED = 0x02;
constexpr uint16_t RAM_COMPRESSED = 0x0001;
constexpr uint32_t B128_CONNECTED = 0x01, B128_PAGED = 0x04;
constexpr uint8_t AY_128 = 0x02;

// The SZX machines and what they take from ours: RAM pages and the second paging latch.
enum SzxMachine : uint8_t {
  SZX_16K = 0, SZX_48K = 1, SZX_128K = 2, SZX_PLUS2 = 3, SZX_PLUS2A = 4, SZX_PLUS3 = 5, SZX_PLUS3E = 6,
  SZX_PENTAGON128 = 7, SZX_SCORPION = 10, SZX_PENTAGON512 = 13, SZX_PENTAGON1024 = 14, SZX_NTSC48K = 15,
  SZX_128KE = 16,
};
enum SecondLatch : uint8_t { LATCH_NONE, LATCH_1FFD, LATCH_EFF7 };
struct SzxMachineInfo {
  uint8_t id;
  unsigned pages;  // 16 KB RAM pages the machine has (48K: 5, 2 and 0)
  SecondLatch latch;
};
// Looked up by id, so the order of the rows does not matter. An id without a row is refused on
// loading.
constexpr SzxMachineInfo szx_machines[] = {
    {SZX_16K, 1, LATCH_NONE},           {SZX_48K, 3, LATCH_NONE},          {SZX_NTSC48K, 3, LATCH_NONE},
    {SZX_128K, 8, LATCH_NONE},          {SZX_PLUS2, 8, LATCH_NONE},        {SZX_128KE, 8, LATCH_NONE},
    {SZX_PENTAGON128, 8, LATCH_NONE},   {SZX_PLUS2A, 8, LATCH_1FFD},       {SZX_PLUS3, 8, LATCH_1FFD},
    {SZX_PLUS3E, 8, LATCH_1FFD},        {SZX_SCORPION, 16, LATCH_1FFD},    {SZX_PENTAGON512, 32, LATCH_NONE},
    {SZX_PENTAGON1024, 64, LATCH_EFF7},
};

// Null for an id outside the table, which includes the 0xFF that machine_to_save uses for "none".
const SzxMachineInfo* machine_info(uint8_t id) {
  for (const SzxMachineInfo& m : szx_machines)
    if (m.id == id) return &m;
  return nullptr;
}

bool is48k(const SzxMachineInfo& m) { return m.pages < 8; }
// The RAM page a 48K machine's page number stands for: the 128K numbering is kept.
bool page_present(const SzxMachineInfo& m, unsigned page) {
  // Pages 5, 2 and 0 are the ones at 0x4000, 0x8000 and 0xC000; a 16K machine has only the first.
  if (m.pages == 1) return page == 5;
  if (m.pages == 3) return page == 5 || page == 2 || page == 0;
  return page < m.pages;
}

// Reads the literal with the same rd32 that parse uses on the file, so the two compare equal
// whatever the byte order. The fifth character is the literal's terminating zero.
uint32_t chunk_id(const char (&id)[5]) { return rd32(reinterpret_cast<const uint8_t*>(id)); }

// Everything a file holds for the machine, gathered and checked before the machine changes.
struct SzxContents {
  const SzxMachineInfo* info = nullptr;
  // These pointers lead into the caller's file bytes, so the contents must not outlive them. Null
  // means that no such chunk was found.
  const uint8_t* z80r = nullptr;
  uint32_t z80r_size = 0;
  const uint8_t* spcr = nullptr;
  const uint8_t* ay = nullptr;
  bool trdos_paged = false;
  std::vector<std::vector<uint8_t>> pages;  // empty: not in the file
};

bool read_page(const uint8_t* data, uint32_t size, std::vector<uint8_t>& out, std::string& error) {
  if (size < 3) {
    error = "damaged RAM page";
    return false;
  }
  const uint16_t flags = uint16_t(rd16(data));
  out.assign(PAGE_SIZE, 0);
  if (!(flags & RAM_COMPRESSED)) {
    // `size` counts the three bytes before the data (flags and page number), so a raw page takes
    // exactly 16387 bytes.
    if (size - 3 != PAGE_SIZE) {
      error = "RAM page of a wrong size";
      return false;
    }
    memcpy(out.data(), data + 3, PAGE_SIZE);
    return true;
  }
  // In: the room in `out`; back: the bytes unpacked. A stream that ends early still returns Z_OK,
  // so the length is compared as well.
  uLongf length = PAGE_SIZE;
  if (uncompress(out.data(), &length, data + 3, size - 3) != Z_OK || length != PAGE_SIZE) {
    error = "damaged compressed RAM page";
    return false;
  }
  return true;
}

bool parse(const uint8_t* d, size_t size, SzxContents& c, std::string& error) {
  if (size < 8 || memcmp(d, "ZXST", 4)) {
    error = "not an SZX snapshot";
    return false;
  }
  // Only the major version decides; the minor one in d[5] is not looked at.
  if (d[4] != 1) {
    error = "SZX version " + std::to_string(d[4]) + " is not supported";
    return false;
  }
  c.info = machine_info(d[6]);
  if (!c.info) {
    error = "SZX machine " + std::to_string(d[6]) + " is not emulated";
    return false;
  }
  // At least eight entries, because a 48K machine has three pages but numbers them up to 5.
  c.pages.resize(c.info->pages < 8 ? 8 : c.info->pages);
  size_t pos = 8;
  while (pos < size) {
    if (size - pos < 8) {
      error = "truncated chunk header";
      return false;
    }
    const uint32_t id = rd32(d + pos), length = rd32(d + pos + 4);
    pos += 8;
    // Compared with the bytes left rather than by adding to `pos`, so that a huge length cannot
    // overflow the sum.
    if (length > size - pos) {
      error = "truncated chunk";
      return false;
    }
    const uint8_t* data = d + pos;
    // Moving on before the chunk is examined lets unknown ids fall through the tests below and be
    // skipped. When a chunk repeats, the later one replaces the earlier.
    pos += length;
    if (id == chunk_id("Z80R")) {
      // The 35 bytes of version 1.3 are enough; apply then leaves MEMPTR as the reset set it.
      if (length < Z80R_SIZE - 2) {
        error = "damaged Z80R chunk";
        return false;
      }
      c.z80r = data;
      c.z80r_size = length;
    } else if (id == chunk_id("SPCR")) {
      if (length < SPCR_SIZE) {
        error = "damaged SPCR chunk";
        return false;
      }
      c.spcr = data;
    } else if (id == chunk_id("AY\0\0")) {
      if (length < AY_SIZE) {
        error = "damaged AY chunk";
        return false;
      }
      c.ay = data;
    } else if (id == chunk_id("B128")) {
      if (length < B128_MIN_SIZE) {
        error = "damaged B128 chunk";
        return false;
      }
      c.trdos_paged = rd32(data) & B128_PAGED;
    } else if (id == chunk_id("RAMP")) {
      if (length < 3) {
        error = "damaged RAMP chunk";
        return false;
      }
      const unsigned page = data[2];
      // This also guards the index into c.pages: the pages accepted for a machine lie below the
      // size chosen above.
      if (!page_present(*c.info, page)) {
        error = "RAM page " + std::to_string(page) + " does not exist on this machine";
        return false;
      }
      if (!read_page(data, length, c.pages[page], error)) return false;
    }
  }
  // apply reads both chunks without a test. Missing RAM pages are no error; they are cleared
  // there.
  if (!c.z80r || !c.spcr) {
    error = "the snapshot lacks its registers";
    return false;
  }
  // ram_page_mask + 1 is the number of configured pages: a Pentagon 512 snapshot needs 32, so with
  // a mask of 7 it is refused as needing 512 KB.
  if (c.info->pages > ram_page_mask + 1) {
    error = "the snapshot needs " + std::to_string(c.info->pages * 16) + " KB of RAM";
    return false;
  }
  return true;
}

void apply(const SzxContents& c) {
  const uint8_t* s = c.spcr;
  const bool small = is48k(*c.info);
  // The small machines have no 7FFD port, so the file's value is ignored for the locked 48K
  // setting.
  const uint8_t p7ffd = small ? 0x30 : s[1];
  // TR-DOS is chosen only if the file had it paged and the interface is configured; otherwise bit
  // 4 of the latch selects the 48K or the 128K ROM.
  reset_for_snapshot(c.trdos_paged && conf.beta128 ? RT_TRDOS : (p7ffd & 0x10) ? RT_BASIC48 : RT_BASIC128);
  for (unsigned page = 0; page < c.pages.size(); page++)
    if (page_present(*c.info, page)) {
      // A page the file lacks is cleared, so nothing of the previous program stays in it.
      if (c.pages[page].empty()) memset(ram_page(page), 0, PAGE_SIZE);
      else memcpy(ram_page(page), c.pages[page].data(), PAGE_SIZE);
    }

  const uint8_t* r = c.z80r;
  cpu.af = rd16(r), cpu.bc = rd16(r + 2), cpu.de = rd16(r + 4), cpu.hl = rd16(r + 6);
  cpu.alt_af = rd16(r + 8), cpu.alt_bc = rd16(r + 10), cpu.alt_de = rd16(r + 12), cpu.alt_hl = rd16(r + 14);
  cpu.ix = rd16(r + 16), cpu.iy = rd16(r + 18), cpu.sp = rd16(r + 20), cpu.pc = rd16(r + 22);
  cpu.i = r[24];
  cpu.r_low = r[25] & 0x7F;
  cpu.r_hi = r[25] & 0x80;
  cpu.iff1 = r[26] ? 1 : 0;
  cpu.iff2 = r[27] ? 1 : 0;
  cpu.im = r[28] & 3;
  const uint32_t cycles = rd32(r + 29);
  // A position at or past the end of the configured frame starts the frame anew: with 71680
  // T-states, 71679 is kept and 71680 becomes 0.
  cpu.t = cycles < frame_tstates ? cycles : 0;
  // An `eipos` equal to `cpu.t` marks EI as the last instruction, so `cpu.t` must be set first.
  // The other value can't match, as `cpu.t` is below the frame length here.
  cpu.eipos = r[34] & Z80_EI_LAST ? cpu.t : 0xFFFFFFFFu;
  cpu.halted = r[34] & Z80_HALTED ? 1 : 0;
  if (c.z80r_size >= Z80R_SIZE) cpu.memptr = rd16(r + 35);

  machine.border = s[0] & 7;
  machine.pFE = s[3];
  machine.p7FFD = p7ffd;
  if (c.info->latch == LATCH_1FFD) machine.p1FFD = s[2];
  if (c.info->latch == LATCH_EFF7) machine.pEFF7 = s[2];
  if (small) machine.pEFF7 |= 0x04;
  // Comes after the latches, since the mapping is derived from them.
  set_banks();

  if (c.ay) {
    // Only the first chip is restored. The mask keeps the selected register within the sixteen.
    AyChip& ay = ay_chips[0];
    memcpy(ay.regs, c.ay + 2, 16);
    ay.set_registers(0);
    ay.select_register(c.ay[1] & 15);
  }
}

// --- writing ---

void put_chunk(std::vector<uint8_t>& out, const char (&id)[5], const std::vector<uint8_t>& data) {
  // The eight header bytes are reserved first and then filled. The stored length leaves them out,
  // as parse expects: a Z80R chunk stores 37 and takes 45 bytes.
  size_t at = out.size();
  out.resize(at + 8);
  memcpy(&out[at], id, 4);
  put32(&out[at + 4], uint32_t(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

// The SZX machine of the configured one, or null (a message in `error`).
const SzxMachineInfo* machine_to_save(std::string& error) {
  uint8_t id = 0xFF;
  // Tested before the model, so a larger machine locked in 48K mode is saved as a 48K with pages
  // 5, 2 and 0 alone.
  if (machine.p7FFD == 0x30) {
    id = SZX_48K;  // locked in 48K mode, as the SNA writer sees it
  } else {
    switch (conf.memory_model) {
      case PENTAGON:
        id = conf.ram_size == 128 ? SZX_PENTAGON128 : conf.ram_size == 512 ? SZX_PENTAGON512
             : conf.ram_size == 1024 ? SZX_PENTAGON1024 : 0xFF;
        break;
      case SCORPION: id = conf.ram_size == 256 ? SZX_SCORPION : 0xFF; break;
      case PLUS3: id = SZX_PLUS3; break;
      default: break;
    }
  }
  const SzxMachineInfo* info = machine_info(id);
  if (!info)
    error = std::string("SZX has no machine for ") + current_model().name + " with " + std::to_string(conf.ram_size) +
            " KB";
  return info;
}

}  // namespace

int load_szx(const uint8_t* data, size_t size, std::string& error) {
  SzxContents contents;
  // On failure the machine has not been touched, as parse writes only to `contents` and `error`.
  if (!parse(data, size, contents, error)) return 0;
  apply(contents);
  return 1;
}

int save_szx(std::vector<uint8_t>& out, std::string& error) {
  const SzxMachineInfo* info = machine_to_save(error);
  if (!info) return 0;
  out.assign({'Z', 'X', 'S', 'T', 1, 4, info->id, 0});

  std::vector<uint8_t> creator(36, 0);
  memcpy(creator.data(), "Velmor", 6);
  put_chunk(out, "CRTR", creator);

  std::vector<uint8_t> r(Z80R_SIZE, 0);
  for (unsigned i = 0; i < 12; i++) {
    // The order must match the offsets apply reads: word i lies at 2 × i, which puts SP at 20 and
    // PC at 22.
    const uint32_t words[] = {cpu.af, cpu.bc, cpu.de, cpu.hl, cpu.alt_af, cpu.alt_bc,
                              cpu.alt_de, cpu.alt_hl, cpu.ix, cpu.iy, cpu.sp, cpu.pc};
    put16(&r[2 * i], words[i]);
  }
  r[24] = cpu.i;
  r[25] = cpu.r();
  r[26] = cpu.iff1;
  r[27] = cpu.iff2;
  r[28] = cpu.im;
  put32(&r[29], cpu.t);
  r[33] = uint8_t(conf.int_length);
  // The reverse of apply's test: EI was last exactly when its recorded position is the current
  // one.
  r[34] = uint8_t((cpu.eipos == cpu.t ? Z80_EI_LAST : 0) | (cpu.halted ? Z80_HALTED : 0));
  put16(&r[35], cpu.memptr);
  put_chunk(out, "Z80R", r);

  std::vector<uint8_t> s(SPCR_SIZE, 0);
  s[0] = machine.border & 7;
  s[1] = machine.p7FFD;
  s[2] = info->latch == LATCH_1FFD ? machine.p1FFD : info->latch == LATCH_EFF7 ? machine.pEFF7 : 0;
  s[3] = machine.pFE;
  put_chunk(out, "SPCR", s);

  if (conf.ay_scheme != AY_SCHEME_NONE) {
    std::vector<uint8_t> ay(AY_SIZE, 0);
    ay[0] = is48k(*info) ? AY_128 : 0;
    ay[1] = ay_chips[0].selected;
    memcpy(&ay[2], ay_chips[0].regs, 16);
    put_chunk(out, "AY\0\0", ay);
  }
  if (conf.beta128) {
    std::vector<uint8_t> b(B128_MIN_SIZE, 0);
    put32(&b[0], B128_CONNECTED | (machine.flags & MF_TRDOS ? B128_PAGED : 0));
    b[4] = 4;
    put_chunk(out, "B128", b);
  }

  // A 48K machine has `pages` 3, so the second condition carries the loop on to page 5;
  // page_present lets 0, 2 and 5 through.
  for (unsigned page = 0; page < info->pages || (is48k(*info) && page < 8); page++) {
    if (!page_present(*info, page)) continue;
    // compressBound gives zlib's worst case, so even a page that doesn't shrink fits. compress2
    // then puts the real size in `length`, and the buffer is cut to it plus the three leading
    // bytes.
    uLongf length = compressBound(PAGE_SIZE);
    std::vector<uint8_t> p(3 + length);
    if (compress2(&p[3], &length, ram_page(page), PAGE_SIZE, Z_BEST_COMPRESSION) != Z_OK) {
      error = "can't compress RAM page " + std::to_string(page);
      // `out` then holds the chunks made so far and is not a complete snapshot.
      return 0;
    }
    p.resize(3 + length);
    put16(&p[0], RAM_COMPRESSED);
    p[2] = uint8_t(page);
    put_chunk(out, "RAMP", p);
  }
  return 1;
}
