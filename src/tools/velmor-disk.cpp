// velmor-disk: lists, converts and fills TR-DOS disk images with the emulator's own
// readers and writers. Exit status 0 on success, 1 with a message on stderr on failure
// (2 for a malformed command line); an output file is replaced only when complete.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/atomic_file.h"
#include "media/disk_image.h"
#include "media/disk_trdos.h"
#include "tool_options.h"

namespace {

// Reads a disk image into an in-memory FloppyDrive, then prints its catalogue or writes the drive
// out as an image. The list command stops after load_image, convert hands the loaded drive
// straight to save_image, and add puts files into it between the two. The drive carries all the
// data between these steps. Output is written once, at the very end, so a failure while loading or
// adding leaves the file on disk as it was.
const char usage[] =
    "Usage: velmor-disk list IMAGE\n"
    "  or:  velmor-disk convert IN OUT\n"
    "  or:  velmor-disk add IMAGE [--name N --type C --start S] FILE...\n"
    "Formats by extension: read trd scl fdi td0 udi isd pro and Hobeta ($x);\n"
    "written trd scl fdi td0 udi isd pro. add takes Hobeta files, or a raw file after\n"
    "--name (up to 8 characters), --type (one character) and --start (0-65535);\n"
    "a missing IMAGE is created as an empty TR-DOS disk.\n";

// Returns the exit status 1, so a command can report and leave in one statement.
int fail(const std::string& message) {
  fprintf(stderr, "velmor-disk: %s\n", message.c_str());
  return 1;
}

// The bytes of a file of at most 2 MiB.
int read_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot open " + path + ": " + strerror(errno);
    return 0;
  }
  bytes.resize(LOAD_BUFFER_SIZE);
  size_t n = fread(bytes.data(), 1, bytes.size(), f);
  // A short count from fread means either end of file or an error; the stream must be asked before
  // it is closed.
  bool bad = ferror(f);
  fclose(f);
  if (bad) {
    error = "cannot read " + path;
    return 0;
  }
  // A full buffer cannot be told from a longer file that was cut off, so a file of exactly the
  // buffer's size is refused too.
  if (n == bytes.size()) {
    error = path + " is 2 MiB or larger";
    return 0;
  }
  bytes.resize(n);
  return 1;
}

// The image format of a file: its signature, else its extension.
FileType image_type(const std::vector<uint8_t>& bytes, const std::string& path) {
  FileType t = file_type_of(bytes.data(), bytes.size(), path.c_str());
  // The range test relies on the order of FileType: results outside FT_HOBETA to FT_PRO count as
  // no disk image, and the name decides.
  if (t >= FT_HOBETA && t <= FT_PRO) return t;
  return disk_format_of_name(path);
}

// Returns 1 on success and 0 on failure, the reverse of save_image, whose result is an exit
// status.
int load_image(FloppyDrive& d, const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!read_file(path, bytes, error)) return fail(error), 0;
  FileType type = image_type(bytes, path);
  if (type == FT_UNKNOWN) return fail(path + ": not a disk image this tool reads"), 0;
  if (!read_disk_image(d, type, bytes.data(), bytes.size(), error)) return fail(path + ": " + error), 0;
  // A successful read may still leave text in `error`; it is shown as a warning and the image is
  // used.
  if (!error.empty()) fprintf(stderr, "velmor-disk: warning: %s: %s\n", path.c_str(), error.c_str());
  return 1;
}

int save_image(FloppyDrive& d, const std::string& path) {
  FileType type = disk_format_of_name(path);
  if (!disk_format_writable(type)) return fail(path + ": the extension names no format that is written");
  std::vector<uint8_t> bytes;
  std::string error;
  if (!write_disk_image(d, type, bytes, error)) return fail(path + ": " + error);
  if (!write_file_atomic(path, bytes.data(), bytes.size(), error)) return fail("cannot write " + path + ": " + error);
  return 0;
}

std::string printable(const uint8_t* p, size_t n) {
  std::string s;
  // Names and labels come raw from the disk, so bytes outside printable ASCII become '?' and
  // cannot disturb the terminal.
  for (size_t k = 0; k < n; k++) s += p[k] >= 0x20 && p[k] < 0x7F ? char(p[k]) : '?';
  return s;
}

int list(const std::string& path) {
  auto d = std::make_unique<FloppyDrive>();
  if (!load_image(*d, path)) return 1;
  std::vector<TrdosEntry> files;
  uint8_t sys[TRDOS_SECTOR];
  if (!trdos_catalogue(*d, files) || !trdos_read_sector(*d, 8, sys)) return fail(path + ": no TR-DOS catalogue");
  printf("%-8s %-4s %5s %6s %7s %5s %6s\n", "Name", "Type", "Start", "Length", "Sectors", "Track", "Sector");
  for (const TrdosEntry& e : files) {
    const uint8_t* b = e.bytes;
    // A first name byte of 1 marks an erased entry, which stays listed with its other fields.
    std::string name = b[0] == 1 ? "(erased)" : printable(b, 8);
    printf("%-8s %-4s %5u %6u %7u %5u %6u\n", name.c_str(), printable(b + 8, 1).c_str(), e.start(), e.length(),
           e.sectors(), b[15], b[14]);
  }
  // The free count is stored low byte first: 0x10, 0x09 gives 0x0910 = 2320.
  printf("%u free sectors, label \"%s\"\n", unsigned(sys[SYS_FREE] | sys[SYS_FREE + 1] << 8),
         printable(sys + SYS_LABEL, 8).c_str());
  return 0;
}

int convert(const std::string& in, const std::string& out) {
  auto d = std::make_unique<FloppyDrive>();
  if (!load_image(*d, in)) return 1;
  return save_image(*d, out);
}

// A number in 0-65535 (decimal, or hexadecimal after "0x").
bool parse_start(const char* text, unsigned& value) {
  char* end;
  errno = 0;
  unsigned long v = strtoul(text, &end, 0);
  // Refuses overflow, text without digits, trailing characters ("12x") and values over 65535.
  // errno is cleared beforehand because strtoul sets it only on failure.
  if (errno || end == text || *end || v > 0xFFFF) return false;
  value = unsigned(v);
  return true;
}

int add(const std::string& image, int argc, char** argv) {
  auto d = std::make_unique<FloppyDrive>();
  std::error_code ec;
  if (std::filesystem::exists(image, ec)) {
    if (!load_image(*d, image)) return 1;
  } else {
    new_trdos_disk(*d);
  }
  std::string name, type;
  bool have_start = false;
  unsigned start = 0;
  int added = 0;
  for (int i = 0; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "--name" || arg == "--type" || arg == "--start") {
      if (i + 1 >= argc) return fprintf(stderr, "%s", usage), 2;
      const char* value = argv[++i];
      if (arg == "--name") name = value;
      else if (arg == "--type") type = value;
      else if (!(have_start = parse_start(value, start))) return fail(std::string("bad start address ") + value);
      continue;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!read_file(arg, bytes, error)) return fail(error);
    // A single option is enough to make the next file raw; the check below then demands all three.
    bool raw = !name.empty() || !type.empty() || have_start;
    if (!raw) {
      if (image_type(bytes, arg) != FT_HOBETA) return fail(arg + ": not a Hobeta file (give --name, --type and --start for a raw file)");
      if (!read_hobeta(*d, bytes.data(), bytes.size(), error)) return fail(arg + ": " + error);
    } else {
      if (name.empty() || name.size() > 8 || type.size() != 1 || !have_start)
        return fail(arg + ": a raw file needs --name (1-8 characters), --type (one character) and --start");
      // The entry keeps the sector count in one byte, hence at most 255 sectors.
      if (bytes.size() > 255 * TRDOS_SECTOR) return fail(arg + ": larger than a TR-DOS file can be (65280 bytes)");
      // Layout: name in bytes 0-7 padded with spaces, type in 8, start in 9-10 and length in
      // 11-12, both low byte first, sector count in 13. Start 32768 is stored as 0x00, 0x80.
      uint8_t entry[14];
      std::memset(entry, ' ', 8);
      std::memcpy(entry, name.data(), name.size());
      entry[8] = uint8_t(type[0]);
      entry[9] = uint8_t(start), entry[10] = uint8_t(start >> 8);
      entry[11] = uint8_t(bytes.size()), entry[12] = uint8_t(bytes.size() >> 8);
      // Rounds up to whole sectors, and the data is zero-padded to match: 300 bytes take (300 +
      // 255) / 256 = 2 sectors, so 512 bytes are passed on.
      entry[13] = uint8_t((bytes.size() + TRDOS_SECTOR - 1) / TRDOS_SECTOR);
      bytes.resize(size_t(entry[13]) * TRDOS_SECTOR, 0);
      if (!add_trdos_file(*d, entry, bytes.data(), error)) return fail(arg + ": " + error);
    }
    added++;
    // The options describe one file only; without this reset a following Hobeta file would be
    // taken as raw.
    name.clear(), type.clear(), have_start = false;
  }
  // Options without any file count as a malformed command line, and no image is written.
  if (!added) return fprintf(stderr, "%s", usage), 2;
  return save_image(*d, image);
}

}  // namespace

int main(int argc, char** argv) {
  if (tool_standard_option(argc, argv, "velmor-disk", usage)) return 0;
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "list" && argc == 3) return list(argv[2]);
  if (command == "convert" && argc == 4) return convert(argv[2], argv[3]);
  // Skips the program name, the command and the image, so `add` sees only options and files.
  if (command == "add" && argc >= 4) return add(argv[2], argc - 3, argv + 3);
  fprintf(stderr, "%s", usage);
  return 2;
}
