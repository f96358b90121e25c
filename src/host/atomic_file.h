// Files written whole or not at all: the data goes to a temporary file in the target's folder,
// is flushed to the disk and renamed over the target only when complete. On failure the old
// file stays, the temporary is removed and `error` holds the host's text for the failing call
// (strerror, e.g. "No space left on device"). A target that is a device or a FIFO is written
// directly (there is no old file to keep, and a device node must not be replaced); a regular
// file without write permission is refused ("Permission denied").
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

// The record must stay in place while open (the stream refers to it); it discards an
// uncommitted temporary when it goes.
struct AtomicFile {
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();
  FILE* file = nullptr;  // where the caller writes (buffered; seekable); null when not open
  std::string target;    // the file the data replaces
  std::string temp;      // the temporary beside it; empty when writing to a device directly
  int fd = -1;
  int error_code = 0;    // errno of the first failing call, 0 while none failed
  std::string error;     // strerror(error_code)
};

// Creates the temporary for `target`. Returns 1, or 0 with `error` set.
int atomic_open(AtomicFile& out, const std::string& target);
// Writes `size` bytes at the current position. Returns 1, or 0 with `error` set.
int atomic_write(AtomicFile& out, const void* data, size_t size);
// Flushes, syncs and closes the temporary and renames it over the target. Returns 1, or 0 with
// `error` set (the first failure since atomic_open) and the temporary removed.
int atomic_commit(AtomicFile& out);
// Closes and removes the temporary; the target is untouched (a cancelled or failed writer).
void atomic_discard(AtomicFile& out);

// The whole buffer as the new content of `target`. Returns 1, or 0 with `error` set.
int write_file_atomic(const std::string& target, const void* data, size_t size, std::string& error);
