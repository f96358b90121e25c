// A headless machine for the snapshot fuzzers: a Pentagon with 128 KiB and a blank ROM.
#pragma once
#include <cstddef>
#include <cstdint>

void fuzz_machine_init();
// Plays the loaded tape (a bounded number of edges), restarting after stop markers.
void fuzz_play_tape();
