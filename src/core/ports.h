// The I/O port map of the main processor.
#pragma once
#include <cstdint>

// Port decoders; they run inside the instruction, so cpu.t is the bus cycle's t-state.
uint8_t port_in(uint32_t port);
void port_out(uint32_t port, uint8_t value);
