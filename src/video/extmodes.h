// The machines' own video modes, rendered from video memory by Normal and Double size:
// Pentagon 16 colours and 512 x 192, Profi 512 x 240, the ATM-Turbo graphic and text modes.
#pragma once
#include <cstdint>

#include "core/memory.h"
#include "video/atm_lines.h"

// Scroll offsets (vertical, horizontal) of the 16-colour mode used for the last rendered
// frame: the processor's renderer counters, taken and cleared once per frame.
extern uint8_t pentagon_scroll_used[2];

// The character generator of the ATM text modes: row r of character c.
extern uint8_t atm_font[8][256];
// ATM-Turbo 3 has its own in RAM (atm3_font_ram, core/memory.h).

// Draws the machine's own mode, if one is on and the filter (scale 1 or 2) handles it;
// returns false when the plain frame-buffer picture is to be drawn.
bool render_machine_mode(uint8_t* dst, unsigned pitch, unsigned scale);

// Palette port entry points: Profi entry = value, ATM entry (the border colour) = value.
void profi_palette_set(unsigned entry, uint8_t value);
void atm_palette_write(uint32_t port, uint8_t value);
uint8_t atm_palette_read();
// Plugs the palette, mode-port and mode-counter operations into the port map.
void plug_video_devices();
