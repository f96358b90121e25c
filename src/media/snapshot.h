// Snapshots: SNA (48K and 128K, read and written), Z80 (versions 1-3) and SP.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

constexpr size_t SNA48_SIZE = 49179;
constexpr size_t SNA128_SIZE = 131103;       // the mapped page is neither 2 nor 5
constexpr size_t SNA128_LONG_SIZE = 147487;  // the mapped page is 2 or 5 and stored twice
constexpr size_t SP_HEADER = 38;

// Each loader resets the machine and rebuilds registers, latches and RAM from the file
// bytes, then re-maps memory. 1 on success; 0 when the file is not a valid snapshot of
// its kind, in which case the machine is left untouched.
int load_sna48(const uint8_t* data, size_t size);
int load_sna128(const uint8_t* data, size_t size);
int load_z80(const uint8_t* data, size_t size);
int load_sp(const uint8_t* data, size_t size);

// Writes the machine as SNA: 48K when the 7FFD latch is exactly 0x30, else 128K.
// 1 on success, 0 on the first short write.
int write_sna(FILE* file);
// The SNA as the new content of `path`, through a temporary beside it: 1, or 0 with the
// host's error text in `error` (the old file stays). `opened` tells whether the temporary
// could be created at all.
int save_sna_file(const std::string& path, std::string& error, bool* opened = nullptr);

// The Z80 format's run-length decoding (ED ED count value) into a cleared output area.
void z80_unpack(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size);
