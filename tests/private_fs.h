// Runs a check in a child process that sees a small tmpfs of its own (a private mount
// namespace, with a user namespace when not root): a full disk or a read-only folder made by
// the test itself. The check returns "" when it passed, else what went wrong.
#pragma once
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

struct PrivateFsResult {
  bool available = false;  // false: namespaces or tmpfs not permitted here (skip)
  std::string failure;     // the check's text; empty when it passed
};

// Writes a file of `size` bytes of `fill`; 1 when it was written whole.
inline int write_filler(const std::string& path, size_t size, char fill = 'x') {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::string block(4096, fill);
  size_t done = 0;
  while (done < size) {
    size_t n = std::min(block.size(), size - done);
    if (fwrite(block.data(), 1, n, f) != n) break;
    done += n;
  }
  return (fclose(f) == 0) & (done == size);
}

// `setup` runs with the tmpfs writable (old files, filler); `read_only` then remounts it
// read-only before `check` runs.
inline PrivateFsResult run_on_private_tmpfs(
    size_t bytes, bool read_only, const std::function<void(const std::string&)>& setup,
    const std::function<std::string(const std::string&)>& check) {
  PrivateFsResult result;
  std::string dir = std::filesystem::temp_directory_path() / ("velmor-fs-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  int link[2];
  if (pipe(link) != 0) return result;
  pid_t child = fork();
  if (child == 0) {
    close(link[0]);
    auto send = [&](const std::string& text, int status) {
      if (!text.empty() && write(link[1], text.data(), text.size()) < 0) status = 2;
      _exit(status);
    };
    if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) send("", 77);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) send("", 77);
    std::string size = "size=" + std::to_string(bytes);
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, size.c_str()) != 0) send("", 77);
    setup(dir);
    if (read_only &&
        mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      send("", 77);
    std::string failure = check(dir);
    send(failure, failure.empty() ? 0 : 1);
  }
  close(link[1]);
  char buffer[512];
  ssize_t n;
  while ((n = read(link[0], buffer, sizeof buffer)) > 0) result.failure.append(buffer, size_t(n));
  close(link[0]);
  int status = 0;
  waitpid(child, &status, 0);
  std::filesystem::remove_all(dir);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return result;
  result.available = true;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (result.failure.empty()) result.failure = "the check ended with status " + std::to_string(status);
  }
  return result;
}
