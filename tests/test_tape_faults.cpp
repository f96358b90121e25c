// Hostile and unusual tape images: repeats that would expand without bound, every TZX block
// with its edge values, and broken blocks that end the tape where they stand.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <functional>

#include "media/fileload.h"
#include "test_tape_util.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC defines this macro under the address sanitizer; Clang answers through __has_feature, which
// other compilers may lack, so it is used only where it is defined.
constexpr bool ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
constexpr bool ADDRESS_SANITIZER = __has_feature(address_sanitizer);
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif

// Runs `check` in a child whose address space may grow by at most `extra` bytes (not under
// the address sanitizer, whose shadow memory needs more); "" when it passed.
std::string with_memory_limit(size_t extra, const std::function<std::string()>& check) {
  // The work runs in a child because the lowered limit is meant for it alone and a failed
  // allocation may end the process; the pipe carries its message back.
  int link[2];
  if (pipe(link) != 0) return "no pipe";
  pid_t child = fork();
  if (child == 0) {
    close(link[0]);
    if (!ADDRESS_SANITIZER) {
      // The first number in statm is the size of the whole address space in pages. The limit is
      // set relative to it, since the forked child already starts with everything the test program
      // has mapped.
      std::ifstream statm("/proc/self/statm");
      size_t pages = 0;
      statm >> pages;
      rlimit limit{pages * size_t(getpagesize()) + extra, RLIM_INFINITY};
      limit.rlim_max = limit.rlim_cur;
      setrlimit(RLIMIT_AS, &limit);
    }
    std::string failure = check();
    if (!failure.empty() && write(link[1], failure.data(), failure.size()) < 0) _exit(2);
    // _exit leaves without running the exit handlers or flushing the stdio buffers that the child
    // copied from the test program.
    _exit(failure.empty() ? 0 : 1);
  }
  // The parent must close its own writing end, or read would never report the end of the data. The
  // pipe is read to its end before waitpid, so a message larger than the pipe holds cannot block
  // the child for good.
  close(link[1]);
  std::string failure;
  char buffer[256];
  ssize_t n;
  while ((n = read(link[0], buffer, sizeof buffer)) > 0) failure.append(buffer, size_t(n));
  close(link[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // A child that dies without a message, for example when an allocation beyond the limit throws
  // and is not caught, would otherwise look like a pass.
  if (failure.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
    failure = "the load ended the process (status " + std::to_string(status) + ")";
  return failure;
}

Bytes standard_block(const Bytes& data, unsigned pause = 1000) {
  Bytes b{0x10};
  put16(b, pause), put16(b, unsigned(data.size())), append(b, data);
  return b;
}

Bytes loop_of(unsigned repeats, const Bytes& body) {
  Bytes b{0x24};
  put16(b, repeats), append(b, body), b.push_back(0x25);
  return b;
}

Bytes tone(unsigned length, unsigned count) {
  Bytes b{0x12};
  put16(b, length), put16(b, count);
  return b;
}

class TapeFaults : public Tape {};

}  // namespace

TEST_F(TapeFaults, LoopsThatWouldExpandWithoutBoundEndTheTapeUnderAMemoryLimit) {
  Bytes good = rom_block(0xFF, Bytes{1, 2, 3});
  struct Case {
    const char* name;
    Bytes body;
    bool keeps_first_block;
  } cases[] = {
      // 29 bytes: 65535 repeats of three long tones, 12.9 G pulses
      {"bomb", loop_of(65535, [] { Bytes b; for (int i = 0; i < 3; i++) append(b, tone(2168, 65535)); return b; }()), false},
      {"4096 pulses 65535 times", loop_of(65535, tone(1000, 4096)), false},
      {"after a good block", [&] { Bytes b = standard_block(good); append(b, loop_of(65535, tone(900, 65535))); return b; }(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = tzx_header();
    append(file, c.body);
    std::string failure = with_memory_limit(512u << 20, [&]() -> std::string {
      testing::internal::CaptureStdout();
      int ok = load_tzx(file.data(), file.size());
      std::string out = testing::internal::GetCapturedStdout();
      if (ok) return "the load succeeded";
      if (out.find("repeats its loop past what a tape holds") == std::string::npos) return "message: " + out;
      std::vector<Bytes> blocks = decode_blocks(pulses());
      if (c.keeps_first_block != (blocks.size() == 1 && blocks[0] == good)) return "the blocks before it";
      // The good block makes 3220 + 2 + 5 * 16 + 1 = 3303 pulses, well below 10000, while a single
      // pass of the 65535-pulse tone behind it would be far above.
      if (tape.stream.size() > 10000) return "the loop body stayed";
      return "";
    });
    EXPECT_EQ(failure, "");
  }
}

TEST_F(TapeFaults, TonesPastTheStreamLimitEndTheTapeAtTheirBlock) {
  Bytes file = tzx_header();
  // The division rounds down, so one block more than it gives is sure to cross the limit; the
  // second extra block shows that nothing after the crossing point is loaded.
  unsigned blocks = TAPE_MAX_STREAM / 65535 + 2;
  for (unsigned i = 0; i < blocks; i++) append(file, tone(1000 + i % 7, 65535));
  std::string failure = with_memory_limit(512u << 20, [&]() -> std::string {
    testing::internal::CaptureStdout();
    int ok = load_tzx(file.data(), file.size());
    std::string out = testing::internal::GetCapturedStdout();
    if (ok) return "the load succeeded";
    if (out.find("makes more pulses than a tape holds") == std::string::npos) return "message: " + out;
    // The block that crossed the limit is gone whole; the ones before it play.
    size_t kept = TAPE_MAX_STREAM / 65535 * 65535 + 1;
    return tape.stream.size() == kept ? "" : "pulses kept: " + std::to_string(tape.stream.size());
  });
  EXPECT_EQ(failure, "");
}

TEST_F(TapeFaults, SensibleLoopsStillExpand) {
  Bytes file = tzx_header();
  append(file, loop_of(1000, tone(1000, 1000)));
  ASSERT_EQ(load_tzx(file.data(), file.size()), 1);
  EXPECT_EQ(tape.stream.size(), 1000u * 1000 + 1);  // and the closing pulse
}

TEST_F(TapeFaults, CompressedCswThatInflatesPastTheLimitIsRefused) {
  // 80 MiB of one-sample pulses compress to about 80 KiB.
  Bytes packed;
  z_stream z{};
  ASSERT_EQ(deflateInit(&z, 9), Z_OK);
  Bytes chunk(1 << 20, 1), out(1 << 16);
  for (int i = 0; i < 80; i++) {
    z.next_in = chunk.data();
    z.avail_in = uInt(chunk.size());
    int flush = i == 79 ? Z_FINISH : Z_NO_FLUSH;
    // A full output buffer means that deflate may hold more, so it runs again until it leaves
    // room. Z_FINISH goes with the last chunk only, because no input may follow it.
    do {
      z.next_out = out.data();
      z.avail_out = uInt(out.size());
      deflate(&z, flush);
      packed.insert(packed.end(), out.data(), out.data() + (out.size() - z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  Bytes csw;
  append(csw, "Compressed Square Wave\x1A");
  // Each byte of value 1 is a run of one sample, so the pulse count in the header equals the
  // inflated size, 80 * 1048576 = 83886080.
  csw.push_back(2), csw.push_back(0), put32(csw, 44100), put32(csw, 80u << 20), csw.push_back(2);
  csw.push_back(1), csw.push_back(0);
  append(csw, Bytes(16, 0));
  append(csw, packed);
  // Makes sure the file itself stays small, so that the refusal has to come from the inflated
  // size.
  ASSERT_LT(csw.size(), 200000u);
  std::string failure = with_memory_limit(512u << 20, [&]() -> std::string {
    testing::internal::CaptureStdout();
    int ok = load_csw(csw.data(), csw.size());
    std::string text = testing::internal::GetCapturedStdout();
    if (ok) return "the load succeeded";
    if (text.find("CSW: the data inflates to more than 64 MiB") == std::string::npos) return "message: " + text;
    // Unlike a TZX, which keeps the blocks before the broken one, this refused CSW leaves no
    // pulses at all.
    return tape.stream.empty() ? "" : "pulses were loaded";
  });
  EXPECT_EQ(failure, "");
}

// Every block type, each with the values at its edges, between two standard blocks: the
// tape loads whole, and alone in a file (shorter than any other format) it is still a tape.
TEST_F(TapeFaults, EveryTzxBlockLoadsWithItsEdgeValues) {
  auto block = [](std::initializer_list<unsigned> bytes) { return Bytes(bytes.begin(), bytes.end()); };
  struct Case {
    const char* name;
    // Inner counts and lengths may claim more than the block holds while its outer length is
    // right: one select case has 5 bytes, a count of 9 and a single entry. The jump back by
    // 0xFFFF, -1 as a signed number, would never end if the loader followed it.
    Bytes bytes;
  } cases[] = {
      {"standard, no data", block({0x10, 0xE8, 3, 0, 0})},
      {"turbo, no data", block({0x11, 0x78, 8, 0x9B, 2, 0xDF, 2, 0x57, 3, 0xAE, 6, 0x97, 0x0C, 8, 0xE8, 3, 0, 0, 0})},
      {"turbo, no pilot, no used bits", block({0x11, 0, 0, 0x9B, 2, 0xDF, 2, 0x57, 3, 0xAE, 6, 0, 0, 0, 0, 0, 1, 0, 0, 0xAA})},
      {"tone of no pulses", block({0x12, 0x78, 8, 0, 0})},
      {"tone of zero length", block({0x12, 0, 0, 3, 0})},
      {"empty pulse sequence", block({0x13, 0})},
      {"pure data, no data", block({0x14, 0x57, 3, 0xAE, 6, 8, 0, 0, 0, 0, 0})},
      {"pure data, no used bits", block({0x14, 0x57, 3, 0xAE, 6, 0, 0, 0, 1, 0, 0, 0xFF})},
      {"raw data, no samples", block({0x15, 79, 0, 0, 0, 8, 0, 0, 0})},
      {"raw data, one bit", block({0x15, 79, 0, 10, 0, 1, 1, 0, 0, 0x80})},
      {"pause", block({0x20, 0xFF, 0xFF})},
      {"group of no name", block({0x21, 0, 0x22})},
      {"jump forward", block({0x23, 1, 0})},
      {"jump back", block({0x23, 0xFF, 0xFF})},
      {"empty loop", block({0x24, 5, 0, 0x25})},
      {"loop of no repeats", block({0x24, 0, 0, 0x12, 0x78, 8, 3, 0, 0x25})},
      {"loop end alone", block({0x25})},
      {"call of nothing", block({0x26, 0, 0, 0x27})},
      {"select, empty body", block({0x28, 0, 0})},
      {"select, count beyond entries", block({0x28, 5, 0, 9, 1, 0, 1, 0x41})},
      {"stop if 48K, empty", block({0x2A, 0, 0, 0, 0})},
      {"empty text", block({0x30, 0})},
      {"empty message", block({0x31, 5, 0})},
      {"empty archive info", block({0x32, 0, 0})},
      {"archive info, count beyond entries", block({0x32, 3, 0, 7, 0xFF, 9})},
      {"no hardware", block({0x33, 0})},
      {"hardware past the tables", block({0x33, 2, 0xFF, 0xFF, 9, 0, 30, 0})},
      {"emulation info", block({0x34, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"custom info, empty", [] { Bytes b{0x35}; append(b, "some identifier "); put32(b, 0); return b; }()},
      {"POKEs, empty", [] { Bytes b{0x35}; append(b, "POKEs           "); put32(b, 0); return b; }()},
      {"snapshot, empty", block({0x40, 0, 0, 0, 0})},
      {"glue", [] { Bytes b{0x5A}; append(b, "XTape!"), b.push_back(0x1A), b.push_back(1), b.push_back(20); return b; }()},
      {"unknown, empty", block({0x4B, 0, 0, 0, 0})},
  };
  Bytes first = rom_block(0xFF, Bytes{1, 2, 3}), second = rom_block(0xFF, Bytes{4, 5});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = tzx_header();
    append(file, standard_block(first)), append(file, c.bytes), append(file, standard_block(second));
    ASSERT_EQ(load_tzx(file.data(), file.size()), 1);
    std::vector<Bytes> blocks = decode_blocks(pulses());
    // Some cases make pulses of their own that may decode as a further block, so only the first
    // and last block are fixed.
    ASSERT_GE(blocks.size(), 2u);
    EXPECT_EQ(blocks.front(), first);
    EXPECT_EQ(blocks.back(), second);

    Bytes alone = tzx_header();
    append(alone, c.bytes);
    // The shortest file here is the 10-byte header plus a lone 0x25, 11 bytes in all.
    EXPECT_EQ(file_type_of(alone.data(), alone.size(), "short.tzx"), FT_TZX);
    EXPECT_EQ(load_tzx(alone.data(), alone.size()), 1);
  }
}

TEST_F(TapeFaults, BrokenBlocksEndTheTapeThereAndSayWhere) {
  Bytes first = rom_block(0xFF, Bytes{1, 2, 3});
  struct Case {
    const char* name;
    bool tzx;
    Bytes tail;
    // Blocks count from 1 and offsets from the start of the file. The TAP block before the tail
    // takes 2 + 5 = 7 bytes; in the TZX the 10-byte header and a block of 5 + 5 bytes put the tail
    // at 20.
    const char* message;
  } cases[] = {
      {"cut TAP block", false, {20, 0, 0xFF, 1, 2}, "TAP: block 2 at offset 7 is cut short (3 of 20 bytes); the tape ends there"},
      {"cut TZX block", true, {0x10, 0, 0, 9, 0, 1}, "TZX: block 2 (ID 0x10 at offset 20) runs past the end of the file; the tape ends there"},
      {"unknown ID, version 1.00", true, {0x4B, 0, 0, 0, 0}, "TZX: block 2 (ID 0x4B at offset 20) has an ID unknown to this version; the tape ends there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file;
    if (c.tzx) {
      // Version 1.00 makes the unknown ID an error; under 1.20 its length would let the loader
      // skip it.
      file = tzx_header(0);
      append(file, standard_block(first));
    } else {
      file = tap_of({first});
    }
    append(file, c.tail);
    testing::internal::CaptureStdout();
    int ok = c.tzx ? load_tzx(file.data(), file.size()) : load_tap(file.data(), file.size());
    std::string out = testing::internal::GetCapturedStdout();
    // 0 here means that the image is damaged, not that the tape is empty: the first block still
    // decodes and the tape counts as loaded.
    EXPECT_EQ(ok, 0);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(decode_blocks(pulses()), std::vector<Bytes>{first});
    EXPECT_TRUE(tape_image_loaded);
  }
}
