/*
 * Hands the configured paths to the front end's loaders, disks before the snapshot; a failed disk
 * goes to config_error, a failed snapshot to config_alert.
 */
#include "config/autoload.h"

#include "config/config.h"
#include "config/messages.h"

void autoload(LoadDiskFn load_disk, LoadFileFn load_file) {
  for (int drive = 0; drive < 4; drive++) {
    const char* path = conf.autoload_disk[drive];
    if (path[0] && !load_disk(drive, path)) config_error("failed to autoload <%s>", path);
  }
  const char* snapshot = conf.autoload_snapshot;
  if (snapshot[0] && !load_file(snapshot)) config_alert("failed to start snapshot <%s>\n", snapshot);
}
