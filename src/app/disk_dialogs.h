// The questions and dialogs around the disks in drives A-D.
#pragma once

// "Disk A: changed. Save ?" for a drive whose disk was written: Yes saves it (through the
// save dialog of that drive), No forgets the changes. 1 to go on (also when the disk was
// not changed), 0 when the user chose Cancel or the save failed.
int ask_save_changed_disk(int drive);
// The save dialog of a drive: the writable formats, the disk's own file proposed. 1 when
// the image was written (the status line says where), 0 when cancelled or failed (the
// status line says why).
int save_disk_dialog(int drive);
// The drive's disk removed, after ask_save_changed_disk().
void remove_disk(int drive);
