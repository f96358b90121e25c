// The machines' own video modes, rendered from video memory by Normal and Double size:
// Pentagon 16 colours and 512 x 192, Profi 512 x 240, the ATM-Turbo graphic and text modes.
#pragma once
#include <cstdint>

#include "core/memory.h"

// Scroll offsets (vertical, horizontal) of the 16-colour mode used for the last rendered
// frame: the processor's renderer counters, taken and cleared once per frame.
extern uint8_t pentagon_scroll_used[2];

// One raster line of the ATM picture: video-memory offset and mode.
struct AtmLine {
  uint32_t offset;
  uint8_t mode;
};
extern AtmLine atm_lines[256];
// The character generator of the ATM text modes: row r of character c.
extern uint8_t atm_font[8][256];
// ATM-Turbo 3 has its own in RAM (atm3_font_ram, core/memory.h).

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

// Draws the machine's own mode, if one is on and the filter (scale 1 or 2) handles it;
// returns false when the plain frame-buffer picture is to be drawn.
bool render_machine_mode(uint8_t* dst, unsigned pitch, unsigned scale);

// Palette port entry points: Profi entry = value, ATM entry (the border colour) = value.
void profi_palette_set(unsigned entry, uint8_t value);
void atm_palette_write(uint32_t port, uint8_t value);
uint8_t atm_palette_read();
// Plugs the palette, mode-port and mode-counter operations into the port map.
void plug_video_devices();
