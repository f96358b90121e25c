// Snapshots: SNA (48K and 128K, read and written), Z80 (versions 1-3 read, 3 written),
// SZX (read and written) and SP.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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

// SZX: reads the machine's registers, latches, RAM pages and AY registers into the
// configured model, which must have the snapshot's RAM; 0 and a message when the file is
// damaged or does not fit (the machine is then untouched).
int load_szx(const uint8_t* data, size_t size, std::string& error);
// SZX of the running machine (48K when the 7FFD latch is 0x30; Pentagon 128/512/1024,
// Scorpion 256 and +3 as themselves); 0 and a message for a machine SZX has no id for.
int save_szx(std::vector<uint8_t>& out, std::string& error);
// Z80 version 3 of the running machine (48K or 128K memory); 0 and a message otherwise.
int save_z80(std::vector<uint8_t>& out, std::string& error);

// Writes the machine as SNA: 48K when the 7FFD latch is exactly 0x30, else 128K.
// 1 on success, 0 on the first short write.
int write_sna(FILE* file);
// The SNA as the new content of `path`, through a temporary beside it: 1, or 0 with the
// host's error text in `error` (the old file stays). `opened` tells whether the temporary
// could be created at all.
int save_sna_file(const std::string& path, std::string& error, bool* opened = nullptr);

// The Z80 format's run-length decoding (ED ED count value) into a cleared output area.
void z80_unpack(const uint8_t* in, size_t in_size, uint8_t* out, size_t out_size);
