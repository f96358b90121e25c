// External programs (archive unpackers, the VTX archiver): fork and execvp with an argument
// vector, never a shell, and a time limit.
#pragma once
#include <string>
#include <vector>

struct ProgramRun {
  int exit_code = -1;      // the program's exit status; -1 when it did not exit by itself
  int start_error = 0;     // errno of a failed start (ENOENT: no such program); 0 when it ran
  bool timed_out = false;  // it ran past the time limit and was killed
};

// Runs `args` (args[0] looked up in PATH) in `dir` with stdin from /dev/null, and stdout too
// when `quiet`. After `timeout_ms` the program and what it started are killed.
ProgramRun run_program(const std::vector<std::string>& args, const std::string& dir,
                       int timeout_ms, bool quiet = false);
