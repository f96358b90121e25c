/*
 * Runs a program in a given directory and waits for it up to a time limit. The result tells apart
 * a failed start, a timeout and an exit code.
 */
#include "host/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

ProgramRun run_program(const std::vector<std::string>& args, const std::string& dir,
                       int timeout_ms, bool quiet) {
  ProgramRun run;
  if (args.empty()) {
    run.start_error = ENOENT;
    return run;
  }
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The child reports a failed start through this pipe; a successful exec closes it.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    run.start_error = errno;
    return run;
  }
  // Puts out the parent's buffered text before the child writes to the same stdout.
  fflush(stdout);
  pid_t pid = fork();
  if (pid < 0) {
    run.start_error = errno;
    close(report[0]);
    close(report[1]);
    return run;
  }
  if (pid == 0) {
    setpgid(0, 0);  // its own group, so that a timeout ends what it started too
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      dup2(null_fd, STDIN_FILENO);
      if (quiet) dup2(null_fd, STDOUT_FILENO);
    }
    // execvp returns only on failure, so a bad directory and a bad program both arrive at the
    // report below.
    if (chdir(dir.c_str()) == 0) execvp(argv[0], argv.data());
    int error = errno;
    if (write(report[1], &error, sizeof error) < 0) error = 0;
    _exit(127);
  }
  // While the parent held its own write end, the read below could never see end of file.
  close(report[1]);
  int error = 0;
  ssize_t n;
  while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  // Reading zero bytes means that exec closed the pipe and the program started.
  if (n == sizeof error) run.start_error = error;

  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return run;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      // Covers a child whose setpgid failed, leaving no group to signal.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      run.timed_out = true;
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A program ended by a signal leaves exit_code at its default.
  if (WIFEXITED(status) && !run.start_error) run.exit_code = WEXITSTATUS(status);
  return run;
}
