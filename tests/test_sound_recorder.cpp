/*
 * Records AY sound to WAV and VTX files through the recorder's start and stop calls, then reads
 * the files back and compares them with what was played. Whole emulator frames drive it: between
 * start and stop, a test opens a frame, may write AY registers, and closes the frame, which hands
 * its sound to the recorder. WAV content is checked through libsndfile, and packed VTX data by
 * having the external lha program unpack it. The configuration, the sound chips and the recording
 * mode are global, so the fixture sets them up before a test and puts the mode and configuration
 * back afterwards.
 */
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "private_fs.h"
#include "sound/recorder.h"
#include "test_util.h"
#include "test_sound_util.h"

namespace {

using namespace sound_test;
namespace fs = std::filesystem;

struct RecorderTest : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the name has to be a writable array and not a string
    // literal.
    char name[] = "/tmp/velmor-rec-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
    configure(1);
  }
  void TearDown() override {
    std::string ignored;
    // A test that failed halfway may still be recording. Stopping here, before the directory goes,
    // keeps that recording from running on into the next test.
    if (sound_recording_mode() != REC_OFF) stop_sound_recording(nullptr, ignored);
    fs::remove_all(dir);
    conf = EmulatorConfig{};
  }
};

TEST_F(RecorderTest, WavReadsBackWithTheFramesPlayed) {
  std::string message;
  ASSERT_EQ(start_sound_recording((dir / "take").string(), REC_WAV, message), 1) << message;
  EXPECT_EQ(sound_recording_mode(), REC_WAV);
  ay_tone_a(120, 0);
  const int frames = 25;
  std::vector<uint32_t> played;
  for (int f = 0; f < frames; f++) {
    sound_frame_start_at(0);
    sound_frame_end_at(FRAME_T);  // appends the block to the recording
    // One 32-bit word holds a stereo sample, left in the low half and right in the high half,
    // hence bytes / 4. The words are copied because the next frame reuses the block.
    played.insert(played.end(), sound_block.samples, sound_block.samples + sound_block.bytes / 4);
  }
  ASSERT_EQ(stop_sound_recording(nullptr, message), 1) << message;
  EXPECT_EQ(message, "WAV save done");
  EXPECT_EQ(sound_recording_mode(), REC_OFF);

  fs::path path = dir / "take.wav";  // the missing extension was added
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.samplerate, 44100);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  // 44100 samples per second at 50 frames per second make 882 per frame, so 25 frames give 22050.
  ASSERT_EQ(info.frames, sf_count_t(frames) * 882);
  std::vector<int16_t> pcm(size_t(info.frames) * 2);
  ASSERT_EQ(sf_readf_short(f, pcm.data(), info.frames), info.frames);
  sf_close(f);
  for (size_t i = 0; i < played.size(); i++) {
    ASSERT_EQ(pcm[2 * i], int16_t(played[i] & 0xFFFF)) << i;
    ASSERT_EQ(pcm[2 * i + 1], int16_t(played[i] >> 16)) << i;
  }
  // The comparison above would also pass if both sides were silent; this proves that the tone was
  // heard.
  EXPECT_NE(*std::max_element(pcm.begin(), pcm.end()), 0);
  // A 44-byte header and 22050 samples of 4 bytes: 88244 bytes. A longer header or an extra chunk
  // would fail here.
  EXPECT_EQ(fs::file_size(path), 44u + played.size() * 4);
}

TEST_F(RecorderTest, ShortWriteStopsTheRecording) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // Writes to /dev/full fail with "no space left", while opening it succeeds, so the start passes
  // and the error comes later. The link gives the device a .wav name, and remove_all deletes only
  // the link.
  fs::create_symlink("/dev/full", dir / "full.wav");
  std::string message;
  ASSERT_EQ(start_sound_recording((dir / "full.wav").string(), REC_WAV, message), 1);
  Samples s;
  // The error may surface only after some frames, so up to 20 are tried; the loop ends as soon as
  // the recorder switches itself off.
  for (int f = 0; f < 20 && sound_recording_mode() == REC_WAV; f++) run_frames(s, 1);
  EXPECT_EQ(sound_recording_mode(), REC_OFF);
  EXPECT_EQ(stop_sound_recording(nullptr, message), 0);  // nothing left to stop
}

// A disk that fills up during a recording leaves the earlier recording as it was; so does a
// recording of nothing.
TEST_F(RecorderTest, FailedOrEmptyRecordingKeepsTheOldFile) {
  // Of the 64 KiB, the old file and the filler leave under 24 KiB. A frame adds 882 * 4 = 3528
  // bytes, so the disk is full before the seventh frame is complete, far below the limit of 100.
  // The second function returns an empty string for success, otherwise the reason for failure.
  PrivateFsResult run = run_on_private_tmpfs(
      64 * 1024, false,
      [](const std::string& d) {
        write_filler(d + "/take.wav", 1000, 'o');
        write_filler(d + "/filler", 40 * 1024);
      },
      [](const std::string& d) -> std::string {
        std::string message;
        if (!start_sound_recording(d + "/take.wav", REC_WAV, message)) return "start: " + message;
        ay_tone_a(120, 0);
        Samples s;
        for (int f = 0; f < 100 && sound_recording_mode() == REC_WAV; f++) run_frames(s, 1);
        if (sound_recording_mode() != REC_OFF) return "the recording went on";
        if (read_bytes(d + "/take.wav") != std::vector<uint8_t>(1000, 'o')) return "the old file changed";
        if (!start_sound_recording(d + "/take.wav", REC_WAV, message)) return "restart: " + message;
        if (stop_sound_recording(nullptr, message)) return "an empty recording passed for one";
        if (message != "WAV: no sound was recorded, " + d + "/take.wav not written") return "message: " + message;
        int entries = 0;
        // Only take.wav and filler may remain; a leftover temporary file would raise the count to
        // 3.
        for (const auto& e : std::filesystem::directory_iterator(d)) entries += e.is_regular_file();
        return entries == 2 ? "" : "temporaries left behind";
      });
  if (!run.available) GTEST_SKIP() << "no private tmpfs here";
  EXPECT_EQ(run.failure, "");
}

TEST_F(RecorderTest, UncreatableFileIsReported) {
  std::string message;
  EXPECT_EQ(start_sound_recording((dir / "missing" / "x.wav").string(), REC_WAV, message), 0);
  EXPECT_EQ(message, "Can't create file " + (dir / "missing" / "x.wav").string() + ": No such file or directory");
  EXPECT_EQ(sound_recording_mode(), REC_OFF);
  EXPECT_EQ(stop_sound_recording(nullptr, message), 0);
}

TEST_F(RecorderTest, InterleaveDropsSilentEdgesOnly) {
  // Builds one 14-register frame. 0xFF in register 13 stands for "no envelope shape written in
  // this frame".
  auto frame = [](uint8_t tone, uint8_t mixer, uint8_t vol) {
    std::vector<uint8_t> f(14, 0);
    f[0] = tone;
    f[7] = mixer;
    f[8] = vol;
    f[13] = 0xFF;
    return f;
  };
  std::vector<std::vector<uint8_t>> frames = {
      frame(1, 0x38, 0),  frame(2, 0x3F, 15),  // silent: no volume; all generators off
      frame(3, 0x3E, 15), frame(4, 0x38, 0),   // sounding, then a silent one inside
      frame(5, 0x3E, 9),  frame(6, 0x3F, 9)};
  std::vector<uint8_t> stream;
  for (auto& f : frames) stream.insert(stream.end(), f.begin(), f.end());
  std::vector<uint8_t> out = vtx_interleave(stream);
  // Frames 1, 2 and 6 go, while 3, 4 and 5 stay. The output is grouped by register: three values
  // of register 0, then three of register 1, and so on.
  ASSERT_EQ(out.size(), 14u * 3);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 3), (std::vector<uint8_t>{3, 4, 5}));
  EXPECT_EQ(out[8 * 3 + 1], 0);  // register 8 of the inner silent frame
  EXPECT_EQ(out[13 * 3], 0xFF);

  std::vector<uint8_t> silent;
  for (int i = 0; i < 2; i++) silent.insert(silent.end(), frames[0].begin(), frames[0].end());
  EXPECT_TRUE(vtx_interleave(silent).empty());
}

// Bitwise CRC-16, low bit first, starting from 0. The single byte 0x01 gives 0xC0C1; empty data
// gives 0.
uint16_t crc16(const std::vector<uint8_t>& data) {
  uint16_t c = 0;
  for (uint8_t b : data) {
    c ^= b;
    for (int i = 0; i < 8; i++) c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
  }
  return c;
}

// Wraps a compressed stream in a one-member archive and lets the archiver unpack it.
int unpack_with_lha(const fs::path& dir, const std::vector<uint8_t>& packed, uint32_t size,
                    const std::vector<uint8_t>& expected, std::vector<uint8_t>& out) {
  // Collects the archive header without its first two bytes, the header length and checksum, which
  // can be computed only once the rest is complete. The body comes to 30 bytes here.
  std::vector<uint8_t> body = {'-', 'l', 'h', '5', '-'};
  // Appends the value low byte first, as the header's numbers are stored.
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; i++) body.push_back(uint8_t(v >> (8 * i)));
  };
  put32(uint32_t(packed.size()));
  put32(size);
  put32(0x00210000);
  body.push_back(0x20);
  body.push_back(0);
  const std::string name = "regs.bin";
  body.push_back(uint8_t(name.size()));
  body.insert(body.end(), name.begin(), name.end());
  uint16_t crc = crc16(expected);  // the archiver checks it against what it unpacks
  body.push_back(uint8_t(crc));
  body.push_back(uint8_t(crc >> 8));
  uint8_t sum = 0;
  for (uint8_t b : body) sum = uint8_t(sum + b);
  std::vector<uint8_t> archive = {uint8_t(body.size()), sum};
  archive.insert(archive.end(), body.begin(), body.end());
  archive.insert(archive.end(), packed.begin(), packed.end());
  // A zero where the next header's length would stand ends the archive.
  archive.push_back(0);
  fs::path unpack = dir / "unpack";
  fs::create_directory(unpack);
  // The temporary stream closes at the end of this statement, so the file is complete on disk
  // before the child process opens it.
  std::ofstream(unpack / "test.lzh", std::ios::binary)
      .write(reinterpret_cast<const char*>(archive.data()), std::streamsize(archive.size()));
  pid_t pid = fork();
  if (pid == 0) {
    // _exit ends the child without running the test program's exit handlers or flushing its copied
    // buffers. Code 127 makes the parent return 0.
    if (chdir(unpack.c_str()) != 0) _exit(127);
    char* const argv[] = {const_cast<char*>("lha"), const_cast<char*>("xq"),
                          const_cast<char*>("test.lzh"), nullptr};
    execvp("lha", argv);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
  out = read_bytes(unpack / name);
  return 1;
}

bool lha_in_path() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  size_t start = 0;
  // The <= lets an empty last entry be tried too: for "/bin:" the second pass has start = 5 =
  // size. An empty entry means the current directory, and the final start = end + 1 ends the loop.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    fs::path candidate = fs::path(dirs.substr(start, end - start)) / "lha";
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

TEST_F(RecorderTest, VtxHeaderAndRegisterStreamMatchTheFramesPlayed) {
  if (!lha_in_path()) GTEST_SKIP() << "lha (jlha-utils) is not installed";
  std::string message;
  ASSERT_EQ(start_sound_recording((dir / "song.vtx").string(), REC_VTX, message), 1) << message;
  std::vector<std::vector<uint8_t>> logged;  // registers 0-13 of chip 0 after each frame
  const int frames = 120;
  for (int f = 0; f < frames; f++) {
    sound_frame_start_at(0);
    bool sounding = f >= 5 && f < 110;  // silent lead-in and tail (all generators off)
    ay_port_select(0, 7);
    ay_port_write(0, sounding ? 0x38 : 0x3F, 100);
    ay_port_select(0, 0);
    // The value wraps at 256: frame 37 writes 259 - 256 = 3.
    ay_port_write(0, uint8_t(f * 7), 200);
    ay_port_select(0, 8);
    ay_port_write(0, uint8_t(f % 16), 300);  // 0 at f = 16, 32 ...: silent frames inside
    bool shape = f % 10 == 3;
    if (shape) {
      ay_port_select(0, 13);
      ay_port_write(0, 0x0E, 400);
    }
    sound_frame_end_at(FRAME_T);
    std::vector<uint8_t> regs(ay_chips[0].regs, ay_chips[0].regs + 14);
    // The chip keeps its old shape value, but the stream must tell a new write from none, so
    // frames without a write expect 0xFF.
    if (!shape) regs[13] = 0xFF;
    logged.push_back(regs);
  }
  const size_t first = 5, n = 105;
  // Register k of kept frame i lies at k * n + i. Played frame 16 is i = 11, so its zero volume in
  // register 8 is at 8 * 105 + 11 = 851.
  std::vector<uint8_t> expected(14 * n);
  for (size_t i = 0; i < n; i++)
    for (size_t k = 0; k < 14; k++) expected[k * n + i] = logged[first + i][k];
  VtxProperties props;
  props.song = "Tune";
  props.author = "Someone";
  props.software = "";
  props.tracker = "PT3";
  props.comment = std::string(300, 'c');  // cut to 200 characters
  props.chip_type = VTX_ACB_YM;
  props.year = 1997;
  ASSERT_EQ(stop_sound_recording(&props, message), 1) << message;
  EXPECT_EQ(message, "VTX save done");

  std::vector<uint8_t> file = read_bytes(dir / "song.vtx");
  ASSERT_GT(file.size(), 16u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 2), "ym");
  EXPECT_EQ(file[2], 2);  // ACB
  EXPECT_EQ(file[3] | file[4] << 8, 0);
  // The top byte is cast first because a byte promotes to signed int, and a value of 0x80 or more
  // shifted by 24 would reach the sign bit.
  uint32_t clock = file[5] | file[6] << 8 | file[7] << 16 | uint32_t(file[8]) << 24;
  EXPECT_EQ(clock, 1774400u);
  EXPECT_EQ(file[9], 50);
  EXPECT_EQ(file[10] | file[11] << 8, 1997);
  uint32_t size = file[12] | file[13] << 8 | file[14] << 16 | uint32_t(file[15]) << 24;
  size_t pos = 16;
  std::vector<std::string> texts;
  // Five zero-terminated texts follow the 16-byte header. An empty one is just its zero byte;
  // after the fifth, pos is at the packed data.
  for (int i = 0; i < 5; i++) {
    size_t end = pos;
    while (end < file.size() && file[end]) end++;
    texts.emplace_back(file.begin() + long(pos), file.begin() + long(end));
    pos = end + 1;
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Tune", "Someone", "", "PT3", std::string(200, 'c')}));
  EXPECT_EQ(size, 14u * n);
  std::vector<uint8_t> packed(file.begin() + long(pos), file.end());
  ASSERT_FALSE(packed.empty());
  EXPECT_LT(packed.size(), expected.size());
  std::vector<uint8_t> unpacked;
  ASSERT_EQ(unpack_with_lha(dir, packed, size, expected, unpacked), 1);
  EXPECT_EQ(unpacked, expected);
}

TEST_F(RecorderTest, SilentVtxHasAnEmptyDataPart) {
  std::string message;
  ASSERT_EQ(start_sound_recording((dir / "quiet").string(), REC_VTX, message), 1);
  Samples s;
  run_frames(s, 10);
  // Unlike an empty WAV recording, a silent VTX is still saved and reported as success. Without
  // properties the texts are empty and the chip is written as "ay".
  ASSERT_EQ(stop_sound_recording(nullptr, message), 1) << message;
  std::vector<uint8_t> file = read_bytes(dir / "quiet.vtx");
  ASSERT_EQ(file.size(), 16u + 5);  // header and five empty texts
  EXPECT_EQ(std::string(file.begin(), file.begin() + 2), "ay");
  EXPECT_EQ(file[12] | file[13] | file[14] | file[15], 0);
}

TEST_F(RecorderTest, ChipTypePreselectionFollowsTheVolumeTable) {
  uint16_t table[32];
  std::copy(default_volume_table(), default_volume_table() + 32, table);
  EXPECT_EQ(vtx_default_chip_type(table), VTX_ABC_AY);  // 16-level table: pairs
  // Entries 4 and 5 were both 0x04C0. Making them differ breaks one pair, which is enough for the
  // table to count as a 32-level one.
  table[5] = 0x1000;
  EXPECT_EQ(vtx_default_chip_type(table), VTX_ABC_YM);
}

}  // namespace
