// The file front end: every way of bringing a file in ends in load_file, which unpacks
// archives, detects the type from size, extension and signature, and hands the bytes to
// the snapshot or tape loaders.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum FileType : unsigned {
  FT_CANNOT_OPEN = 0, FT_UNKNOWN = 1, FT_TOO_LARGE = 2, FT_SP = 3, FT_Z80 = 4, FT_SNA48 = 5,
  FT_SNA128 = 6, FT_TAP = 7, FT_TZX = 8, FT_CSW = 9, FT_HOBETA = 10, FT_SCL = 11, FT_TRD = 12,
  FT_FDI = 13, FT_TD0 = 14, FT_UDI = 15, FT_ISD = 16, FT_PRO = 17, FT_SZX = 18,
};

constexpr size_t LOAD_BUFFER_SIZE = 2u << 20;

// The file read whole before its type is decided.
extern uint8_t load_buffer[LOAD_BUFFER_SIZE];
extern size_t load_size;

// Drive for the next disk image: 0-3, or -1 for the automatic choice.
extern int current_drive;

// The type of `size` bytes of a file named `path` (only its extension is looked at).
FileType file_type_of(const uint8_t* data, size_t size, const char* path);
// Reads up to 2 MiB of the file into the load buffer and returns its type.
FileType detect_type(const char* path);
// The error code of detect_type()'s FT_CANNOT_OPEN (an errno value or NOT_REGULAR_FILE).
extern int detect_error;
// Unpacks, detects and loads; 1 on success, 0 on failure (reported by the caller).
int load_file(const char* path);
// The path of the file load_file() loaded last, and how many it loaded so far.
extern std::string last_loaded_file;
extern unsigned files_loaded;
// Why the last load_file() failed: "not found", "not a Z80 snapshot", ...
extern std::string load_error;

// Command-line files: each made absolute and loaded into DefaultDrive; failures print
// "error loading <...>", then one question asks whether to go on (asked too when `failed`:
// a ROM file or a key definition of the configuration failed). 0 means leave. An
// `unattended` run (no one to answer) leaves when a named file fails, without asking.
int load_command_line_files(const std::vector<std::string>& files, bool failed = false,
                            bool unattended = false);
// A disk image for drive 0-3 (the [AUTOLOAD] disks).
int load_file_into_drive(int drive, const char* path);
// A file dropped on the window; a failure is shown on the status line.
void load_dropped_file(const char* path);

// Writes the running machine to `path` as SNA, Z80 or SZX by its extension, through a
// temporary file (the old file stays on failure). 0 and a message on failure.
int save_snapshot(const std::string& path, std::string& error);

// Saves a snapshot under `path` in the format of `ext` (".sna", ".z80" or ".szx", appended
// when the name has another or no extension); asks before overwriting. 1 when written.
int save_snapshot_file(const char* path, const char* ext = ".sna");

// Splits an [ARC] command text into program arguments, the archive path standing in for
// every "%s" inside an argument (never re-split, never seen by a shell).
std::vector<std::string> unpacker_arguments(const std::string& command, const std::string& archive);
