// Helpers for tests that check against programs nobody here wrote (Debian peer tools) and
// that assemble Z80 programs with pasmo: finding and running tools, scratch directories.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "test_util.h"

// The full path of a program on PATH or in the system folders, or "" when not installed.
inline std::string find_tool(const std::string& name) {
  std::string path = getenv("PATH") ? getenv("PATH") : "";
  path += ":/usr/sbin:/sbin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= path.size()) {
    size_t colon = path.find(':', start);
    std::string dir = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    std::string file = dir + "/" + name;
    if (!dir.empty() && access(file.c_str(), X_OK) == 0) return file;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return "";
}

#define REQUIRE_TOOL(var, name)                                                       \
  std::string var = find_tool(name);                                                  \
  if (var.empty()) GTEST_SKIP() << name << " is not installed (scripts/setup.sh installs it)"

// Runs a program with its arguments (no shell), feeding `input` to its standard input;
// its standard output and error together go to `output`. Returns the exit status, -1 when
// it could not run.
inline int run_tool(const std::vector<std::string>& args, std::string* output = nullptr,
                    const std::string& input = "") {
  int in[2], out[2];
  if (pipe(in) != 0) return -1;
  if (pipe(out) != 0) {
    close(in[0]), close(in[1]);
    return -1;
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(in[0]), close(in[1]), close(out[0]), close(out[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  // Input first (small texts), then everything the program prints until it ends.
  if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {}
  close(in[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  close(out[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) < 0) return -1;
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A directory of its own for one test, removed with everything in it at the end.
struct ScratchDir {
  std::string path;
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmor-test-XXXXXX").string();
    if (mkdtemp(pattern.data())) path = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Assembles Z80 source with pasmo into raw bytes (its --bin output); empty with the
// assembler's messages in `messages` when it fails.
inline std::vector<uint8_t> assemble(const std::string& pasmo, const std::string& source,
                                     std::string& messages) {
  ScratchDir dir;
  {
    std::ofstream f(dir / "prog.asm");
    f << source;
  }
  if (run_tool({pasmo, "--bin", dir / "prog.asm", dir / "prog.bin"}, &messages) != 0) return {};
  return read_bytes(dir / "prog.bin");
}
