// Peer tools the tests run as black boxes (pasmo, mkfs.fat, mtools, fsck.fat, ffmpeg,
// z80dasm) and our own executables, a private temporary folder, and the fixtures the tools
// build.
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

// Runs a program (argv[0] found in PATH unless it holds a '/') with `input` on its standard
// input; its output goes to `output` and its errors to `errors` when given (after the
// output when both are the same string). Returns the exit code, -1 when it did not exit
// normally.
inline int run_captured(const std::vector<std::string>& argv, std::string* output = nullptr,
                        const std::string& input = "", std::string* errors = nullptr) {
  TempDir dir;
  std::ofstream(dir.file("in"), std::ios::binary) << input;
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(dir.file("in").c_str(), O_RDONLY);
    int out = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  auto slurp = [&](const char* name) {
    std::ifstream f(dir.file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  };
  if (output) *output = slurp("out");
  if (errors) *errors = errors == output ? *errors + slurp("err") : slurp("err");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One of our own executables in the build folder.
inline std::string built_program(const char* name) { return std::string(VELMOR_BINARY_DIR) + "/" + name; }

// A program pasmo assembled: its bytes from its first ORG to its highest address (gaps as
// zeros) and its symbols; empty bytes and pasmo's messages in `error` when it failed.
struct PasmoProgram {
  std::vector<uint8_t> bytes;
  std::map<std::string, uint32_t> symbols;
  std::string error;
};

inline PasmoProgram pasmo_program(const std::string& source) {
  TempDir dir;
  std::ofstream(dir.file("p.asm")) << source;
  PasmoProgram program;
  if (run_captured({"pasmo", "--bin", dir.file("p.asm"), dir.file("p.bin"), dir.file("p.sym")},
                   &program.error, "", &program.error) != 0)
    return program;
  program.error.clear();
  program.bytes = read_bytes(dir.file("p.bin"));
  std::ifstream symbols(dir.file("p.sym"));
  std::string name, equ, value;  // "name EQU 08000H"
  while (symbols >> name >> equ >> value) program.symbols[name] = uint32_t(std::stoul(value, nullptr, 16));
  return program;
}
