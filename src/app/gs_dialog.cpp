/*
 * Shows the sheet that lists, plays and resets what the high-level General Sound card holds, and
 * saves its module to a file. gs_dialog() owns the GsDialog that the sheet's callbacks hold by
 * reference, so that state has to outlive the sheet. When the sheet has closed, the save flag left
 * in it decides whether the save dialog opens. Both entry points stop with a message when
 * conf.gs_type is not GS_BASS.
 */
#include "app/gs_dialog.h"

#include <string>
#include <vector>

#include "config/config.h"
#include "host/file_browser.h"
#include "host/host.h"
#include "sound/gs_hle.h"

void gs_save_music_dialog() {
  const char* title = "Save music from GS";
  if (conf.gs_type != GS_BASS || !gs_hle.module_length) {
    host.dialogs->message_box(title, "no module is loaded", MSG_OK_ONLY, MSG_ICON_INFORMATION, MSG_OK);
    return;
  }
  FileDialogRequest request;
  request.title = title;
  request.directory = browser_start_directory(conf.dir);
  request.filters = {{"Amiga music module (MOD)", "*.mod"}};
  std::string path = host.dialogs->save_file(request);
  if (path.empty()) return;
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
  // name. Starting there keeps a dot in a folder from counting as an extension: "/a.b/song"
  // becomes "/a.b/song.mod".
  const size_t name = path.find_last_of('/') + 1;
  if (path.find('.', name) == std::string::npos) path += ".mod";
  std::string error;
  if (!gs_save_module(path, error))
    host.dialogs->message_box(title, (path + ": " + error).c_str(), MSG_OK_ONLY, MSG_ICON_ERROR, MSG_OK);
}

FormSheet gs_dialog_sheet(GsDialog& d) {
  FormSheet sheet;
  sheet.title = "GS high-level emulation";
  sheet.buttons = {"OK", "Save &music..."};
  sheet.escape_button = 0;
  // The entry chosen: 0 plays the module, n sample n.
  auto play = [](int row) { gs_hle_activate(row > 0 ? unsigned(row) : 0); };
  sheet.controls = [&d, play](int) {
    std::vector<std::string> rows = gs_hle_list();
    // The list is read anew here and may be shorter than before; a selection past its end turns
    // into -1, no entry.
    if (d.selected >= int(rows.size())) d.selected = -1;
    std::vector<UiControl> out;
    out.push_back(ui_list("##items", rows, d.selected, 12, play));
    // With no selection d.selected is -1, which play() turns into 0, the module.
    out.push_back(ui_button("&Play", [&d, play] { play(d.selected); }));
    out.push_back(ui_same_line(ui_button("&Reset", [&d] {
      gs_hle_reset();
      d.selected = -1;
    })));
    out.push_back(ui_same_line(ui_button("&Clear", gs_hle_clear_unhandled)));
    out.push_back(ui_label("unhandled GS commands:"));
    out.push_back(ui_label(gs_hle_unhandled_text()));
    return out;
  };
  // "Save music" closes the dialog; the save dialog follows.
  sheet.pressed = [&d](int button) {
    d.save = button == 1;
    return true;
  };
  return sheet;
}

void gs_dialog() {
  if (conf.gs_type != GS_BASS) {
    host.dialogs->message_box("GS", "high-level GS emulation\nis not initialized", MSG_OK_ONLY,
                              MSG_ICON_INFORMATION, MSG_OK);
    return;
  }
  GsDialog dialog;
  FormSheet sheet = gs_dialog_sheet(dialog);
  host.dialogs->form_sheet(sheet);
  if (dialog.save) gs_save_music_dialog();
}
