#include "app/gs_dialog.h"

#include <string>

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
