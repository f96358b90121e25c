// Opening the user's files for reading: only regular files, opened without waiting (a FIFO or
// a device would block for ever, a folder reads as nothing).
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

constexpr int NOT_REGULAR_FILE = -1;  // an error code beside the errno values

// The open stream, or null with `error` set: the errno of the failing call, EISDIR for a
// folder, NOT_REGULAR_FILE for a FIFO, socket or device.
FILE* open_regular_file(const std::string& path, int& error);
// The whole file into `out`; a file longer than `limit` bytes fails with EFBIG. Returns 1, or
// 0 with `error` set as above.
int read_regular_file(const std::string& path, std::string& out, size_t limit, int& error);
// The host's text for such an error code ("No such file or directory", "not a regular file").
std::string read_error_text(int error);
