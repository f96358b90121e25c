// The open and save dialogs of the file front end, and the disk questions of the actions
// and of the exit path.
#pragma once
#include <string>

// The open dialog with the filter `filter_index` preselected; the filter chosen picks the
// drive for a disk image ("all" means A). With Beta 128 it previews TR-DOS catalogues.
void open_dialog(int filter_index);
// The save dialog: drive -1 offers a snapshot and every drive's disk formats, a drive
// number only that drive's (its format preselected, its file's name proposed).
void save_dialog(int drive);
// The folders the open and save dialogs start in: each the one last used, at first "DIR".
void dialog_folders(std::string& open, std::string& save);
// At start-up: the folders of the last run (an empty or missing folder is not taken).
void set_dialog_folders(const std::string& open, const std::string& save);
// The exit action's question for each changed disk, with Cancel; 0 when it was cancelled
// (the exit does not happen).
int ask_disks_before_exit();
// The exit path's question for each changed disk, Yes or No, unless the exit action asked.
void ask_disks_at_exit();
// Connects the disk front end to the save dialog and the window title (at start-up).
void plug_file_dialogs();
