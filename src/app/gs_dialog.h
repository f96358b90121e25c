// The General Sound dialogs: the monitor's "GS high-level emulation" and "Save music from GS".
#pragma once

// "Save music from GS": a save dialog for the module the high-level card holds, written
// with its bytes unchanged; a missing module or a failed write is shown in a message box.
void gs_save_music_dialog();
