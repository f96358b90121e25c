// Archives: the [ARC] unpackers run as child processes into a private temporary directory.
#pragma once
#include <string>
#include <vector>

// Archives inside archives are followed this deep.
constexpr int ARCHIVE_MAX_DEPTH = 4;

// When `path` has the extension of an [ARC] entry, unpacks it and loads the file it holds
// (the user picks one of several). True when a file was loaded; false sends the caller
// on with the archive file itself.
bool load_from_archive(const char* path, int depth);
// load_file with the archive nesting depth.
int load_file_nested(const char* path, int depth);

// How long an unpacker may run before it is stopped and the archive counts as not loaded.
extern int unpacker_time_limit_ms;
// Regular files below `dir` (relative paths, sorted) that match none of `skip`.
std::vector<std::string> unpacked_files(const std::string& dir, const std::vector<std::string>& skip);
