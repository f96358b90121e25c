// The storage behind the IDE devices: raw image files and host devices, the identify
// block, and the configuration step that opens them.
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "host/console.h"
#include "media/ide.h"

IdeStorage ide_storage[2];
std::vector<HostDriveInfo> host_drive_list;

namespace {

// Stays false when the scan is skipped; init_device then treats each "<model,serial>" name as not
// found without consulting the list.
bool host_drives_scanned = false;
bool channel_applied = false;  // the first apply initialises both devices

// Identify strings: two characters per word, the first in the high byte, blank-padded.
void put_string(uint8_t* block, unsigned first_word, unsigned words, const std::string& text) {
  // The i ^ 1 swaps the bytes of each pair, since words are stored low byte first: for "0.38.0" at
  // word 23, '0' lands in byte 47 and '.' in byte 46. Text longer than words * 2 is cut.
  for (unsigned i = 0; i < words * 2; i++) {
    char c = i < text.size() ? text[i] : ' ';
    block[first_word * 2 + (i ^ 1)] = uint8_t(c);
  }
}

void put_word(uint8_t* block, unsigned word, uint32_t value) {
  block[word * 2] = uint8_t(value);
  block[word * 2 + 1] = uint8_t(value >> 8);
}

uint16_t get_word(const uint8_t* block, unsigned word) {
  return uint16_t(block[word * 2] | block[word * 2 + 1] << 8);
}

// "<model,serial>" with blanks removed and letters folded, for matching.
std::string folded(const std::string& text) {
  std::string out;
  // The unsigned char matters: isspace and tolower are undefined for the negative values a plain
  // char can hold.
  for (unsigned char c : text)
    if (!isspace(c)) out += char(tolower(c));
  return out;
}

// A geometry for a disk whose record gives only its size.
void default_geometry(IdeDevice& d) {
  // From 1008 sectors up, what doesn't fill a whole cylinder stays outside the geometry: 2097152
  // sectors give 2080 cylinders with 512 sectors left over.
  if (d.total >= 16 * 63) {
    d.sectors = 63;
    d.heads = 16;
    d.cylinders = d.total / (16 * 63) > 16383 ? 16383 : d.total / (16 * 63);
  } else if (d.total) {
    // Smaller disks get a single cylinder: 200 sectors become 3 heads of 63. Limiting sectors to
    // the total keeps heads at 1 or more. A total of zero leaves the geometry untouched.
    d.sectors = d.total < 63 ? d.total : 63;
    d.heads = d.total / d.sectors;
    d.cylinders = 1;
  }
}

void close_storage(unsigned n) {
  IdeStorage& s = ide_storage[n];
  if (s.kind == STORAGE_HOST) host_drives->close(s.drive);
  else if (s.kind == STORAGE_IMAGE) close(s.drive.fd);
  // This clears `applied` as well, so init_device has to store the new record after this call, not
  // before it.
  s = IdeStorage{};
}

int open_image(unsigned n, const HardDiskRecord& r) {
  IdeStorage& s = ide_storage[n];
  IdeDevice& d = ide_devices[n];
  int fd = open(r.image, (r.readonly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  // The fallback marks only the device as read-only. The record keeps its own setting, so
  // ide_apply_config still finds it unchanged and doesn't reopen the image on each apply.
  if (fd < 0 && (errno == EACCES || errno == EROFS) && (fd = open(r.image, O_RDONLY | O_CLOEXEC)) >= 0) {
    con_warning("warning: %s is read-only here: the disk is write-protected\n", r.image);
    d.readonly = 1;
  }
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    fd = -1;
    // Set after close(), which may itself change errno; the failure path below reports this value.
    errno = EINVAL;
  }
  if (fd < 0) {
    int error = errno;
    con_error("failed to open %s", r.image);
    con_host_error(error);
    return 0;
  }
  s.kind = STORAGE_IMAGE;
  s.drive.fd = fd;
  s.bytes = uint64_t(st.st_size);
  // A sector count given in the record wins; otherwise it is the file's whole 512-byte sectors,
  // limited to 28 bits. This has to precede default_geometry, which divides the total.
  if (!d.atapi && !d.total) d.total = s.bytes / 512 > 0xFFFFFFF ? 0xFFFFFFF : uint32_t(s.bytes / 512);
  if (!d.atapi && !r.c && !r.h && !r.s) default_geometry(d);
  return 1;
}

// A host device as the record names it: "<model,serial>" or a block device path.
int open_host(unsigned n, const HardDiskRecord& r, const std::string& path) {
  IdeStorage& s = ide_storage[n];
  IdeDevice& d = ide_devices[n];
  std::string error;
  HostDriveHandle drive;
  if (!host_drives->open(path, !r.readonly, drive, error)) {
    con_error("failed to open %s", r.image);
    con_host_error_text(error.c_str());
    return 0;
  }
  if (drive.sector_size != 512 && !drive.cd) {
    con_error("unsupported sector size (%d bytes)", int(drive.sector_size));
    host_drives->close(drive);
    return 0;
  }
  s.kind = STORAGE_HOST;
  s.drive = drive;
  s.bytes = drive.bytes;
  // The opened drive decides between disk and CD, overriding the record's flag that init_device
  // stored.
  d.atapi = drive.cd;
  s.has_host_identify = host_drives->identify(drive, s.host_identify);
  uint64_t total = drive.bytes / 512;
  if (s.has_host_identify && !drive.cd) {
    const uint8_t* id = s.host_identify;
    d.cylinders = get_word(id, 1);
    d.heads = get_word(id, 3);
    d.sectors = get_word(id, 6);
    total = uint32_t(get_word(id, 60) | get_word(id, 61) << 16);
    // A disk that reports no LBA count in words 60-61 is sized from its geometry instead.
    if (!total) total = uint64_t(d.cylinders) * d.heads * d.sectors;
    if (get_word(id, 83) & 0x400) {  // LBA48: the 48-bit count in words 100-103
      uint64_t total48 = 0;
      // Runs from the highest word down, each step shifting the earlier ones up: 0x1000 in word
      // 101 and zeros elsewhere give 0x10000000, one more than the limit applied below.
      for (int w = 103; w >= 100; w--) total48 = total48 << 16 | get_word(id, unsigned(w));
      if (total48 > total) total = total48;
    }
  }
  if (total > 0xFFFFFFF) {
    con_warning("drive %d warning! LBA48 is not supported. only first 128GB visible\n", int(n));
    total = 0xFFFFFFF;
  }
  d.total = uint32_t(total);
  if (!d.sectors || !d.heads || !d.cylinders) default_geometry(d);
  return 1;
}

int find_host_drive(const char* name) {
  if (host_drive_list.empty()) {
    con_error("HDD/CD emulator can't access physical drives");
    return -1;
  }
  for (size_t i = 0; i < host_drive_list.size(); i++) {
    const HostDriveInfo& drive = host_drive_list[i];
    // Both sides are folded, so "<Some Disk, 12>" matches model "SOME DISK" with serial "12". If
    // two drives share a name, the first in the list is taken.
    if (folded("<" + drive.model + "," + drive.serial + ">") == folded(name)) return int(i);
  }
  return -1;
}

// Closes the old storage, resets the device to the record and opens the new storage.
void init_device(unsigned n, const HardDiskRecord& r) {
  close_storage(n);
  IdeDevice& d = ide_devices[n];
  d = IdeDevice{};
  // The record's values go in before opening, because open_image and open_host test them and may
  // replace them.
  d.cylinders = r.c;
  d.heads = r.h;
  d.sectors = r.s;
  d.total = r.lba;
  d.readonly = r.readonly;
  d.device_number = n ? 0x10 : 0;
  d.atapi = r.cd;
  d.phys_index = -1;
  ide_storage[n].applied = r;
  struct stat st;
  bool opened;
  if (!r.image[0]) {
    opened = false;
  } else if (r.image[0] == '<') {
    d.phys_index = host_drives_scanned ? find_host_drive(r.image) : -1;
    opened = d.phys_index >= 0 && open_host(n, r, host_drive_list[size_t(d.phys_index)].path);
    if (d.phys_index < 0) con_error("no physical device %s", r.image);
  } else if (stat(r.image, &st) == 0 && S_ISBLK(st.st_mode)) {
    opened = open_host(n, r, r.image);
  } else {
    // A path that stat cannot find also ends up here, so open_image reports the error.
    opened = open_image(n, r);
  }
  if (!opened) d.phys_index = -1;
  // Comes after opening, since open_host may have changed d.atapi.
  ide_device_reset(d, false);
}

}  // namespace

void ide_scan_host_drives() {
  host_drive_list = host_drives->list(24);
  host_drives_scanned = true;
}

void ide_apply_config() {
  for (unsigned n = 0; n < 2; n++) {
    const HardDiskRecord& r = conf.ide[n];
    const HardDiskRecord& old = ide_storage[n].applied;
    bool same = !strcmp(r.image, old.image) && r.c == old.c && r.h == old.h && r.s == old.s &&
                r.lba == old.lba && r.readonly == old.readonly && r.cd == old.cd;
    // The last condition retries a named storage that isn't open, even with an unchanged record:
    // an image missing at one apply is picked up by the next once it exists. An open, unchanged
    // device is left alone.
    if (!channel_applied || !same || (ide_storage[n].kind == STORAGE_NONE && r.image[0])) init_device(n, r);
  }
  channel_applied = true;
}

void ide_close() {
  for (unsigned n = 0; n < 2; n++) {
    close_storage(n);
    ide_devices[n] = IdeDevice{};
  }
  // Makes a later ide_apply_config initialise both devices again, even one whose record is blank
  // and so equals the cleared `applied`.
  channel_applied = false;
}

void ide_identify(unsigned n, uint8_t out[512]) {
  const IdeStorage& s = ide_storage[n];
  const IdeDevice& d = ide_devices[n];
  if (s.has_host_identify) {
    memcpy(out, s.host_identify, 512);
    return;
  }
  memset(out, 0, 512);
  put_word(out, 0, 0x045A);
  put_word(out, 1, d.cylinders);
  put_word(out, 3, d.heads);
  put_word(out, 6, d.sectors);
  put_string(out, 10, 10, "0000");
  put_word(out, 20, 3);
  put_word(out, 21, 0x200);
  put_word(out, 22, 4);
  put_string(out, 23, 4, "0.38.0");
  put_string(out, 27, 20, "VELMOR TRISKO HARD DRIVE IMAGE");
  put_word(out, 49, 0x0200);
  put_word(out, 60, d.total & 0xFFFF);
  put_word(out, 61, d.total >> 16);
  put_word(out, 80, 0x003E);
  put_word(out, 81, 0x0013);
  put_word(out, 82, 0x0060);
  out[510] = 0xA5;
  // The last byte makes all 512 bytes sum to zero modulo 256, so it must be computed after every
  // other field: if the first 511 add up to 0x30, it becomes 0xD0.
  uint8_t sum = 0;
  for (unsigned i = 0; i < 511; i++) sum = uint8_t(sum + out[i]);
  out[511] = uint8_t(-sum);
}

int ide_storage_read(unsigned n, uint64_t offset, void* data, uint32_t length) {
  const IdeStorage& s = ide_storage[n];
  if (s.kind == STORAGE_NONE || offset + length > s.bytes) return 0;
  // A short transfer counts as failure. The explicit offset means no file position is shared
  // between calls.
  return pread(s.drive.fd, data, length, off_t(offset)) == ssize_t(length);
}

int ide_storage_write(unsigned n, uint64_t offset, const void* data, uint32_t length) {
  const IdeStorage& s = ide_storage[n];
  // Never past the end: an image does not grow, a host device has no more.
  if (s.kind == STORAGE_NONE || offset + length > s.bytes) return 0;
  return pwrite(s.drive.fd, data, length, off_t(offset)) == ssize_t(length);
}

int ide_storage_flush(unsigned n) {
  const IdeStorage& s = ide_storage[n];
  return s.kind != STORAGE_NONE && fsync(s.drive.fd) == 0;
}
