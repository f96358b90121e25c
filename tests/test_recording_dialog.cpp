// The sound-recording dialog: "Save Sound" starts a WAV or VTX recording by the filter
// chosen, the next press finishes it, a VTX file after its properties sheet.
#include <fstream>

#include "app/emul.h"
#include "app/recording_dialog.h"
#include "sound/ay.h"
#include "test_actions_util.h"
#include "tool_util.h"

namespace {

using namespace actions_test;

std::vector<uint8_t> read_bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Answers the save dialog with a name and a filter, and fills the properties sheet.
class RecordingDialogs final : public HostDialogs {
 public:
  std::string answer;   // the path typed into the save dialog
  int filter = 0;
  std::string song;     // typed into "Song name:"
  int sheet_button = 0; // OK
  std::vector<std::string> titles, messages;
  MsgAnswer message_box(const char* title, const char* text, MsgButtons, MsgIcon, MsgAnswer d) override {
    messages.push_back(std::string(title) + ": " + text);
    return d;
  }
  std::string save_file(FileDialogRequest& request) override {
    titles.push_back(request.title);
    filters = request.filters;
    request.filter_index = filter;
    return answer;
  }
  int form_sheet(FormSheet& sheet) override {
    titles.push_back(sheet.title);
    for (UiControl& c : sheet.controls(0))
      if (c.label == "Song name:") c.changed(0, song);
    for (UiControl& c : sheet.controls(0))
      if (c.label == "Song name:") shown_song = c.text;
    sheet.pressed(sheet_button);
    return sheet_button;
  }
  std::vector<FileFilter> filters;
  std::string shown_song;
};

class RecordingDialog : public MachineFixture {
 protected:
  void SetUp() override {
    MachineFixture::SetUp();
    host.dialogs = &dialogs;
  }
  void TearDown() override {
    if (sound_recording_mode() != REC_OFF) {
      std::string message;
      stop_sound_recording(nullptr, message);
    }
    MachineFixture::TearDown();
  }
  RecordingDialogs dialogs;
};

}  // namespace

TEST_F(RecordingDialog, WavByItsFilterThenFinishedAtTheNextPress) {
  dialogs.answer = (dir / "tune").string();  // no extension: the filter's is added
  sound_recording_dialog();
  ASSERT_EQ(dialogs.titles, std::vector<std::string>{"Save Sound"});
  ASSERT_EQ(dialogs.filters.size(), 2u);
  EXPECT_EQ(dialogs.filters[0].description, "All sound (WAV)");
  EXPECT_EQ(dialogs.filters[1].description, "AY sound (VTX)");
  ASSERT_EQ(sound_recording_mode(), REC_WAV);
  EXPECT_EQ(status(), "recording sound to " + (dir / "tune.wav").string());
  for (int f = 0; f < 10; f++) emulate_frame();
  sound_recording_dialog();
  EXPECT_EQ(sound_recording_mode(), REC_OFF);
  EXPECT_EQ(dialogs.messages, std::vector<std::string>{"Save sound: WAV save done"});
  std::vector<uint8_t> wav = read_bytes_of(dir / "tune.wav");
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
}

TEST_F(RecordingDialog, VtxAsksItsPropertiesAndCancelKeepsRecording) {
  REQUIRE_TOOL("lha");
  dialogs.answer = (dir / "tune.vtx").string();
  dialogs.filter = 1;
  sound_recording_dialog();
  ASSERT_EQ(sound_recording_mode(), REC_VTX);
  // A tone on channel A, so that the frames are not silence.
  ay_chips[0].regs[0] = 0x40;
  ay_chips[0].regs[7] = 0x3E;
  ay_chips[0].regs[8] = 15;
  for (int f = 0; f < 20; f++) emulate_frame();
  dialogs.sheet_button = 1;  // Cancel
  sound_recording_dialog();
  EXPECT_EQ(sound_recording_mode(), REC_VTX) << "cancelled: still recording";
  dialogs.sheet_button = 0;
  dialogs.song = "Test tune";
  sound_recording_dialog();
  EXPECT_EQ(dialogs.shown_song, "Test tune");
  EXPECT_EQ(sound_recording_mode(), REC_OFF);
  ASSERT_EQ(dialogs.titles.back(), "Save VTX - Properties");
  std::vector<uint8_t> vtx = read_bytes_of(dir / "tune.vtx");
  ASSERT_GT(vtx.size(), 30u);
  std::string head(vtx.begin(), vtx.begin() + 2);
  EXPECT_TRUE(head == "ay" || head == "ym") << head;
  EXPECT_EQ(std::string(vtx.begin() + 16, vtx.begin() + 25), "Test tune");
}
