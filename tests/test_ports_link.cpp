// Weak stand-ins for the processor and painter symbols the paging and port tests
// link against. Whenever the real definitions are linked they take precedence;
// painter_is_fake() tells the tests which of the two they talk to.
#include "core/z80.h"
#include "test_memory_fixture.h"
#include "video/painter.h"

int fake_paint_calls;
uint8_t fake_floating_byte = 0x5A;

void fake_paint_to_now() { fake_paint_calls++; }
uint8_t fake_floating_bus_byte() { return fake_floating_byte; }
void paint_to_now() __attribute__((weak, alias("_Z17fake_paint_to_nowv")));
uint8_t floating_bus_byte() __attribute__((weak, alias("_Z22fake_floating_bus_bytev")));

bool painter_is_fake() { return &paint_to_now == &fake_paint_to_now; }

__attribute__((weak)) uint8_t main_access_marks[65536];
__attribute__((weak)) TMainZ80 cpu;
__attribute__((weak)) uint8_t* TMainZ80::direct_mem(uint32_t) { return nullptr; }
__attribute__((weak)) uint8_t TMainZ80::port_in(uint32_t) { return 0xFF; }
__attribute__((weak)) void TMainZ80::port_out(uint32_t, uint8_t) {}
__attribute__((weak)) uint8_t TMainZ80::m1_cycle() { return 0; }
__attribute__((weak)) uint8_t TMainZ80::bus_value() { return 0xFF; }
__attribute__((weak)) void TMainZ80::check_frame_end() {}
__attribute__((weak)) void TMainZ80::retn_hook() {}
