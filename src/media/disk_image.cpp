/*
 * Looks the image type up in one table and runs its reader or writer. A read fills a scratch drive
 * on the heap, which replaces the real drive only on success. A write runs on the real drive and
 * goes through its track cache. Both then invalidate that cache, so the next access has to load
 * its track afresh.
 */
#include "media/disk_image.h"

#include <strings.h>

#include <memory>

namespace {
using Reader = int (*)(FloppyDrive&, const uint8_t*, size_t, std::string&);
using Writer = int (*)(FloppyDrive&, std::vector<uint8_t>&, std::string&);

struct DiskFormat {
  FileType type;
  const char* name;
  const char* extension;  // without the dot
  Reader read;
  Writer write;           // null: not written
};

// A type without a row is refused by every lookup below. A null writer also keeps its row out of
// the extension match, so Hobeta names are recognised separately.
const DiskFormat formats[] = {
    {FT_TRD, "TRD", "trd", read_trd, write_trd},
    {FT_SCL, "SCL", "scl", read_scl, write_scl},
    {FT_FDI, "FDI", "fdi", read_fdi, write_fdi},
    {FT_TD0, "TD0", "td0", read_td0, write_td0},
    {FT_UDI, "UDI", "udi", read_udi, write_udi},
    {FT_ISD, "ISD", "isd", read_isd, write_isd},
    {FT_PRO, "PRO", "pro", read_pro, write_pro},
    {FT_HOBETA, "Hobeta", "$", read_hobeta, nullptr},
};

const DiskFormat* format_of(FileType type) {
  for (const DiskFormat& f : formats)
    if (f.type == type) return &f;
  return nullptr;
}
}  // namespace

int read_disk_image(FloppyDrive& d, FileType type, const uint8_t* data, size_t size, std::string& message) {
  const DiskFormat* f = format_of(type);
  message.clear();
  if (!f) {
    message = "not a disk image";
    return 0;
  }
  // Built aside, so that a refused image leaves the drive as it was.
  auto scratch = std::make_unique<FloppyDrive>();
  // The Hobeta reader adds a file to the disk already present, so it needs a copy of it; the other
  // readers start from an empty drive.
  if (type == FT_HOBETA) {
    *scratch = d;
    invalidate_track(*scratch);  // its cache pointed into the drive's storage
  }
  if (!f->read(*scratch, data, size, message)) return 0;
  d = std::move(*scratch);
  invalidate_track(d);
  return 1;
}

int write_disk_image(FloppyDrive& d, FileType type, std::vector<uint8_t>& out, std::string& message) {
  const DiskFormat* f = format_of(type);
  out.clear();
  if (!f || !f->write) {
    message = std::string("disks cannot be written as ") + (f ? f->name : "this type");
    return 0;
  }
  if (!has_disk(d)) {
    message = "the drive holds no disk";
    return 0;
  }
  int ok = f->write(d, out, message);
  invalidate_track(d);
  return ok;
}

bool disk_format_writable(FileType type) {
  const DiskFormat* f = format_of(type);
  return f && f->write;
}

FileType disk_format_of_name(const std::string& path) {
  size_t dot = path.rfind('.'), slash = path.rfind('/');
  // A dot before the last slash belongs to a folder: "disks.old/game" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return FT_UNKNOWN;
  std::string ext = path.substr(dot + 1);
  // "game.$C" gives "$C", two characters; the second can be anything.
  if (ext.size() == 2 && (ext[0] == '$' || ext[0] == '!')) return FT_HOBETA;
  for (const DiskFormat& f : formats)
    if (f.write && !strcasecmp(ext.c_str(), f.extension)) return f.type;
  return FT_UNKNOWN;
}

const char* disk_format_name(FileType type) {
  const DiskFormat* f = format_of(type);
  return f ? f->name : "";
}
