// The browser texts of the TZX information blocks; every reader stays inside its body.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// 0x28 select block (entries after the 16-bit length): "* choice: a / b".
std::string tzx_select_text(const uint8_t* p, size_t n);
// 0x31 message: the text split at CR between "- MESSAGE BLOCK " and "-".
void tzx_message_records(const uint8_t* text, size_t n);
// 0x32 archive info (count and entries after the 16-bit length).
void tzx_archive_records(const uint8_t* p, size_t n);
// 0x33 hardware type: `count` 3-byte entries.
void tzx_hardware_records(const uint8_t* entries, size_t count);
// 0x35 custom info: the whole body (identifier, 32-bit length, data).
void tzx_custom_records(const uint8_t* p, size_t n);
