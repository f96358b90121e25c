#include "host/atomic_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static int fail(AtomicFile& out, int code) {
  if (!out.error_code) {
    out.error_code = code;
    out.error = strerror(code);
  }
  return 0;
}

// stdio's write for the temporary: called when the buffer fills, on fflush and on fseek.
static ssize_t cookie_write(void* cookie, const char* data, size_t size) {
  AtomicFile& out = *static_cast<AtomicFile*>(cookie);
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(out.fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fail(out, n < 0 ? errno : ENOSPC);
      return 0;  // stdio marks the stream as failed
    }
    done += size_t(n);
  }
  return ssize_t(done);
}

// stdio's seek for the temporary: called by fseek and ftell after the buffer is written.
static int cookie_seek(void* cookie, off64_t* offset, int whence) {
  AtomicFile& out = *static_cast<AtomicFile*>(cookie);
  off_t at = lseek(out.fd, *offset, whence);
  if (at < 0) return fail(out, errno), -1;
  *offset = at;
  return 0;
}

// stdio's close: called by fclose; the descriptor stays open for the sync.
static int cookie_close(void*) { return 0; }

// The file a write replaces: a symbolic link keeps pointing at the new content.
static std::string resolved_target(const std::string& target) {
  struct stat st;
  char real[PATH_MAX];
  if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && realpath(target.c_str(), real))
    return real;
  return target;
}

static mode_t new_file_mode(const std::string& target) {
  struct stat st;
  if (stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The buffered stream over the descriptor.
static int open_stream(AtomicFile& out) {
  cookie_io_functions_t io = {nullptr, cookie_write, cookie_seek, cookie_close};
  out.file = fopencookie(&out, "w", io);
  if (out.file) return 1;
  int code = errno;
  atomic_discard(out);
  return fail(out, code);
}

// A device or FIFO target: opened as it is, no temporary.
static int open_direct(AtomicFile& out) {
  out.fd = open(out.target.c_str(), O_WRONLY | O_CLOEXEC);
  return out.fd >= 0 ? 1 : fail(out, errno);
}

int atomic_open(AtomicFile& out, const std::string& target) {
  out.target = resolved_target(target);
  out.error_code = 0;
  out.error.clear();
  out.temp.clear();
  struct stat st;
  bool exists = stat(out.target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return fail(out, EISDIR);
  // A read-only file is kept, as a direct write would fail on it: the rename would not.
  if (exists && S_ISREG(st.st_mode)) {
    if (!(st.st_mode & 0222)) return fail(out, EACCES);
    if (access(out.target.c_str(), W_OK) != 0) return fail(out, errno);
  }
  if (exists && !S_ISREG(st.st_mode)) return open_direct(out) && open_stream(out);

  size_t slash = out.target.rfind('/');
  std::string dir = slash == std::string::npos ? "" : out.target.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? out.target : out.target.substr(slash + 1);
  out.temp = dir + "." + name + ".XXXXXX";
  out.fd = mkostemp(out.temp.data(), O_CLOEXEC);
  if (out.fd < 0) {
    out.temp.clear();
    return fail(out, errno);
  }
  fchmod(out.fd, new_file_mode(out.target));
  return open_stream(out);
}

int atomic_write(AtomicFile& out, const void* data, size_t size) {
  if (!out.file) return fail(out, EBADF);
  if (fwrite(data, 1, size, out.file) == size) return 1;
  return fail(out, EIO);  // keeps the descriptor's own error when it reported one
}

int atomic_commit(AtomicFile& out) {
  if (!out.file) return fail(out, EBADF);
  if (fflush(out.file) != 0 || ferror(out.file)) fail(out, EIO);
  fclose(out.file);
  out.file = nullptr;
  bool direct = out.temp.empty();
  if (!out.error_code && !direct && fsync(out.fd) != 0) fail(out, errno);
  if (close(out.fd) != 0) fail(out, errno);
  out.fd = -1;
  if (direct) return !out.error_code;
  if (!out.error_code && rename(out.temp.c_str(), out.target.c_str()) != 0) fail(out, errno);
  if (out.error_code) {
    unlink(out.temp.c_str());
    out.temp.clear();
    return 0;
  }
  out.temp.clear();
  // The rename itself reaches the disk with the folder.
  size_t slash = out.target.rfind('/');
  std::string dir = slash == std::string::npos ? "." : out.target.substr(0, slash + 1);
  int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    fsync(dir_fd);
    close(dir_fd);
  }
  return 1;
}

void atomic_discard(AtomicFile& out) {
  if (out.file) fclose(out.file);
  out.file = nullptr;
  if (out.fd >= 0) close(out.fd);
  out.fd = -1;
  if (!out.temp.empty()) unlink(out.temp.c_str());
  out.temp.clear();
}

AtomicFile::~AtomicFile() { atomic_discard(*this); }

int write_file_atomic(const std::string& target, const void* data, size_t size, std::string& error) {
  AtomicFile out;
  int ok = atomic_open(out, target) && atomic_write(out, data, size) && atomic_commit(out);
  error = out.error;
  return ok;
}
