// Temporary definitions of the processor and paging records until their code lands.
#include "core/memory.h"
#include "core/z80.h"
#include <cstring>

static uint8_t ram[8 * 0x4000];
uint8_t* bank_read[4];
uint8_t* bank_write[4];
uint8_t* screen_page = ram + 5 * 0x4000;
uint8_t* scaffold_ram = ram;
#include "core/machine.h"
void set_banks() { screen_page = ram + ((machine.p7FFD & 8) ? 7 : 5) * 0x4000; }
uint8_t* TMainZ80::direct_mem(uint32_t) { return ram; }
uint8_t TMainZ80::port_in(uint32_t) { return 0xFF; }
void TMainZ80::port_out(uint32_t, uint8_t) {}
uint8_t TMainZ80::m1_cycle() { return 0; }
uint8_t TMainZ80::bus_value() { return 0xFF; }
void TMainZ80::check_frame_end() {}
void TMainZ80::retn_hook() {}
TMainZ80 cpu;
