// The plain renderers: Normal, Double, Triple and Quad size, with "NoFlic" blending; Normal
// and Double size draw the machines' own modes too.
#pragma once
#include <cstdint>

void render_normal(uint8_t* dst, unsigned pitch);
void render_double(uint8_t* dst, unsigned pitch);
void render_triple(uint8_t* dst, unsigned pitch);
void render_quad(uint8_t* dst, unsigned pitch);
