// The General Sound dialogs: the monitor's "GS high-level emulation" ("mon.gs") and
// "Save music from GS".
#pragma once
#include "host/host.h"

struct GsDialog {
  int selected = -1;      // list entry: 0 the module, n sample n
  bool save = false;      // "Save music": the save dialog follows once this one is closed
};

// The "GS high-level emulation" dialog over its state.
FormSheet gs_dialog_sheet(GsDialog& dialog);
// "mon.gs": the dialog while the high-level card runs, else the message that it does not.
void gs_dialog();

// "Save music from GS": a save dialog for the module the high-level card holds, written
// with its bytes unchanged; a missing module or a failed write is shown in a message box.
void gs_save_music_dialog();
