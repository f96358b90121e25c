// Peer tools the tests run as black boxes (pasmo, mkfs.fat, mtools, fsck.fat, ffmpeg, hdparm), a
// private temporary folder, and the fixtures the tools build.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/process.h"
#include "test_util.h"

// The tool's path: PATH first, then the system folders that hold mkfs.fat and fsck.fat;
// empty when it is not installed.
inline std::string tool_path(const std::string& name) {
  const char* env = std::getenv("PATH");
  std::string dirs = std::string(env ? env : "") + ":/usr/sbin:/sbin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

#define REQUIRE_TOOL(name) \
  if (tool_path(name).empty()) GTEST_SKIP() << name << " is not installed (scripts/setup.sh installs it)"

// Runs a tool by name in `dir`; its exit code, -1 when it could not run.
inline int run_tool(std::vector<std::string> args, const std::string& dir = ".") {
  std::string path = tool_path(args[0]);
  if (path.empty()) return -1;
  args[0] = path;
  return run_program(args, dir, 300000).exit_code;
}

// Runs a tool by name with `input` on its standard input; what it prints (output and error)
// goes to `output`. Its exit code, -1 when it could not run.
inline int run_tool_io(std::vector<std::string> args, const std::string& input, std::string& output) {
  args[0] = tool_path(args[0]);
  int in[2], out[2];
  if (args[0].empty() || pipe(in) != 0) return -1;
  if (pipe(out) != 0) {
    close(in[0]), close(in[1]);
    return -1;
  }
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(in[0]), close(in[1]), close(out[0]), close(out[1]);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  // The inputs are small: written whole before the output is read.
  if (pid > 0 && !input.empty() && write(in[1], input.data(), input.size()) < 0) {}
  close(in[1]);
  output.clear();
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) output.append(buf, size_t(n));
  close(out[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A folder of its own for one test, removed with everything in it.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    static std::atomic<int> counter{0};
    path = std::filesystem::temp_directory_path() /
           ("velmor-tool-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string file(const std::string& name) const { return (path / name).string(); }
};

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Assembles a pasmo source into its binary (from its first ORG); empty on an error, with
// pasmo's message on the test output.
inline std::vector<uint8_t> assemble(const std::string& source) {
  TempDir dir;
  std::ofstream(dir.file("program.asm")) << source;
  if (run_tool({"pasmo", "--bin", "program.asm", "program.bin"}, dir.path.string()) != 0) return {};
  return read_bytes(dir.file("program.bin"));
}
