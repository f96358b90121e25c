// Compression of VTX register streams by the external "lha" archiver.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/byte_order.h"
#include "host/process.h"
#include "sound/recorder.h"

namespace {

// The archiver is a Java program on Linux; a busy machine needs more than a few seconds.
constexpr int ARCHIVER_TIMEOUT_MS = 30000;

// Finds the compressed data of the archive's first member (header levels 0, 1, 2).
int member_data(const std::vector<uint8_t>& a, std::vector<uint8_t>& out, std::string& message) {
  if (a.size() < 24) {
    message = "VTX: the archive is too short";
    return 0;
  }
  unsigned level = a[20];
  uint32_t packed = rd32(&a[7]);
  size_t offset;
  if (level == 2) {
    offset = rd16(&a[0]);
  } else if (level <= 1) {
    offset = size_t(a[0]) + 2;
    if (level == 1) {
      // Extended headers sit between the base header and the data and count as data.
      size_t next = rd16(&a[offset - 2]);
      while (next) {
        if (offset + next > a.size() || next > packed || next < 2) {
          message = "VTX: broken archive header";
          return 0;
        }
        offset += next;
        packed -= uint32_t(next);
        next = rd16(&a[offset - 2]);
      }
    }
  } else {
    message = "VTX: unknown archive header level";
    return 0;
  }
  if (std::memcmp(&a[2], "-lh5-", 5) != 0) {
    message = "VTX: the archiver stored the data without lh5 compression";
    return 0;
  }
  if (offset > a.size() || packed > a.size() - offset) {
    message = "VTX: the archive is truncated";
    return 0;
  }
  out.assign(a.begin() + long(offset), a.begin() + long(offset + packed));
  return 1;
}

// Runs `lha a vtx.lzh vtx.tmp` in `dir`; 1 when it exited with status 0.
int run_archiver(const std::string& dir, std::string& message) {
  ProgramRun run = run_program({"lha", "a", "vtx.lzh", "vtx.tmp"}, dir, ARCHIVER_TIMEOUT_MS, true);
  if (run.start_error == ENOENT) message = "lha not found in PATH";
  else if (run.start_error) message = std::string("VTX: cannot start the archiver: ") + std::strerror(run.start_error);
  else if (run.timed_out) message = "VTX: the archiver did not finish in time";
  else if (run.exit_code != 0) message = "VTX: the archiver failed";
  return run.exit_code == 0;
}

}  // namespace

int lha_compress(const std::vector<uint8_t>& data, std::vector<uint8_t>& packed,
                 std::string& message) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmor-vtx-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  if (!mkdtemp(name.data())) {
    message = std::string("VTX: cannot create a temporary directory: ") + std::strerror(errno);
    return 0;
  }
  std::string dir = name.data();
  std::string input = dir + "/vtx.tmp", archive = dir + "/vtx.lzh";
  int ok = 0;
  {
    std::ofstream f(input, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (!f) message = "VTX: cannot write vtx.tmp";
    else ok = 1;
  }
  if (ok) ok = run_archiver(dir, message);
  std::remove(input.c_str());
  if (ok) {
    std::ifstream f(archive, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ok = member_data(bytes, packed, message);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return ok;
}
