// Video capture: the AVI headers, the output name and the encoder's arguments, and a
// real capture of 100 frames through ffmpeg (skipped when ffmpeg is absent).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "app/display.h"
#include "app/emul.h"
#include "config/status.h"
#include "host/host.h"
#include "sound/sound.h"
#include "test_actions_util.h"
#include "test_util.h"
#include "video/capture.h"
#include "video/filters.h"
#include "video/palette.h"

using namespace actions_test;

namespace {

// Checks video capture from its plain functions up to running encoder processes. The first tests
// compare header bytes, output names and argument lists without starting anything. The fixture
// tests fill the ffmpeg fields of conf, start a capture with toggle_video_capture, feed it through
// emulate_frame and, in most cases, stop it with a second toggle. They then look at the status
// text, the child process, the FIFO and the files left behind. Settings have to be in conf before
// the first toggle. Some tests need the real ffmpeg, while others run a small shell script in its
// place.
uint32_t le32(const std::vector<uint8_t>& v, size_t at) {
  // The top byte is cast before its shift, because as a promoted int a value of 0x80 or more
  // shifted by 24 would leave the signed range.
  return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | uint32_t(v[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& v, size_t at) { return uint16_t(v[at] | v[at + 1] << 8); }
std::string tag(const std::vector<uint8_t>& v, size_t at) { return std::string(v.begin() + at, v.begin() + at + 4); }

TEST(AviHeaders, FieldsAtTheirOffsets) {
  std::vector<uint8_t> h = avi_headers(640, 480, 50, 44100);
  // The video part ends at 224, the audio list takes 112 bytes up to 336, and the movi list header
  // takes the last 12. The size is asserted because the readers below index without a bounds
  // check.
  ASSERT_EQ(h.size(), 224u + 112u + 12u);
  struct Tag {
    size_t at;
    const char* text;
  };
  for (Tag t : {Tag{0, "RIFF"}, {8, "AVI "}, {12, "LIST"}, {20, "hdrl"}, {24, "avih"}, {88, "LIST"},
                {96, "strl"}, {100, "strh"}, {108, "vids"}, {112, "DIB "}, {164, "strf"}, {212, "JUNK"},
                {224, "LIST"}, {232, "strl"}, {236, "strh"}, {244, "auds"}, {300, "strf"},
                {324, "JUNK"}, {336, "LIST"}, {344, "movi"}})
    EXPECT_EQ(tag(h, t.at), t.text) << t.at;
  struct Word {
    size_t at;
    uint32_t value;
  };
  // A list size counts the bytes after its own field: 316 runs from 20 to 336, 128 from 96 to 224
  // and 104 from 232 to 336. At 50 frames per second a frame lasts 20000 microseconds. The
  // negative height means rows stored from the top down.
  for (Word w : {Word{4, 0}, {16, 316}, {28, 56}, {32, 20000}, {44, 0x110}, {56, 2}, {64, 640},
                 {68, uint32_t(-480)}, {92, 128}, {128, 1}, {132, 50}, {148, 0xFFFFFFFF},
                 {168, 40}, {172, 40}, {176, 640}, {180, uint32_t(-480)}, {192, 640 * 3 * 480},
                 {216, 4}, {228, 104}, {264, 4}, {268, 4 * 44100}, {284, 0xFFFFFFFF}, {288, 4},
                 {304, 16}, {312, 44100}, {316, 4 * 44100}, {328, 4}, {340, 0}})
    EXPECT_EQ(le32(h, w.at), w.value) << w.at;
  EXPECT_EQ(le16(h, 160), 640);
  EXPECT_EQ(le16(h, 162), uint16_t(-480));
  EXPECT_EQ(le16(h, 184), 1);
  EXPECT_EQ(le16(h, 186), 24);
  EXPECT_EQ(le16(h, 308), 1);
  EXPECT_EQ(le16(h, 310), 2);
  EXPECT_EQ(le16(h, 320), 4);
  EXPECT_EQ(le16(h, 322), 16);
  // The row size is padded to 4 bytes.
  EXPECT_EQ(le32(avi_headers(322, 10, 50, 44100), 192), 968u * 10);
}

TEST(CaptureNames, OutputNameAndEncoderArguments) {
  EXPECT_EQ(capture_output_name("video#.avi", 0), "video0.avi");
  EXPECT_EQ(capture_output_name("video#.avi", 1), "video1.avi");
  // Only the first # is replaced, and the number is not padded. A pattern without # comes back
  // unchanged, whatever the number.
  EXPECT_EQ(capture_output_name("a#b#.mkv", 12), "a12b#.mkv");
  EXPECT_EQ(capture_output_name("plain.avi", 3), "plain.avi");
  struct Row {
    const char* options;
    std::vector<std::string> words;
  };
  // A run of spaces gives no empty words. Quotes keep the spaces and commas inside them and are
  // themselves dropped, even in the middle of a word, so title="" becomes title=.
  const Row rows[] = {
    {"", {}},
    {"-c:v libx264  -crf 18", {"-c:v", "libx264", "-crf", "18"}},
    {"  -vf \"scale=640:480, fps=50\" -an ", {"-vf", "scale=640:480, fps=50", "-an"}},
    {"-metadata title=\"\"", {"-metadata", "title="}},
    {"; rm -rf /", {";", "rm", "-rf", "/"}},  // words for ffmpeg, never a shell
  };
  for (const Row& r : rows) {
    // The user's words go between the input and "-y" with the output name. The pipe is therefore
    // always the second argument and the output the last, which fake_encoder depends on.
    std::vector<std::string> want = {"ffmpeg", "-i", "/tmp/p"};
    want.insert(want.end(), r.words.begin(), r.words.end());
    want.push_back("-y");
    want.push_back("out.avi");
    EXPECT_EQ(encoder_arguments("ffmpeg", "/tmp/p", r.options, "out.avi"), want) << r.options;
  }
}

// The command goes through a shell, so callers quote their paths. Only standard output is
// collected, and a failed popen gives an empty string, which then fails the caller's comparison.
std::string run_and_read(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    std::array<char, 256> buffer;
    while (fgets(buffer.data(), int(buffer.size()), p)) out += buffer.data();
    pclose(p);
  }
  return out;
}

bool have_ffmpeg() { return system("ffmpeg -version >/dev/null 2>&1") == 0 && system("ffprobe -version >/dev/null 2>&1") == 0; }

class Capture : public MachineFixture {};

TEST_F(Capture, HundredFramesThroughFfmpeg) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg not installed";
  conf.sound_enabled = 1;
  std::string out = (dir / "video#.avi").string();
  snprintf(conf.ffmpeg_vout, sizeof conf.ffmpeg_vout, "%s", out.c_str());
  snprintf(conf.ffmpeg_exec, sizeof conf.ffmpeg_exec, "ffmpeg");
  // PCM stores the samples as they are, so the number of decoded bytes can be compared exactly
  // with the number the emulator produced.
  snprintf(conf.ffmpeg_parm, sizeof conf.ffmpeg_parm, "-loglevel error -c:v ffv1 -c:a pcm_s16le");
  capture_counter = 0;
  // A changing picture: a moving border.
  poke(0x8000, {0xF3, 0x3C, 0xD3, 0xFE, 0x18, 0xFB});  // di; l: inc a; out (fe),a; jr l
  // The jump goes back five bytes from 0x8006 to 0x8001, the inc a, so the border value changes on
  // every pass.
  cpu.pc = 0x8000;
  toggle_video_capture();
  ASSERT_TRUE(video_capture_running());
  EXPECT_EQ(std::string(status_text), "start saving video to " + (dir / "video0.avi").string());
  // The process id and the pipe path are taken while the capture runs, since after the stop
  // capture_child_pid gives 0.
  int pid = capture_child_pid();
  std::string pipe = capture_pipe_path();
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(fs::exists(pipe));
  uint64_t sound_bytes = 0;
  for (int f = 0; f < 100; f++) {
    emulate_frame();
    sound_bytes += sound_block.bytes;
  }
  toggle_video_capture();
  EXPECT_FALSE(video_capture_running());
  EXPECT_EQ(std::string(status_text), "stop saving video");
  EXPECT_EQ(capture_child_pid(), 0);
  EXPECT_FALSE(fs::exists(pipe)) << "the FIFO is removed";
  EXPECT_FALSE(fs::exists(fs::path(pipe).parent_path())) << "and its directory";
  // With the child already waited for, waitpid finds nothing and returns -1; a zombie would give
  // its id and a running child 0. Signal 0 below sends nothing and just tests that the process
  // exists.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "the encoder was reaped";
  EXPECT_EQ(kill(pid, 0), -1);

  std::string file = (dir / "video0.avi").string();
  ASSERT_TRUE(fs::exists(file));
  std::string video = run_and_read("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                   "stream=nb_read_frames,r_frame_rate,width,height -of csv=p=0 '" + file + "'");
  // ffprobe prints the fields in its own order, not in the order requested: width, height, rate,
  // then the counted frames.
  EXPECT_EQ(video, std::to_string(video_output.width) + "," + std::to_string(video_output.height) + ",50/1,100\n");
  std::string audio = run_and_read("ffprobe -v error -select_streams a:0 -show_entries "
                                   "stream=sample_rate,channels -of csv=p=0 '" + file + "'");
  EXPECT_EQ(audio, "44100,2\n");
  // Every sample of the 100 frames arrives: decode the audio stream and count its bytes.
  std::string bytes = run_and_read("ffmpeg -v error -i '" + file + "' -map 0:a -f s16le - | wc -c");
  EXPECT_EQ(std::stoull(bytes), sound_bytes);
  // 44100 / 50 is 882 sample pairs a frame, each of two 16-bit channels, so 100 frames make 352800
  // bytes.
  EXPECT_EQ(sound_bytes, 100u * 882 * 4) << "50 frames per second at 44100 Hz";
  EXPECT_EQ(capture_counter, 1u);
}

TEST_F(Capture, EncoderThatCannotStartLeavesNothingBehind) {
  // Nothing creates this path. The failure has to be known by the time the toggle returns, because
  // the checks follow at once, and the capture number must not be used up.
  snprintf(conf.ffmpeg_exec, sizeof conf.ffmpeg_exec, "%s", (dir / "no-such-encoder").c_str());
  capture_counter = 0;
  toggle_video_capture();
  EXPECT_FALSE(video_capture_running());
  EXPECT_EQ(capture_child_pid(), 0);
  EXPECT_TRUE(capture_pipe_path().empty());
  EXPECT_EQ(capture_counter, 0u);
  // Asking for any child gives -1 only when there is none; 0 would mean one is still running.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "no child left";
}

TEST_F(Capture, PictureSizeChangeEndsTheCapture) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg not installed";
  std::string out = (dir / "size#.avi").string();
  snprintf(conf.ffmpeg_vout, sizeof conf.ffmpeg_vout, "%s", out.c_str());
  snprintf(conf.ffmpeg_exec, sizeof conf.ffmpeg_exec, "ffmpeg");
  snprintf(conf.ffmpeg_parm, sizeof conf.ffmpeg_parm, "-loglevel quiet -c copy");
  toggle_video_capture();
  ASSERT_TRUE(video_capture_running());
  emulate_frame();
  // The AVI headers carry one fixed picture size, so a stream can't go on after the size changes.
  // The end is checked after the next emulated frame.
  snprintf(conf.video, sizeof conf.video, "double");
  apply_video_settings();
  emulate_frame();
  EXPECT_FALSE(video_capture_running());
  EXPECT_EQ(capture_child_pid(), 0);
}

// An encoder of our own: copies the stream into its output (the last argument) and exits
// with `code`.
std::string fake_encoder(const fs::path& dir, int code) {
  fs::path script = dir / ("encoder" + std::to_string(code) + ".sh");
  // The empty loop leaves the last argument in $last, and $2 is the pipe after "-i". The stream is
  // read to its end whatever the exit code. The temporary ofstream closes the script before anyone
  // runs it.
  std::ofstream(script) << "#!/bin/sh\nfor last; do :; done\ncat \"$2\" > \"$last\"\nexit " << code << "\n";
  fs::permissions(script, fs::perms::owner_all);
  return script.string();
}

size_t files_in(const fs::path& dir, const std::string& prefix) {
  size_t n = 0;
  // rfind with position 0 can match only at the start of the name, so each entry adds 1 or 0.
  for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename().string().rfind(prefix, 0) == 0;
  return n;
}

// A new capture takes the next free number; the encoder's file appears under the capture's
// name only when the encoder ended well.
TEST_F(Capture, NumberingGoesOnAndOnlyAFinishedFileIsKept) {
  for (const char* old : {"video0.avi", "video1.avi"}) std::ofstream(dir / old) << "old";
  snprintf(conf.ffmpeg_vout, sizeof conf.ffmpeg_vout, "%s", (dir / "video#.avi").c_str());
  snprintf(conf.ffmpeg_exec, sizeof conf.ffmpeg_exec, "%s", fake_encoder(dir, 0).c_str());
  conf.ffmpeg_parm[0] = 0;
  // Counting from 0 with numbers 0 and 1 taken, the capture becomes video2 and leaves the counter
  // at 3.
  capture_counter = 0;
  toggle_video_capture();
  ASSERT_TRUE(video_capture_running());
  EXPECT_EQ(std::string(status_text), "start saving video to " + (dir / "video2.avi").string());
  for (int f = 0; f < 3; f++) emulate_frame();
  EXPECT_FALSE(fs::exists(dir / "video2.avi")) << "nothing under the name before the end";
  toggle_video_capture();
  EXPECT_EQ(std::string(status_text), "stop saving video");
  std::vector<uint8_t> avi = read_bytes((dir / "video2.avi").string());
  ASSERT_GT(avi.size(), 12u);
  EXPECT_EQ(tag(avi, 0), "RIFF");
  EXPECT_EQ(read_bytes((dir / "video0.avi").string()), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(files_in(dir, ".video"), 0u) << "no encoder file left";
  EXPECT_EQ(capture_counter, 3u);

  // This encoder also copies the whole stream, so its exit status alone makes the capture fail.
  // The counter still stands at 3, hence video3.
  snprintf(conf.ffmpeg_exec, sizeof conf.ffmpeg_exec, "%s", fake_encoder(dir, 1).c_str());
  toggle_video_capture();
  ASSERT_TRUE(video_capture_running());
  emulate_frame();
  testing::internal::CaptureStdout();
  toggle_video_capture();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::string(status_text), "can't save " + (dir / "video3.avi").string() + ": the encoder ended with status 1");
  EXPECT_FALSE(fs::exists(dir / "video3.avi"));
  EXPECT_EQ(files_in(dir, ".video"), 0u);
}

// While capturing, the filter still runs once a frame: with NoFlic, a border that switches
// colour every frame stays blended on the screen.
TEST_F(Capture, DisplayedPictureStaysBlendedWhileCapturing) {
  snprintf(conf.ffmpeg_vout, sizeof conf.ffmpeg_vout, "%s", (dir / "blend#.avi").c_str());
  snprintf(conf.ffmpeg_exec, sizeof conf.ffmpeg_exec, "%s", fake_encoder(dir, 0).c_str());
  conf.ffmpeg_parm[0] = 0;
  conf.no_flic = 1;
  snprintf(conf.video, sizeof conf.video, "normal");
  conf.driver = VD_DDRAWT;  // 32 bits a pixel
  apply_video_settings();
  ASSERT_EQ(host_format_bpp(video_output.format), 32);
  poke(0x8000, {0xFB, 0x18, 0xFE});  // ei; jr $
  cpu.pc = 0x8000;
  auto shown_corner = [](int frames) {
    for (int f = 0; f < frames; f++) {
      machine.border = uint8_t(machine.frame_counter % 2 ? 1 : 2);  // blue, red
      emulate_frame();
      show_frame();
    }
    uint32_t pixel;
    // Copying four bytes relies on the 32-bit format asserted above, and memcpy needs no alignment
    // of the pixel buffer.
    memcpy(&pixel, headless_last_picture().pixels, 4);
    return pixel;
  };
  // The picture without capture is the reference. It must differ from plain blue and plain red, or
  // the final comparison could hold with no blending at all.
  uint32_t plain = shown_corner(6);
  EXPECT_NE(plain, colour_table[0x11]);
  EXPECT_NE(plain, colour_table[0x22]);
  toggle_video_capture();
  ASSERT_TRUE(video_capture_running());
  uint32_t capturing = shown_corner(6);
  toggle_video_capture();
  EXPECT_EQ(capturing, plain);
  conf.no_flic = 0;
}

}  // namespace
