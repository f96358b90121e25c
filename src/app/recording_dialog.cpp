/*
 * Runs the sound recorder from one command that starts a recording or ends the running one,
 * depending on the recorder's mode. Starting asks for a file and takes the format from the chosen
 * filter; ending a VTX recording first fills a VtxProperties through a sheet, then hands it to the
 * recorder. Sound output is stopped before either half and restarted after it, also when the user
 * cancels.
 */
#include "app/recording_dialog.h"

#include <cstdlib>

#include "app/file_dialogs.h"
#include "app/input.h"
#include "app/sound_output.h"
#include "config/load.h"
#include "config/paths.h"
#include "config/status.h"
#include "host/file_browser.h"
#include "host/host.h"
#include "sound/sound.h"

namespace {

void start_recording() {
  std::string open, save;
  dialog_folders(open, save);
  FileDialogRequest request;
  request.title = "Save Sound";
  request.directory = save;
  request.filters = {{"All sound (WAV)", "*.wav"}, {"AY sound (VTX)", "*.vtx"}};
  request.name = "sound.wav";
  std::string path = host.dialogs->save_file(request);
  if (path.empty()) return;
  // The folder is kept as soon as a name is chosen, even if the recording then fails to start.
  set_dialog_folders("", browser_parent(path));
  // `filter_index` counts from 0 in the order of `filters`, so this test and that list must change
  // together.
  bool vtx = request.filter_index == 1;
  // A name without an extension gets the chosen filter's.
  std::string name = path.substr(path.find_last_of('/') + 1);
  // Only the part after the last slash is searched: "/my.songs/take" with the VTX filter becomes
  // "/my.songs/take.vtx".
  if (name.find('.') == std::string::npos) path += vtx ? ".vtx" : ".wav";
  std::string message;
  if (!start_sound_recording(path, vtx ? REC_VTX : REC_WAV, message)) {
    set_status(message.c_str());
    host.dialogs->message_box("Save Sound", message.c_str(), MSG_OK_ONLY, MSG_ICON_ERROR, MSG_OK);
    return;
  }
  set_status(("recording sound to " + display_path(path)).c_str());
}

void finish_recording() {
  VtxProperties props;
  if (sound_recording_mode() == REC_VTX) {
    uint16_t table[32];
    read_volume_table(table);
    props.chip_type = vtx_default_chip_type(table);
    std::string year;
    FormSheet sheet = vtx_properties_sheet(props, year);
    // Cancel leaves the recording running.
    if (host.dialogs->form_sheet(sheet) != 0) return;
  }
  std::string message;
  bool done = stop_sound_recording(&props, message);
  set_status(message.c_str());
  host.dialogs->message_box("Save sound", message.c_str(), MSG_OK_ONLY,
                            done ? MSG_ICON_INFORMATION : MSG_ICON_ERROR, MSG_OK);
}

}  // namespace

// Edits go straight into `props` and `year_text` through references held by the callbacks, so both
// must outlive the returned sheet.
FormSheet vtx_properties_sheet(VtxProperties& props, std::string& year_text) {
  FormSheet sheet;
  sheet.title = "Save VTX - Properties";
  sheet.pages = {"VTX"};
  sheet.buttons = {"OK", "Cancel"};
  sheet.enter_button = 0;
  sheet.escape_button = 1;
  // Each frame: the fields from the properties being edited.
  sheet.controls = [&props, &year_text](int) {
    std::vector<UiControl> out;
    out.push_back(ui_field("Song name:", props.song, 200));
    out.push_back(ui_field("Author:", props.author, 200));
    out.push_back(ui_field("Software:", props.software, 200));
    out.push_back(ui_field("Tracker:", props.tracker, 200));
    out.push_back(ui_field("Comment:", props.comment, 200));
    UiControl chip;
    chip.kind = UI_CHOICE;
    chip.label = "Chip type:";
    // The position in this list is stored as the chip type, so the names must stay in the order of
    // those values.
    chip.options.assign(vtx_chip_names, vtx_chip_names + 6);
    chip.value = props.chip_type;
    chip.changed = [&props](int v, const std::string&) { props.chip_type = uint8_t(v); };
    out.push_back(chip);
    UiControl year = ui_field("Year:", year_text, 4);
    year.changed = [&props, &year_text](int, const std::string& t) {
      year_text = t.substr(0, 4);
      // Four digits give at most 9999, which fits uint16_t; empty text gives 0.
      props.year = uint16_t(strtoul(year_text.c_str(), nullptr, 10));
    };
    out.push_back(year);
    return out;
  };
  // OK or Cancel: either ends the dialog.
  sheet.pressed = [](int) { return true; };
  return sheet;
}

void sound_recording_dialog() {
  sound_output_stop();
  if (sound_recording_mode() == REC_OFF) start_recording();
  else finish_recording();
  flush_input();
  sound_output_restart();
  reset_sound_timings();
}
