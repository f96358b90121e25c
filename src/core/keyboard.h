// The ZX keyboard matrix as the ULA port sees it. The input poll fills it once
// per frame; the port map reads it.
#pragma once
#include <cstdint>

// Half-rows 0-7, active low (0xFF = nothing pressed); half-row n is selected by
// A(8+n) = 0 in a port read. Bits 0-4 are the keys; the BK08 layout also uses 5 and 7.
inline uint8_t zx_keys[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// The second matrix of the Quorum layout, read through port 0x7E.
inline uint8_t zx_keys2[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// AND of the high bytes of all keyboard reads since the paste logic last set it to 0xFF.
inline uint8_t half_rows_read = 0xFF;

enum : uint8_t { INPUT_USED_MOUSE = 0x01, INPUT_USED_JOYSTICK = 0x02 };
// Which input ports the program read (INPUT_USED_*); the input indicator shows and clears it.
inline uint8_t input_use = 0;
