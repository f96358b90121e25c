// The options every command-line tool answers as velmor does.
#pragma once
#include <cstdio>
#include <cstring>

// "--help" or "-h" as the only argument prints `usage` and the two common options on stdout,
// "--version" the tool's name and version (the line help2man reads). True when it was one of
// them: the tool then exits with status 0.
inline bool tool_standard_option(int argc, char** argv, const char* name, const char* usage) {
  if (argc != 2) return false;
  if (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h")) {
    printf("%s  -h, --help   this text\n  --version    the version of %s\n", usage, name);
    return true;
  }
  if (!strcmp(argv[1], "--version")) {
    printf("%s %s\n", name, VELMOR_VERSION);
    return true;
  }
  return false;
}
