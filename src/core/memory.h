// Memory pages and the four 16 KB windows of the main processor.
#pragma once
#include <cstdint>

extern uint8_t* bank_read[4];   // read pointer of each window
extern uint8_t* bank_write[4];  // write pointer (the discard page for ROM windows)
extern uint8_t* screen_page;    // RAM page shown by the ULA (page 5 or 7)

// Recomputes bank_read, bank_write, screen_page and the derived flag bits from the latches.
void set_banks();
