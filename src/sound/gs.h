// General Sound: a card with its own Z80, paged ROM and RAM and four 8-bit sample channels,
// talking to the machine through a command and a data register. GSTYPE "Z80" runs the card's
// processor on its ROM (this file); "BASS" interprets the command protocol (gs_hle.h).
#pragma once
#include <cstdint>

#include "core/z80.h"
#include "sound/renderer.h"

constexpr uint32_t GS_CLOCK = 24000000;
constexpr uint32_t GS_INT_PERIOD = 640;  // card ticks between interrupts (37.5 kHz)

// The low-level card's registers and time, a plain record.
struct GsCard {
  uint8_t command, data, output;
  uint8_t status;          // bit 0 command flag, bit 7 data flag
  uint8_t mpag, mpagex;    // RAM or ROM pages of #8000 and #C000
  uint8_t config;          // bit 0 RAM at #0000, bit 1 write-protect pages 0 and 1,
                           // bit 3 clear: a port 0 write sets both pages
  uint8_t volume[4];       // 6 bits
  uint8_t sample[4];       // the channel latches
  uint8_t control;         // bit 1 MP3 command channel deselected, bit 2 clear: MP3 chip in reset
  uint8_t sd_status;       // port 18's bits other than the MP3 data request
  uint8_t dma_mode;
  uint8_t dma_on;
  uint32_t dma_address;    // 21 bits
  int32_t period_base;     // card ticks from the main frame's start to the interrupt period's
  int32_t render_start;    // card ticks from the main frame's start to the renderer's frame
};
extern GsCard gs;

// The card's processor as its run sees it: the memory cycles go straight to the card's four
// windows, with no test per access; a read of #6000-#7FFF also latches the byte into a
// channel. The handlers are instantiated for this view and for TGsZ80.
class GsZ80Fast : public Z80 {
 public:
  uint8_t* direct_mem(uint32_t address) final;
  uint8_t port_in(uint32_t port) final;
  void port_out(uint32_t port, uint8_t value) final;
  uint8_t m1_cycle() final;  // through mem_if unless it is the fast one, so it serves both views
  uint8_t bus_value() final { return 0xFF; }
  void check_frame_end() final {}  // the card's run loop starts each interrupt period
  void retn_hook() final { nmi_in_progress = 0; }
  // Defined where the handlers are instantiated (gs_card.cpp).
  inline uint8_t rd(uint32_t address);
  inline void wr(uint32_t address, uint8_t value);
};

// The card's processor. Its own memory cycles are those of `mem_if`: the fast interface, or
// while an instruction runs with the debugger's checks, the debug one, which marks the
// accesses and raises the read and write breakpoints before the card's path.
class TGsZ80 final : public GsZ80Fast {
 public:
  TGsZ80();
  using Z80::rd;
  using Z80::wr;
};
extern TGsZ80 gs_cpu;
extern uint8_t gs_access_marks[65536];
extern SoundRenderer gs_renderer;

// The board's SD card (ports 19 and 20), plugged in by the storage side; null = no card.
struct GsSdCard {
  void (*write)(uint8_t value);  // a byte the card's program sends
  uint8_t (*read)();             // the byte it receives
  void (*reset)();               // with the card's reset
};
extern GsSdCard gs_sd_card;

// Called before each card instruction while gs_cpu.debug_checks is set (the debugger's check).
extern void (*gs_debug_check)(Z80& processor);

// The card's reset: port #33 bit 7, a machine reset with GSReset, the monitor.
void gs_reset();
// Runs the card up to main time `cpu_t` (t-states from the main frame's start).
void gs_run_to(uint32_t cpu_t);
// One instruction of the card's processor as its run takes it (the monitor's step): the
// next interrupt period first when this one is over; a halted processor refetches.
void gs_step_instruction();
// The host's ports #33, #B3 and #BB (low byte), at cpu.t.
void gs_host_out(uint8_t port_lo, uint8_t value);
uint8_t gs_host_in(uint8_t port_lo);

// Plugs General Sound into the port map and the mixer as GSTYPE selects (none: unplugged).
void plug_gs();
// The levels of a channel: V[v] = (63 × GSVol × v) >> 12 with `master` in place of 63.
void gs_build_volume_table(unsigned master);
// Channel output of a sample at a volume by the table: ((s − 128) × V[v]) / 256 + V[33].
int32_t gs_channel_level(uint8_t sample, uint8_t volume);
