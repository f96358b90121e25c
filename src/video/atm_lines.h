// The ATM-Turbo picture mode of each raster line, kept as the frame runs: the mode port
// may change it from any line on.
#pragma once
#include <cstdint>

#include "core/memory.h"

// Raster line of the first line of the 320 x 200 picture.
constexpr unsigned ATM_FIRST_LINE = 56;

// One raster line of the ATM picture: video-memory offset and mode.
struct AtmLine {
  uint32_t offset;
  uint8_t mode;
};
extern AtmLine atm_lines[256];

// Whether the model has the ATM-Turbo picture modes.
inline bool atm_modes() {
  return current_model().video_modes == MODES_ATM450 || current_model().video_modes == MODES_ATM2;
}
// The current ATM mode number (3 = the ZX screen).
unsigned atm_mode();
bool atm_shows_zx_screen();
// Fills the line table for the current mode (frame start).
void atm_prepare_lines();
// The mode port changed at cpu.t: lines from the current raster line on take the new mode.
void atm_video_mode_changed();
