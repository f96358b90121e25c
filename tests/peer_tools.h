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
inline int run_program(const std::vector<std::string>& argv, std::string* output = nullptr,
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

// Assembles Z80 source (pasmo syntax) into the bytes from its lowest address to its
// highest, gaps as zeros; empty with pasmo's messages in `error` when it fails.
inline std::vector<uint8_t> pasmo_assemble(const std::string& source, std::string* error = nullptr) {
  ScratchDir dir;
  {
    std::ofstream f(dir.file("p.asm"));
    f << source;
  }
  std::string messages;
  int status = run_program({"pasmo", "--bin", dir.file("p.asm"), dir.file("p.bin")}, &messages, "", &messages);
  if (status != 0) {
    if (error) *error = messages;
    return {};
  }
  std::ifstream f(dir.file("p.bin"), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
