// The disk side of the file front end: an image from the load buffer into a drive, the
// question about a changed disk, saving a drive's disk, ejecting, and the catalogue
// preview of the open dialog.
#pragma once
#include <string>
#include <vector>

#include "media/fileload.h"

// The save dialog for one drive's disk; the application installs it (null: no dialog, so
// a changed disk cannot be saved from a question).
extern void (*disk_save_dialog)(int drive);
// Called with the path of an image loaded into a drive or saved from one (the window
// title and the recent files follow it).
extern void (*disk_title)(const char* path);

// Asks "Disk A: changed. Save ?" (title "Save disk") when the drive's disk is changed: Yes,
// No and Cancel, or only Yes and No while the program is closing. Yes runs the save dialog.
// 1 to go on (saved or No), 0 for Cancel or a Yes after which the disk is still changed.
int ask_to_save(int drive, bool closing);
// The question for drives A to D in order; 0 at the first that is cancelled.
int ask_to_save_all(bool closing);

// An image of `type` in the load buffer, read from `path`, into the drive of current_drive
// (-1: the automatic choice); asks before replacing a changed disk and before loading an
// image that another drive holds. 1 when loaded (or the user chose not to load it twice);
// 0 when refused or cancelled, the reason printed.
int load_disk_file(FileType type, const char* path);

// Empties a drive, after the question about a changed disk; 0 when cancelled.
int eject_drive(int drive);

// Writes drive's disk as `type` to `chosen` (the extension of the type appended when the
// name has another or none), asking before overwriting a file. 1 when saved: the disk is no
// longer changed and names the file. 0 when it failed (reported in a message box, the disk
// stays changed) or the user declined to overwrite (`declined` set).
int save_disk_file(int drive, FileType type, const char* chosen, bool& declined);

// The name a drive's disk is proposed to be saved under: its file's path without the
// extension ("" when its folder is gone).
std::string disk_save_name(int drive);

// One catalogue line of the dialogs' preview.
struct PreviewEntry {
  std::string name;  // the 8 characters of the name
  char type;
  unsigned sectors;
};
// The catalogue of a ".trd" (its directory sectors) or ".scl" file (its catalogue): entries
// to the first that starts with 0, erased ones only with `show_erased`, only BASIC
// programs with `basic_only`. Empty for other files.
std::vector<PreviewEntry> disk_preview(const std::string& path, bool basic_only, bool show_erased);
