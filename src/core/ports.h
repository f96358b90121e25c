// The I/O port map of the main processor.
#pragma once
#include <cstdint>

// Port decoders; they run inside the instruction, so cpu.t is the bus cycle's t-state.
uint8_t port_in(uint32_t port);
void port_out(uint32_t port, uint8_t value);

// The ATM-Turbo 2+/3 mode port (xx77) write; reset uses it outside the DOS-port state.
void atm_mode_port_write(uint32_t port, uint8_t value);

// Latches of the port map beyond MachineState.
struct PortState {
  uint8_t ide_latch;         // high byte of a 16-bit IDE transfer
  uint8_t ide_toggle;        // byte position of a two-OUT data write
  uint8_t ide_read_toggle;   // byte position of a two-IN data read
  uint8_t ide_high_written;  // NEMO-DIVIDE: the high byte came through port 0x11
  uint8_t atm3_shadow[4];    // ATM-Turbo 3 shadow bytes of ports 0x2F, 0x4F, 0x6F, 0x8F
};
extern PortState port_state;

// Machine reset leaves the IDE latch and toggles alone; this clears them.
void reset_ide_latches();

// Debugger view of the last accesses; -1 = none since the debugger cleared them.
extern int32_t last_out_port;
extern int32_t last_in_port;
extern uint8_t last_io_value;
