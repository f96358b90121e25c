// Loading the configured disk images and snapshot after the first reset.
#pragma once

// The file front end's loads, each returning 1 on success: a disk image into drive 0-3, and
// any file (a snapshot or tape) as if opened by the user.
using LoadDiskFn = int (*)(int drive, const char* path);
using LoadFileFn = int (*)(const char* path);

// Loads conf.autoload_disk[0..3] into drives A-D and then conf.autoload_snapshot, skipping
// empty entries. Failures print "failed to autoload <path>" and "failed to start snapshot
// <path>"; loading goes on after them.
void autoload(LoadDiskFn load_disk, LoadFileFn load_file);
