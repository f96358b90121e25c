// Temporary definition of the main processor until its code lands.
#include "core/z80.h"

uint8_t* TMainZ80::direct_mem(uint32_t) { return nullptr; }
uint8_t TMainZ80::port_in(uint32_t) { return 0xFF; }
void TMainZ80::port_out(uint32_t, uint8_t) {}
uint8_t TMainZ80::m1_cycle() { return 0; }
uint8_t TMainZ80::bus_value() { return 0xFF; }
void TMainZ80::check_frame_end() {}
void TMainZ80::retn_hook() {}
TMainZ80 cpu;
uint8_t main_access_marks[65536];
