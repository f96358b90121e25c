// Little-endian fields of file formats; the caller has checked that the bytes are there.
#pragma once
#include <cstdint>

inline uint32_t rd16(const uint8_t* p) { return p[0] | p[1] << 8; }
inline uint32_t rd24(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16; }
inline uint32_t rd32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

inline void put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}
