// The velmor executable run as a script runs it: arguments, a time limit, the exit status and
// everything it printed; and configurations made from the default INI with keys changed.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct VelmorRun {
  int status = -1;      // exit status; -1 when it ended by a signal or was stopped
  int signal = 0;       // the signal that ended it
  bool timed_out = false;
  std::string output;   // stdout and stderr together
};

// Runs build/velmor with `args` in `cwd` (empty: the current folder), stdin from /dev/null and
// without a display to open a window on;
// stopped with SIGKILL after `seconds`. With `send`, that signal is sent after `send_after`
// seconds (the run's output is buffered in a pipe, so it cannot tell when the run is ready).
inline VelmorRun run_velmor_process(const std::vector<std::string>& args, double seconds = 60,
                                    const std::string& cwd = "", int send = 0,
                                    double send_after = 0) {
  std::string exe = std::string(VELMOR_BINARY_DIR) + "/velmor";
  VelmorRun run;
  int link[2];
  if (pipe(link) != 0) return run;
  pid_t pid = fork();
  if (pid == 0) {
    close(link[0]);
    dup2(link[1], 1);
    dup2(link[1], 2);
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) unsetenv(name);
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  close(link[1]);
  auto started = std::chrono::steady_clock::now();
  auto deadline = started + std::chrono::duration<double>(seconds);
  for (;;) {
    if (send && std::chrono::steady_clock::now() - started >= std::chrono::duration<double>(send_after)) {
      kill(pid, send);
      send = 0;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (send) left = std::min(left, std::chrono::milliseconds(50));
    if (left.count() <= 0) {
      run.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd p{link[0], POLLIN, 0};
    if (poll(&p, 1, int(std::max<long long>(left.count(), 0))) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(link[0], buffer, sizeof buffer);
    if (n <= 0) break;
    run.output.append(buffer, size_t(n));
  }
  close(link[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

// The shipped default INI with `changes` ({section, key, value}) made: an
// existing key is replaced, a missing one added at the top of its section (made if absent).
struct IniChange {
  std::string section, key, value;
};
inline std::string default_ini_with(const std::vector<IniChange>& changes) {
  std::ifstream in(std::string(VELMOR_SOURCE_DIR) + "/data/velmor.ini");  // as shipped
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  for (const IniChange& c : changes) {
    std::string header = "[" + c.section + "]";
    size_t at = lines.size();
    for (size_t i = 0; i < lines.size(); i++)
      if (lines[i] == header) at = i;
    if (at == lines.size()) {
      lines.push_back(header);
      lines.push_back(c.key + "=" + c.value);
      continue;
    }
    bool replaced = false;
    for (size_t i = at + 1; i < lines.size() && !(lines[i].size() && lines[i][0] == '['); i++) {
      if (lines[i].rfind(c.key + "=", 0) == 0) {
        lines[i] = c.key + "=" + c.value;
        replaced = true;
        break;
      }
    }
    if (!replaced) lines.insert(lines.begin() + long(at) + 1, c.key + "=" + c.value);
  }
  std::ostringstream out;
  for (const std::string& line : lines) out << line << "\n";
  return out.str();
}
