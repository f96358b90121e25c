// The chunky filters: one output pixel per 2 x 2 or 4 x 4 chunk of the ZX screen.
#pragma once
#include <cstdint>

// FILTER_64X48 or FILTER_128X96 for the configured "ChunkSize" (auto-detect starts at 2 x 2).
uint32_t chunky_initial_size_flag();
// Draws the chunk picture; a frame in which auto-detection changes the chunk size is
// not drawn: the picture size changes and the host is asked to set its mode again.
void render_chunky(uint8_t* dst, unsigned pitch);
// Colour of a chunk: attribute-like index i (ink bits 0-2, paper 3-5, bright 6) with
// n of 16 ink pixels, as 0x00RRGGBB.
uint32_t chunk_rgb(unsigned i, unsigned n);
