// The low-level General Sound card: its processor, memory map, ports, channels and time.
#include <algorithm>
#include <cstring>

#include "config/config.h"
#include "core/devices.h"
#include "core/memory.h"
#include "core/state.h"
#include "core/z80_ops.h"
#include "host/console.h"
#include "sound/audio.h"
#include "sound/gs.h"
#include "sound/gs_hle.h"
#include "sound/gs_mp3.h"
#include "sound/sound.h"

GsCard gs;
TGsZ80 gs_cpu;
uint8_t gs_access_marks[65536];
SoundRenderer gs_renderer;
GsSdCard gs_sd_card;
void (*gs_debug_check)(Z80& processor);

namespace {

// Cached base pointers of the four 16 KB windows. A change to config, mpag, mpagex or page_mask
// has to be followed by map_card_memory, or the card goes on using the old pages.
uint8_t* read_bank[4];
uint8_t* write_bank[4];
uint32_t page_mask = 127;              // RamSize / 16 - 1
uint32_t dma_mask = (2u << 20) - 1;    // DMA addresses wrap at 2 MiB or the RAM's end
uint32_t ticks_per_frame = GS_CLOCK / 50;
int32_t volume_table[65];
int32_t channel[4];                    // each channel's output level
uint8_t card_type = GS_NONE;           // the mode the card was last set up for

uint8_t* rom_page(uint32_t n) { return gs_rom() + (n & (GS_ROM_PAGES - 1)) * PAGE_SIZE; }

void map_card_memory() {
  // The second window is RAM page 3 whatever the paging, so the channel latches at #6000-#7FFF are
  // fed from RAM.
  read_bank[1] = write_bank[1] = gs_ram_page(3);
  if (!(gs.config & 1)) {
    read_bank[0] = rom_page(0);
    read_bank[2] = rom_page(gs.mpag);
    read_bank[3] = rom_page(gs.mpagex);
    write_bank[0] = write_bank[2] = write_bank[3] = discard_page();
    return;
  }
  const uint32_t pages[4] = {0, 3, gs.mpag & page_mask, gs.mpagex & page_mask};
  for (unsigned w : {0u, 2u, 3u}) {
    read_bank[w] = write_bank[w] = gs_ram_page(pages[w]);
    if ((gs.config & 2) && pages[w] < 2) write_bank[w] = discard_page();
  }
}

int32_t card_now() { return gs.period_base + int32_t(gs_cpu.t); }

// Hands the mixed channels to the renderer at the card's current time.
void emit_levels() {
  if (sound_off_in_frame()) return;
  // Channels 0 and 1 lean left, 2 and 3 right, and each pair leaks to the other side at half
  // strength.
  int32_t left = (channel[0] + channel[1] + (channel[2] + channel[3]) / 2) / 2;
  int32_t right = (channel[2] + channel[3] + (channel[0] + channel[1]) / 2) / 2;
  gs_renderer.update(uint32_t(card_now() - gs.render_start), uint32_t(left), uint32_t(right));
}

void update_channel(unsigned n) {
  int32_t level = gs_channel_level(gs.sample[n], gs.volume[n]);
  if (level == channel[n]) return;
  channel[n] = level;
  emit_levels();
}

// Calls through the base reference pick GsZ80Fast's own rd and wr. On gs_cpu itself they would go
// by way of mem_if, and debug_read would end up calling itself.
GsZ80Fast& fast_view() { return gs_cpu; }

uint8_t fast_read(uint32_t address) { return fast_view().rd(address); }
void fast_write(uint32_t address, uint8_t value) { fast_view().wr(address, value); }

uint8_t debug_read(uint32_t address) {
  uint8_t& mark = gs_access_marks[address & 0xFFFF];
  mark |= MARK_READ;
  // The same byte holds the access marks and the breakpoint bits; a hit only sets the stop flags,
  // and the access still completes.
  if (mark & BP_READ) gs_cpu.break_now = break_request = 1;
  return fast_view().rd(address);
}

void debug_write(uint32_t address, uint8_t value) {
  uint8_t& mark = gs_access_marks[address & 0xFFFF];
  mark |= MARK_WRITE;
  if (mark & BP_WRITE) gs_cpu.break_now = break_request = 1;
  fast_view().wr(address, value);
}

const MemoryInterface gs_fast_mem = {fast_read, fast_write};
const MemoryInterface gs_debug_mem = {debug_read, debug_write};

uint8_t rotate_left(uint8_t v) { return uint8_t(v << 1 | v >> 7); }

// --- DMA: main-processor accesses of its ROM window reach card RAM ---

uint8_t& dma_byte(uint32_t address) {
  address &= dma_mask;
  return gs_ram_page(address / PAGE_SIZE)[address % PAGE_SIZE];
}

// A main read of its lowest 16 KB: the byte before the DMA address (the card's read latch).
uint8_t dma_read(uint32_t) {
  // The card catches up first, so the byte reflects what it has written by now. With the address
  // at #100 the first read returns byte #FF and the next one #100; at 0 the mask wraps to the last
  // byte.
  gs_run_to(cpu.t);
  uint8_t value = dma_byte(gs.dma_address - 1);
  gs.dma_address = (gs.dma_address + 1) & dma_mask;
  return value;
}

void dma_write(uint32_t, uint8_t value) {
  gs_run_to(cpu.t);
  dma_byte(gs.dma_address) = value;
  gs.dma_address = (gs.dma_address + 1) & dma_mask;
}

const RomWindow dma_window = {dma_read, dma_write};

void set_dma(uint8_t on) {
  gs.dma_on = on;
  set_rom_window(on ? &dma_window : nullptr);
}

// --- the processor's run ---

// Starts the next interrupt period; the interrupt is taken now or not at all.
void next_period(TGsZ80& z) {
  // What an instruction ran past the period is kept: t = 645 becomes 5. eipos is on the same
  // counter and moves along, so that the comparison below still holds.
  z.t -= GS_INT_PERIOD;
  z.eipos -= GS_INT_PERIOD;
  gs.period_base += int32_t(GS_INT_PERIOD);
  if (z.iff1 && z.t != z.eipos) accept_interrupt(z);
}

// One instruction through the debug interface: its accesses marked, its breakpoints raised.
void execute_marked(TGsZ80& z) {
  // m1_cycle compares this pointer with the fast interface to choose its path, so it has to be put
  // back before normal running resumes.
  z.mem_if = &gs_debug_mem;
  z80_execute(z);
  z.mem_if = &gs_fast_mem;
}

// Runs whole instructions, so the card may finish a little past the target; the excess stays in t
// and shortens the next run.
void run_card(int32_t target) {
  TGsZ80& z = gs_cpu;
  while (card_now() < target) {
    if (z.t >= GS_INT_PERIOD) {
      next_period(z);
      continue;
    }
    if (z.halted) {  // HALT refetches until the next interrupt or the target
      int32_t stop = std::min<int32_t>(int32_t(GS_INT_PERIOD), target - gs.period_base);
      // Rounded up to whole refetches: t = 630 with stop = 640 takes 3 and ends at 642. t is below
      // stop here, so at least one is made and the loop advances.
      uint32_t steps = (uint32_t(stop) - z.t + 3) / 4;
      z.t += steps * 4;
      z.r_low = uint8_t(z.r_low + steps);
      continue;
    }
    if (z.debug_checks) {
      gs_access_marks[z.pc & 0xFFFF] |= MARK_EXEC;
      if (gs_debug_check) gs_debug_check(z);
      execute_marked(z);
      continue;
    }
    z80_execute(fast_view());
  }
}

}  // namespace

void gs_step_instruction() {
  TGsZ80& z = gs_cpu;
  // The new period comes before the halt test because its interrupt can wake the processor.
  if (z.t >= GS_INT_PERIOD) next_period(z);
  gs_access_marks[z.pc & 0xFFFF] |= MARK_EXEC;
  if (z.halted) {
    z.t += 4;
    z.r_low++;
    return;
  }
  execute_marked(z);
}

namespace {

void card_nmi() {
  TGsZ80& z = gs_cpu;
  // pc stays on the HALT while halted, so it is moved past it before being pushed; otherwise the
  // handler's return would halt again.
  if (z.halted) {
    z.halted = 0;
    z.pc++;
  }
  z.t += 11;
  z.sp = (z.sp - 1) & 0xFFFF;
  z.wr(z.sp, uint8_t(z.pc >> 8));
  z.sp = (z.sp - 1) & 0xFFFF;
  z.wr(z.sp, uint8_t(z.pc));
  z.pc = z.memptr = 0x0066;
  z.iff1 = 0;
  z.nmi_in_progress = 1;
}

// --- frame and settings hooks of the mixer ---

void frame_start() {
  if (conf.gs_type != GS_Z80 || sound_off_in_frame()) return;
  gs_renderer.start_frame(gs_renderer.dst_pos);
  emit_levels();
}

void frame_end(uint32_t cpu_t) {
  if (conf.gs_type != GS_Z80) return;
  gs_run_to(cpu_t);
  mp3_frame();
  int32_t end = card_now();
  if (!sound_off_in_frame()) gs_renderer.end_frame(uint32_t(end - gs.render_start));
  // The frame loop wraps the main counter by one frame next; the card's time follows.
  gs.period_base -= int32_t(ticks_per_frame);
  // With 480000 ticks per frame and the card stopped at 480003, card_now() and render_start both
  // become 3, so the overshoot is kept and the next renderer frame starts at time 0.
  gs.render_start = end - int32_t(ticks_per_frame);
}

// The card's RAM in KiB: RamSize rounded down to a power of two, at least 64.
uint32_t ram_kb() {
  // A power of two is needed because the masks are size - 1. A setting of 3000 gives 2048, 0 gives
  // 64, and the cap is 4096.
  uint32_t kb = 64;
  while (kb * 2 <= conf.ngs_ram_size && kb < 4096) kb *= 2;
  return kb;
}

void apply_settings() {
  uint32_t kb = ram_kb();
  if (conf.gs_type == GS_Z80 && kb != conf.ngs_ram_size)
    con_warning("warning: NGS RamSize %uK is not a power of two of at least 64K, using %uK\n",
                unsigned(conf.ngs_ram_size), unsigned(kb));
  page_mask = kb / 16 - 1;
  dma_mask = std::min(kb * 1024, 2u << 20) - 1;
  ticks_per_frame = GS_CLOCK / (conf.int_rate ? conf.int_rate : 50);
  gs_build_volume_table(63);
  for (unsigned n = 0; n < 4; n++) channel[n] = gs_channel_level(gs.sample[n], gs.volume[n]);

  devices.gs_out = conf.gs_type == GS_Z80 ? gs_host_out : conf.gs_type == GS_BASS ? gs_hle_out : nullptr;
  devices.gs_in = conf.gs_type == GS_Z80 ? gs_host_in : conf.gs_type == GS_BASS ? gs_hle_in : nullptr;
  if (conf.gs_type == GS_Z80 && !audio_is_initialised() && !audio_init_or_silence(conf.sound_fq))
    con_error("can't init the audio library: the MP3 decoder is silent");
  // Only a change of mode tears down and sets up; other setting changes leave the running card's
  // registers alone. DMA is switched off with the old card so that the main processor's ROM window
  // does not keep reaching card RAM, and time starts from 0 before gs_reset, which preserves t.
  if (conf.gs_type != card_type) {
    if (card_type == GS_BASS) gs_hle_release();
    if (card_type == GS_Z80) {
      mp3_decoder_reset();
      set_dma(0);
    }
    card_type = conf.gs_type;
    if (card_type == GS_Z80) {
      gs.period_base = gs.render_start = 0;
      gs_cpu.t = 0;
      gs_reset();
    }
    if (card_type == GS_BASS) gs_hle_reset();
  }
  // The RAM size may have changed without a change of mode, so the windows are mapped again with
  // the new page_mask.
  if (card_type == GS_Z80) map_card_memory();
}

void machine_reset() {
  if (!conf.gs_reset) return;
  if (conf.gs_type == GS_Z80) gs_reset();
  if (conf.gs_type == GS_BASS) gs_hle_reset();
}

// --- the machine state: the registers, the processor and the RAM (while the card runs) ---

void save_processor(StateBytes& out) {
  state_put(out, static_cast<const TZ80State&>(gs_cpu));
  state_put(out, gs_cpu.int_pending);
}

int restore_processor(const uint8_t* data, size_t size) {
  StateReader in{data, size};
  TZ80State& registers = gs_cpu;
  return in.get(registers) && in.get(gs_cpu.int_pending) && !in.left;
}

size_t saved_ram_bytes() { return conf.gs_type == GS_Z80 ? size_t(ram_kb()) * 1024 : 0; }

void save_ram(StateBytes& out) { state_put(out, gs_ram_page(0), saved_ram_bytes()); }

int restore_ram(const uint8_t* data, size_t size) {
  // The size alone tells whether the image suits the configured card: 512 KB of data is refused by
  // a card set to 2048 KB.
  if (size != saved_ram_bytes()) return 0;
  std::memcpy(gs_ram_page(0), data, size);
  return 1;
}

void card_restored() {
  if (conf.gs_type != GS_Z80) return;
  // Bank pointers, channel levels and the ROM window are derived and not part of the record, so
  // they are rebuilt from the restored registers.
  map_card_memory();
  for (unsigned n = 0; n < 4; n++) channel[n] = gs_channel_level(gs.sample[n], gs.volume[n]);
  set_dma(gs.dma_on);
  mp3_decoder_reset();  // the ring's bytes are not saved: the stream starts again with new data
}

StateRegistration card_state(
    {.name = "gs", .record = &gs, .size = sizeof gs, .reset = machine_reset, .restored = card_restored});
StateRegistration processor_state({.name = "gs_cpu", .save = save_processor, .restore = restore_processor});
StateRegistration ram_state({.name = "gs_ram", .save = save_ram, .restore = restore_ram});

}  // namespace

// --- the processor's bus ---

TGsZ80::TGsZ80() {
  mem_if = &gs_fast_mem;
  access_marks = gs_access_marks;
  tpi = GS_INT_PERIOD;
  eipos = 0xFFFFFFFFu;
}

[[gnu::always_inline]] inline uint8_t GsZ80Fast::rd(uint32_t address) {
  address &= 0xFFFF;
  uint8_t value = read_bank[address >> 14][address & 0x3FFF];
  // #6000, #6100, #6200 and #6300 select channels 0 to 3, and #6400 is 0 again. Opcode fetches in
  // the fast view come through here and latch the same way; direct_mem does not.
  if ((address & 0xE000) == 0x6000) {  // the channel latches (address bits 9-8)
    unsigned n = (address >> 8) & 3;
    gs.sample[n] = value;
    update_channel(n);
  }
  return value;
}

[[gnu::always_inline]] inline void GsZ80Fast::wr(uint32_t address, uint8_t value) {
  address &= 0xFFFF;
  write_bank[address >> 14][address & 0x3FFF] = value;
}

uint8_t* GsZ80Fast::direct_mem(uint32_t address) {
  return read_bank[(address >> 14) & 3] + (address & 0x3FFF);
}

uint8_t GsZ80Fast::m1_cycle() {
  t += 4;
  r_low++;
  uint8_t op = mem_if == &gs_fast_mem ? rd(pc) : mem_if->read(pc);
  pc++;
  return op;
}

uint8_t GsZ80Fast::port_in(uint32_t port) {
  switch (port & 0xFF) {
    case 1: return gs.command;
    case 2:
      // Bit 7 serves both directions: a host data write or the card's port 3 sets it, the card's
      // port 2 or a host read of the output clears it. Bit 0 is set by a host command and cleared
      // by port 5.
      gs.status &= 0x7F;
      return gs.data;
    case 3:
      gs.status |= 0x80;
      gs.output = 0xFF;
      return 0xFF;
    case 4: return gs.status;
    case 5:
      gs.status &= 0xFE;
      return 0xFF;
    case 10:
      // The access alone does the work for ports 10 and 11; port_out has the same effect and
      // ignores the value.
      gs.status = uint8_t((gs.status & 0x7F) | (gs.mpag & 1) << 7);
      return 0xFF;
    case 11:
      gs.status = uint8_t((gs.status & 0xFE) | (gs.volume[0] >> 5 & 1));
      return 0xFF;
    case 15: return gs.config;
    case 17: return gs.control;
    case 18: return uint8_t((gs.sd_status & 0xFE) | mp3_data_request());
    case 19: case 20: return gs_sd_card.read ? gs_sd_card.read() : 0xFF;
    case 21: return mp3_command_read(!(gs.control & 2));
    case 27: return gs.dma_mode;
    case 28: return gs.dma_mode == 1 ? uint8_t(gs.dma_address >> 16 & 0x1F) : 0xFF;
    case 29: return gs.dma_mode == 1 ? uint8_t(gs.dma_address >> 8) : 0xFF;
    case 30: return gs.dma_mode == 1 ? uint8_t(gs.dma_address) : 0xFF;
    case 31: return gs.dma_mode == 1 ? gs.dma_on : 0xFF;
    default: return 0xFF;
  }
}

void GsZ80Fast::port_out(uint32_t port, uint8_t value) {
  switch (port & 0xFF) {
    case 0:
      // With bit 3 clear one write selects a 32 KB pair: on a 2 MB card value 3 gives pages 6 and
      // 7. With it set only mpag changes, and the rotation turns bit 7 into the lowest page bit:
      // #83 gives 7.
      if (gs.config & 8) {
        gs.mpag = uint8_t(rotate_left(value) & page_mask);
      } else {
        gs.mpag = uint8_t((value * 2u) & page_mask);
        gs.mpagex = uint8_t((rotate_left(value) & page_mask) | 1);
      }
      map_card_memory();
      return;
    case 2: gs.status &= 0x7F; return;
    case 3:
      gs.output = value;
      gs.status |= 0x80;
      return;
    case 5: gs.status &= 0xFE; return;
    case 6: case 7: case 8: case 9: {
      unsigned n = (port & 0xFF) - 6;
      gs.volume[n] = value & 0x3F;
      update_channel(n);
      return;
    }
    case 10: gs.status = uint8_t((gs.status & 0x7F) | (gs.mpag & 1) << 7); return;
    case 11: gs.status = uint8_t((gs.status & 0xFE) | (gs.volume[0] >> 5 & 1)); return;
    case 15:
      gs.config = value & 0x3F;
      map_card_memory();
      return;
    case 16:
      gs.mpagex = uint8_t(rotate_left(value) & page_mask);
      map_card_memory();
      return;
    case 17:
      // Bit 7 picks the operation and the low four bits its targets: #84 sets bit 2, #04 clears
      // it.
      if (value & 0x80) gs.control |= value & 0x0F;
      else gs.control &= uint8_t(~(value & 0x0F));
      if (!(gs.control & 4)) mp3_reset();
      if (gs.control & 2) mp3_deselect();
      return;
    case 19: if (gs_sd_card.write) gs_sd_card.write(value); return;
    case 20: mp3_data_write(value); return;
    case 21: if (!(gs.control & 2)) mp3_command_write(value); return;
    case 27: gs.dma_mode = value; return;
    case 28: gs.dma_address = (gs.dma_address & 0x0FFFF) | uint32_t(value & 0x1F) << 16; return;
    case 29: gs.dma_address = (gs.dma_address & 0x1F00FF) | uint32_t(value) << 8; return;
    case 30: gs.dma_address = (gs.dma_address & 0x1FFF00) | value; return;
    case 31: set_dma(value & 1); return;
    default: return;
  }
}

// --- the card's interface ---

void gs_build_volume_table(unsigned master) {
  for (unsigned v = 0; v <= 64; v++) volume_table[v] = int32_t((uint64_t(master) * conf.gs_vol * v) >> 12);
}

int32_t gs_channel_level(uint8_t sample, uint8_t volume) {
  // The offset keeps levels from going negative, which the unsigned casts in emit_levels rely on:
  // sample 0 at volume 63 subtracts V[63] / 2, no more than V[33]. Sample 128 gives V[33] at every
  // volume, so changing the volume there makes no sound.
  return (int32_t(sample) - 128) * volume_table[volume & 0x3F] / 256 + volume_table[33];
}

void gs_reset() {
  TGsZ80& z = gs_cpu;
  const uint32_t t = z.t;  // the card's time goes on
  static_cast<TZ80State&>(z) = TZ80State{};
  z.t = t;
  z.eipos = 0xFFFFFFFFu;
  z.int_pending = 0;
  // Channel volumes and samples are not cleared, so the levels held in channel[] remain valid.
  gs.status = gs.config = 0;
  gs.mpag = 0;
  gs.mpagex = 1;
  gs.control = gs.sd_status = 0;  // their undefined bits: a fixed start, for reproducible runs
  gs.dma_mode = 0;
  gs.dma_address = 0;
  set_dma(0);
  map_card_memory();
  mp3_reset();
  if (gs_sd_card.reset) gs_sd_card.reset();
}

void gs_run_to(uint32_t cpu_t) {
  const uint32_t frame = conf.frame_tstates ? conf.frame_tstates : 1;
  // Scales main t-states to card ticks: halfway through the main frame is 240000 of 480000. The
  // product can exceed 32 bits, hence the double.
  run_card(int32_t(double(cpu_t) * ticks_per_frame / frame + 0.5));
}

void gs_host_out(uint8_t port_lo, uint8_t value) {
  // The card first runs up to this moment with the old registers, so it cannot see the new value
  // too early.
  gs_run_to(cpu.t);
  if (port_lo == 0x33) {
    if (value & 0x80) gs_reset();
    else if (value & 0x40) card_nmi();
  } else if (port_lo == 0xBB) {
    gs.command = value;
    gs.status |= 0x01;
  } else {
    gs.data = value;
    gs.status |= 0x80;
  }
}

uint8_t gs_host_in(uint8_t port_lo) {
  gs_run_to(cpu.t);
  if (port_lo == 0xBB) return gs.status | 0x7E;
  gs.status &= 0x7F;
  return gs.output;
}

void plug_gs() {
  // The hooks are installed whatever the GSTYPE: the frame hooks test the setting themselves, and
  // apply_settings connects the ports.
  sound_hooks.gs_frame_start = frame_start;
  sound_hooks.gs_frame_end = frame_end;
  sound_hooks.gs_apply_settings = apply_settings;
  sound_hooks.gs_renderer = &gs_renderer;
}
