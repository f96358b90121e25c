// The ripper: records which addresses a program reads or writes and saves the processor's
// 64 KiB address space with every other byte replaced by a fill byte.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class Z80;

enum : uint8_t { RIP_READS = 0x01, RIP_WRITES = 0x02 };  // the access marks they follow

struct Ripper {
  uint8_t flags = 0;         // RIP_READS | RIP_WRITES; 0 while the ripper is off
  uint8_t unref_byte = 0xCF; // what unrecorded addresses hold in the image
};
extern Ripper ripper;

// Starts recording on `processor` with the answers to the ripper's questions; with neither
// trace the ripper stays off. The processor's read and write marks are cleared first.
void start_ripper(Z80& processor, bool reads, bool writes, uint8_t unref_byte);
// The image: each address the processor's recorded accesses touched holds the byte the
// processor sees there, every other one the fill byte.
std::vector<uint8_t> ripped_image(Z80& processor);
// Writes the image and turns the ripper off; 0 with the host's text in `error`.
int save_ripped(Z80& processor, const std::string& path, std::string& error);
// Leaves the ripper without saving.
void stop_ripper();
