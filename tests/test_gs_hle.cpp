// General Sound's high-level mode: a module uploaded by a Z80 program through the ports
// plays its notes (libopenmpt renders it), samples play at their note's rate, the answers of
// the query commands, the saved module, and guest data that is too big or out of range.
#include <string>
#include <vector>

#include "app/gs_dialog.h"
#include "gs_fixture.h"
#include "host/host.h"
#include "scripted_form.h"
#include "sound/audio.h"
#include "sound/gs_hle.h"

namespace {

// A four-channel ProTracker module: sample 1 is one 32-byte cycle of a square wave, looped;
// channel 0 plays it at period `first` from row 0 and at `second` from row 16, at speed 3.
std::vector<uint8_t> square_wave_module(uint16_t first, uint16_t second) {
  std::vector<uint8_t> m(20 + 31 * 30 + 2 + 128 + 4, 0);
  std::memcpy(m.data(), "velmor test tune", 16);
  uint8_t* s1 = &m[20];
  std::memcpy(s1, "square", 6);
  s1[23] = 16;  // length in words
  s1[25] = 64;  // volume
  s1[29] = 16;  // loop length in words
  m[950] = 1;   // song length
  m[951] = 127;
  std::memcpy(&m[1080], "M.K.", 4);
  std::vector<uint8_t> pattern(64 * 16, 0);
  auto note = [&](int row, uint16_t period, uint8_t effect, uint8_t param) {
    uint8_t* cell = &pattern[row * 16];
    cell[0] = uint8_t(period >> 8 & 0x0F);
    cell[1] = uint8_t(period);
    cell[2] = uint8_t(1 << 4 | effect);
    cell[3] = param;
  };
  note(0, first, 0xF, 3);
  note(16, second, 0, 0);
  note(32, second, 0xB, 0);  // back to the order start
  m.insert(m.end(), pattern.begin(), pattern.end());
  for (int i = 0; i < 32; i++) m.push_back(i < 16 ? 0x50 : 0xB0);
  return m;
}

// Loads the module at #9000 (its length at #8FFE) with command #30, the bytes through #B3
// each after the previous was taken, #D2, and plays it with #31.
const char* const UPLOAD_PROGRAM = R"(
        org 8000h
        di
        ld a, 30h
        call command
        ld hl, 9000h
        ld de, (8FFEh)
next:   ld a, (hl)
        out (0B3h), a
taken:  in a, (0BBh)
        rlca
        jr c, taken
        inc hl
        dec de
        ld a, d
        or e
        jr nz, next
        ld a, 0D2h
        call command
        ld a, 31h
        call command
        halt
command:
        out (0BBh), a
accepted:
        in a, (0BBh)
        rrca
        jr c, accepted
        ret
)";

class GsHleTest : public GsTest {
 public:
  void SetUp() override {
    GsTest::SetUp();
    set_type(GS_BASS);
    gs_hle_clear_unhandled();
  }
  void command(uint8_t c, int data = -1) {
    if (data >= 0) devices.gs_out(0xB3, uint8_t(data));
    devices.gs_out(0xBB, c);
  }
  std::vector<uint8_t> answer(size_t n) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < n; i++) out.push_back(devices.gs_in(0xB3));
    return out;
  }
  void upload(uint8_t start_command, const std::vector<uint8_t>& bytes) {
    command(start_command);
    for (uint8_t b : bytes) devices.gs_out(0xB3, b);
    command(0xD2);
  }
};

TEST_F(GsHleTest, ModuleUploadedByAProgramPlaysItsNotes) {
  REQUIRE_TOOL("pasmo");
  std::vector<uint8_t> module = square_wave_module(428, 214);
  std::vector<uint8_t> program = assemble(UPLOAD_PROGRAM);
  ASSERT_FALSE(program.empty());
  main_fast_mem.write(0x8FFE, uint8_t(module.size()));
  main_fast_mem.write(0x8FFF, uint8_t(module.size() >> 8));
  for (size_t i = 0; i < module.size(); i++) main_fast_mem.write(uint32_t(0x9000 + i), module[i]);

  TempDir dir;
  std::string wav = dir.file("module.wav"), message;
  ASSERT_EQ(start_sound_recording(wav, REC_WAV, message), 1) << message;
  run_main_program(program, 10);
  ASSERT_TRUE(cpu.halted);
  // The position: rows of 60 ms, 32 of them before the jump back.
  frames(25);
  const uint8_t row_early = (command(0x61), answer(1)[0]);
  frames(25);
  const uint8_t row_late = (command(0x61), answer(1)[0]);
  command(0x60);
  EXPECT_EQ(answer(1), std::vector<uint8_t>{0});
  frames(50);
  ASSERT_EQ(stop_sound_recording(nullptr, message), 1) << message;
  EXPECT_NEAR(row_late - row_early, 8, 1);

  // Rows of 60 ms: the first note for 0.96 s, the second for 0.96 s, again and again. Each
  // note is one cycle of 32 bytes at 3546894.6 / period bytes per second.
  sound_test::Samples s = read_wav(wav);
  ASSERT_GT(s.left.size(), 100u * 882);
  const double low = 3546894.6 / 428 / 32, high = 3546894.6 / 214 / 32;
  auto segment = [&](double from, double to) {
    return std::vector<int16_t>(s.left.begin() + size_t(from * 44100), s.left.begin() + size_t(to * 44100));
  };
  std::vector<int16_t> first = segment(0.35, 0.85), second = segment(1.3, 1.8);
  int16_t peak = 0;
  for (int16_t v : first) peak = std::max<int16_t>(peak, int16_t(std::abs(v)));
  EXPECT_GT(peak, 1000);
  EXPECT_NEAR(dominant_frequency(first, 44100, 100, 1500), low, low * 0.01);
  EXPECT_NEAR(dominant_frequency(second, 44100, 100, 1500), high, high * 0.01);

  // "Save music from GS" writes the uploaded bytes unchanged.
  std::string saved = dir.file("saved.mod"), error;
  ASSERT_EQ(gs_save_module(saved, error), 1) << error;
  EXPECT_EQ(read_bytes(saved), module);
  EXPECT_EQ(gs_hle_list()[0], "velmor test tune (playing)");
}

TEST_F(GsHleTest, SampleOnAChannelPlaysAtItsNote) {
  std::vector<uint8_t> wave(8000);
  for (size_t i = 0; i < wave.size(); i++) wave[i] = (i / 16) % 2 ? 0xE0 : 0x20;
  command(0x38);
  EXPECT_EQ(answer(1), std::vector<uint8_t>{1});
  for (uint8_t b : wave) devices.gs_out(0xB3, b);
  command(0xD2);
  command(0x2E, 1);
  command(0x40, 48);  // note 48: a period of 6848 / 16
  TempDir dir;
  std::string wav = dir.file("sample.wav"), message;
  ASSERT_EQ(start_sound_recording(wav, REC_WAV, message), 1) << message;
  frames(1, [&] { command(0x80, 1); });
  frames(69);
  ASSERT_EQ(stop_sound_recording(nullptr, message), 1) << message;
  sound_test::Samples s = read_wav(wav);
  ASSERT_EQ(s.left.size(), 70u * 882);
  // 8000 bytes at 8287 per second: a tone of 32-byte cycles for 0.97 s.
  const double rate = 3546894.5 / (6848.0 / 16), tone = rate / 32;
  EXPECT_NEAR(gs_note_frequency(48), rate, 0.01);
  std::vector<int16_t> playing(s.left.begin() + 2000, s.left.begin() + size_t(44100 * 0.85));
  EXPECT_NEAR(dominant_frequency(playing, 44100, 100, 1000), tone, tone * 0.01);
  int16_t peak = 0;
  for (int16_t v : playing) peak = std::max<int16_t>(peak, int16_t(std::abs(v)));
  EXPECT_GT(peak, 10000);
  // The sample does not loop: silence follows its end.
  for (size_t i = size_t(44100 * 1.05); i < s.left.size(); i++) ASSERT_EQ(s.left[i], 0) << i;
  EXPECT_EQ(gs_hle_list()[1], "*smp 1: v=64, n=48, 8000");
}

TEST_F(GsHleTest, QueriesAnswerThroughTheDataPort) {
  EXPECT_EQ(devices.gs_in(0xBB), 0x7E);
  command(0x20);
  EXPECT_EQ(devices.gs_in(0xBB), 0xFE);
  EXPECT_EQ(answer(3), (std::vector<uint8_t>{0x00, 0x40, 0x07}));
  EXPECT_EQ(devices.gs_in(0xBB), 0x7E);
  EXPECT_EQ(devices.gs_in(0xB3), 0xFF);
  upload(0x38, std::vector<uint8_t>(0x1000, 0x80));
  command(0x21);
  EXPECT_EQ(answer(3), (std::vector<uint8_t>{0x00, 0x30, 0x07}));
  command(0x23);
  EXPECT_EQ(answer(1), std::vector<uint8_t>{14});
  command(0x36);
  EXPECT_EQ(answer(1), std::vector<uint8_t>{0xFF});
  command(0x2A, 20);
  EXPECT_EQ(answer(1), std::vector<uint8_t>{64});
  command(0x35, 30);
  EXPECT_EQ(answer(1), std::vector<uint8_t>{20});
  command(0x2B, 10);
  EXPECT_EQ(answer(1), std::vector<uint8_t>{64});
  command(0x3D, 40);
  EXPECT_EQ(answer(1), std::vector<uint8_t>{10});
  // Loop points: the low byte in the data register, two more bytes after the command.
  command(0x2E, 1);
  command(0x48, 0x10);
  devices.gs_out(0xB3, 0x02);
  devices.gs_out(0xB3, 0x00);
  command(0x49, 0x00);
  devices.gs_out(0xB3, 0x0F);
  devices.gs_out(0xB3, 0x00);
  EXPECT_EQ(gs_hle.samples[0].loop_start, 0x0210u);
  EXPECT_EQ(gs_hle.samples[0].loop_end, 0x0F00u);
  EXPECT_EQ(gs_hle_list()[1], "*smp 1: v=64, n=60, 4096 (L)");
  // #88-#8B, #90-#93 take one more byte, #98-#9B two: they are not taken as data.
  command(0x88, 1);
  devices.gs_out(0xB3, 0x77);
  command(0x99, 1);
  devices.gs_out(0xB3, 0x77);
  devices.gs_out(0xB3, 0x77);
  EXPECT_EQ(gs_hle.loaded, 0x1000u);
  EXPECT_EQ(gs_hle_unhandled_text(), "");
  command(0x7F);
  command(0x01);
  EXPECT_EQ(gs_hle_unhandled_text(), "01 7F ");
}

TEST_F(GsHleTest, GuestDataOutOfBoundsIsRefused) {
  // An upload beyond the card memory keeps what fits.
  std::vector<uint8_t> big(GS_HLE_MEMORY + 1000, 0x42);
  testing::internal::CaptureStdout();
  upload(0x30, big);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(gs_hle.loaded, GS_HLE_MEMORY);
  EXPECT_NE(out.find("cannot be played"), std::string::npos) << out;  // reported, not fatal
  command(0x21);
  EXPECT_EQ(answer(3), (std::vector<uint8_t>{0, 0, 0}));
  command(0x31);  // no module: nothing happens

  // Sample numbers that were never loaded, a 65th sample, a note beyond the table.
  gs_hle_reset();
  upload(0x38, std::vector<uint8_t>(100, 0x90));
  const GsHleState before = gs_hle;
  command(0x39, 200);
  command(0x80, 0);
  command(0x83, 2);
  command(0x2E, 9);
  command(0x40, 30);  // the current sample is none
  EXPECT_EQ(gs_hle.current_sample, 0);
  command(0x2E, 1);
  command(0x40, 96);
  command(0x41, 65);
  EXPECT_EQ(gs_hle.samples[0].note, before.samples[0].note);
  EXPECT_EQ(gs_hle.samples[0].volume, before.samples[0].volume);
  for (int ch = 0; ch < 4; ch++) EXPECT_EQ(gs_hle.channel_playing[ch], 0) << ch;
  EXPECT_EQ(gs_hle_unhandled_text(), "2E 39 40 41 80 83 ");
  for (int i = 1; i < 64; i++) upload(0x3E, {0x80});
  EXPECT_EQ(gs_hle.sample_count, 64);
  command(0x38);
  EXPECT_EQ(gs_hle.sample_count, 64);
  EXPECT_EQ(devices.gs_in(0xBB), 0x7E);  // no number answered
  EXPECT_NE(gs_hle_unhandled_text().find("38"), std::string::npos);
}
// Answers save dialogs with a path and records the message boxes.
class SaveDialogs final : public HostDialogs {
 public:
  std::string answer;
  std::vector<FileDialogRequest> saves;
  std::vector<std::string> boxes;
  MsgAnswer message_box(const char* title, const char* text, MsgButtons, MsgIcon, MsgAnswer d) override {
    boxes.push_back(std::string(title) + "|" + text);
    return d;
  }
  std::string save_file(FileDialogRequest& request) override {
    saves.push_back(request);
    return answer;
  }
};

TEST_F(GsHleTest, SaveMusicFromGsWritesTheModule) {
  SaveDialogs dialogs;
  HostDialogs* saved = host.dialogs;
  host.dialogs = &dialogs;
  TempDir dir;
  gs_save_music_dialog();
  EXPECT_EQ(dialogs.boxes, std::vector<std::string>{"Save music from GS|no module is loaded"});

  std::vector<uint8_t> module = square_wave_module(300, 200);
  upload(0x30, module);
  dialogs.answer = dir.file("tune");  // the default extension is added
  gs_save_music_dialog();
  ASSERT_EQ(dialogs.saves.size(), 1u);
  EXPECT_EQ(dialogs.saves[0].filters[0].description, "Amiga music module (MOD)");
  EXPECT_EQ(dialogs.saves[0].filters[0].patterns, "*.mod");
  EXPECT_EQ(read_bytes(dir.file("tune.mod")), module);

  dialogs.answer = dir.file("missing/tune.mod");
  gs_save_music_dialog();
  ASSERT_EQ(dialogs.boxes.size(), 2u);
  EXPECT_NE(dialogs.boxes[1].find("No such file or directory"), std::string::npos) << dialogs.boxes[1];
  host.dialogs = saved;
}

TEST_F(GsHleTest, MonitorDialogListsAndPlays) {
  SaveDialogs dialogs;
  HostDialogs* saved = host.dialogs;
  host.dialogs = &dialogs;
  set_type(GS_NONE);
  gs_dialog();
  EXPECT_EQ(dialogs.boxes, std::vector<std::string>{"GS|high-level GS emulation\nis not initialized"});
  set_type(GS_BASS);
  host.dialogs = saved;

  upload(0x30, square_wave_module(428, 214));
  upload(0x38, std::vector<uint8_t>(300, 0x40));
  upload(0x38, std::vector<uint8_t>(200, 0xC0));
  command(0x2E, 2);
  command(0x77);
  GsDialog d;
  ScriptedForm form;
  FormSheet frame = gs_dialog_sheet(d);
  auto rows = [&] {
    std::vector<std::string> out;
    for (const auto& row : form.lists["items"]) out.push_back(row[0]);
    return out;
  };
  ASSERT_TRUE(form.run(frame));
  EXPECT_EQ(rows(), (std::vector<std::string>{"velmor test tune (stopped)", " smp 1: v=64, n=60, 300",
                                              "*smp 2: v=64, n=60, 200"}));
  form.press = {"Play"};  // nothing selected: the module
  form.run(frame);
  form.run(frame);
  EXPECT_EQ(rows()[0], "velmor test tune (playing)");
  form.activate["items"] = 2;  // a double click plays the sample
  form.run(frame);
  EXPECT_EQ(gs_hle.channel_sample[0], 2);
  EXPECT_EQ(gs_hle.channel_playing[0], 1);
  EXPECT_EQ(gs_hle_unhandled_text(), "77 ");
  form.press = {"Clear"};
  form.run(frame);
  EXPECT_EQ(gs_hle_unhandled_text(), "");
  form.press = {"Reset"};
  form.run(frame);
  form.run(frame);
  EXPECT_EQ(rows(), std::vector<std::string>{" (stopped)"});
  form.press = {"Save music..."};
  EXPECT_FALSE(form.run(frame));
  EXPECT_TRUE(d.save);
  form.closing = true;
  d.save = false;
  EXPECT_FALSE(form.run(frame));
}

}  // namespace
