// Files kept beside the configuration: the CMOS and NVRAM images and the ATM font.
#pragma once
#include <string>

// Reads "CMOS" and "NVRAM" from the program's directory into conf.cmos_image and
// conf.nvram_image; a missing "CMOS" leaves zeros with byte 17 = 0xAA, a missing "NVRAM" zeros.
void read_cmos_nvram();
// Writes both images back whole, each replacing its file only when complete. 0 when either
// could not be written, with the file and the host's text in `error`; 0 with `error` empty
// (nothing written) when the images were never read.
int save_cmos_nvram(std::string& error);
// Reads the 2048-byte ATM font file (e.g. "SGEN.ROM" in the current directory) into
// conf.atm_font, row-major; a missing or short file leaves the built-in font. 1 when read.
int read_sgen_font(const std::string& file);
