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
  const size_t name = path.find_last_of('/') + 1;
  if (path.find('.', name) == std::string::npos) path += ".mod";
  std::string error;
  if (!gs_save_module(path, error))
    host.dialogs->message_box(title, (path + ": " + error).c_str(), MSG_OK_ONLY, MSG_ICON_ERROR, MSG_OK);
}

bool gs_dialog_frame(HostForm& form, GsDialog& d) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : gs_hle_list()) rows.push_back({line});
  if (d.selected >= int(rows.size())) d.selected = -1;
  bool activated = form.list("items", {}, {}, rows, d.selected, 12);
  if (form.button("&Play") || activated) gs_hle_activate(d.selected > 0 ? unsigned(d.selected) : 0);
  form.same_line();
  if (form.button("&Reset")) {
    gs_hle_reset();
    d.selected = -1;
  }
  form.same_line();
  if (form.button("&Clear")) gs_hle_clear_unhandled();
  form.same_line();
  d.save = form.button("Save &music...");
  form.label("unhandled GS commands:");
  std::string unhandled = gs_hle_unhandled_text();
  form.edit("unhandled", unhandled, 3 * 256, false);
  bool closing = form.button("OK") || form.close_requested();
  return !(closing || d.save);
}

void gs_dialog() {
  if (conf.gs_type != GS_BASS) {
    host.dialogs->message_box("GS", "high-level GS emulation\nis not initialized", MSG_OK_ONLY,
                              MSG_ICON_INFORMATION, MSG_OK);
    return;
  }
  GsDialog dialog;
  host.dialogs->run_form("GS high-level emulation", [&](HostForm& form) { return gs_dialog_frame(form, dialog); });
  if (dialog.save) gs_save_music_dialog();
}
