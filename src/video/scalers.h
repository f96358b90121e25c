// Scaling filters: television look, bilinear doubling, vector scaling, AdvMAME.
#pragma once
#include <cstdint>

void render_tv(uint8_t* dst, unsigned pitch);
void render_bilinear(uint8_t* dst, unsigned pitch);
void render_vector_scale(uint8_t* dst, unsigned pitch);
void render_advmame(uint8_t* dst, unsigned pitch);

// The channel-wise average of four 2-bit-channel palette indices at once.
inline uint32_t average_2bit(uint32_t a, uint32_t b) {
  return (((a & b) | ((a | b) & ((a & b) << 1))) & 0x92929292u) |
         ((((a ^ b) >> 1) ^ (a & b)) & 0x49494949u);
}
