/*
 * Loads a regular file whole, up to a size limit, after checking the opened descriptor itself;
 * failures are reported as errno values or NOT_REGULAR_FILE.
 */
#include "host/read_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FILE* open_regular_file(const std::string& path, int& error) {
  // Non-blocking, so that opening a FIFO without a writer returns at once.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  struct stat st;
  error = fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : S_ISREG(st.st_mode) ? 0 : NOT_REGULAR_FILE;
  FILE* f = nullptr;
  if (!error) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    f = fdopen(fd, "rb");
    if (!f) error = errno;
  }
  // A successful fdopen hands the descriptor to the stream, so it is closed here only on failure.
  if (!f) close(fd);
  return f;
}

int read_regular_file(const std::string& path, std::string& out, size_t limit, int& error) {
  out.clear();
  FILE* f = open_regular_file(path, error);
  if (!f) return 0;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) {
    // On failure out keeps the earlier chunks: with limit 100000, a 131072-byte file leaves 65536
    // bytes and EFBIG.
    if (out.size() + n > limit) {
      error = EFBIG;
      break;
    }
    out.append(buffer, n);
  }
  if (!error && ferror(f)) error = errno ? errno : EIO;
  fclose(f);
  return !error;
}

std::string read_error_text(int error) {
  return error == NOT_REGULAR_FILE ? "not a regular file" : strerror(error);
}
