// Running programs from outside the project (peer tools, our own executables) as black
// boxes: an argument vector, the output captured, no shell.
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

// Whether `name` is an executable in PATH.
inline bool have_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

#define REQUIRE_PROGRAM(name) \
  if (!have_program(name)) GTEST_SKIP() << name << " is not installed (scripts/setup.sh installs it)"

// Runs argv[0] (searched in PATH unless it holds a '/') with `input` on its standard input;
// its standard output goes to `output` when given, its errors to `errors` when given.
// Returns the exit status, or -1 when it did not exit normally.
inline int run_captured(const std::vector<std::string>& argv, std::string* output = nullptr,
                       const std::string& input = "", std::string* errors = nullptr) {
  char in_name[] = "/tmp/velmor-in-XXXXXX", out_name[] = "/tmp/velmor-out-XXXXXX",
       err_name[] = "/tmp/velmor-err-XXXXXX";
  int in_fd = mkstemp(in_name), out_fd = mkstemp(out_name), err_fd = mkstemp(err_name);
  if (in_fd < 0 || out_fd < 0 || err_fd < 0) return -1;
  if (write(in_fd, input.data(), input.size()) != ssize_t(input.size())) return -1;
  lseek(in_fd, 0, SEEK_SET);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  auto slurp = [](const char* name) {
    std::ifstream f(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  };
  if (output) *output = slurp(out_name);
  if (errors) *errors = slurp(err_name);
  close(in_fd);
  close(out_fd);
  close(err_fd);
  unlink(in_name);
  unlink(out_name);
  unlink(err_name);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One of our own executables in the build folder.
inline std::string built_program(const char* name) { return std::string(VELMOR_BINARY_DIR) + "/" + name; }

// A scratch folder for one test, removed with the record.
struct ScratchDir {
  std::filesystem::path path;
  ScratchDir() {
    char name[] = "/tmp/velmor-test-XXXXXX";
    path = mkdtemp(name) ? name : "";
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string file(const std::string& name) const { return (path / name).string(); }
};

// A program pasmo assembled: its bytes from its lowest address to its highest (gaps as
// zeros) and its symbols.
struct PasmoProgram {
  std::vector<uint8_t> bytes;
  std::map<std::string, uint32_t> symbols;
  std::string error;  // pasmo's messages when it failed (bytes empty)
};

inline PasmoProgram pasmo_program(const std::string& source) {
  ScratchDir dir;
  {
    std::ofstream f(dir.file("p.asm"));
    f << source;
  }
  PasmoProgram program;
  std::string messages;
  if (run_captured({"pasmo", "--bin", dir.file("p.asm"), dir.file("p.bin"), dir.file("p.sym")}, &messages,
                   "", &messages) != 0) {
    program.error = messages;
    return program;
  }
  std::ifstream f(dir.file("p.bin"), std::ios::binary);
  program.bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  std::ifstream symbols(dir.file("p.sym"));
  std::string name, equ, value;
  while (symbols >> name >> equ >> value) program.symbols[name] = uint32_t(std::stoul(value, nullptr, 16));
  return program;
}

inline std::vector<uint8_t> pasmo_assemble(const std::string& source, std::string* error = nullptr) {
  PasmoProgram program = pasmo_program(source);
  if (error) *error = program.error;
  return program.bytes;
}
