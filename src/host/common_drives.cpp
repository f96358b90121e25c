// Host disks and CD drives on Linux: sysfs for the list, the mount table, swap list and
// sysfs holders for the in-use check, an exclusive open, SG_IO for identify data and packets.
#include "host/drives.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <scsi/sg.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A missing or unreadable file gives an empty string, so callers treat an absent attribute and an
// empty one alike.
std::string read_text(const fs::path& file) {
  std::ifstream f(file, std::ios::binary);
  std::stringstream text;
  text << f.rdbuf();
  return text.str();
}

std::string trimmed(std::string text) {
  // Taking the byte as unsigned keeps values from 80 up from going negative, which would make them
  // count as blank.
  auto blank = [](unsigned char c) { return c <= ' ' || c == 0x7F; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  size_t start = 0;
  while (start < text.size() && blank(text[start])) start++;
  return text.substr(start);
}

// Tries the sources in turn and stops at the first that is not blank; the result is empty when
// none has a serial.
std::string drive_serial(const fs::path& dir) {
  std::string serial = trimmed(read_text(dir / "device/serial"));
  if (serial.empty()) serial = trimmed(read_text(dir / "serial"));
  if (serial.empty()) {
    // The unit serial number VPD page: a 4-byte header, then the text.
    std::string page = read_text(dir / "device/vpd_pg80");
    // Byte 3 of the header is the text length: with 20 there, bytes 4 to 23 are taken. substr cuts
    // a length that runs past the page.
    if (page.size() > 4) serial = trimmed(page.substr(4, uint8_t(page[3])));
  }
  return serial;
}

// Compares prefixes, so "md" covers md0 as well as md127.
bool skipped_kind(const std::string& name) {
  static const char* const prefixes[] = {"loop", "ram", "zram", "dm-", "md", "nbd", "fd"};
  for (const char* p : prefixes)
    if (name.rfind(p, 0) == 0) return true;
  return false;
}

// The device numbers of a block device and of its partitions, from sysfs.
std::vector<dev_t> device_and_partitions(dev_t dev, fs::path& sys_dir) {
  // The device itself goes in first, so callers can still check it when the sysfs lookup fails. In
  // that case sys_dir comes back empty.
  std::vector<dev_t> devs{dev};
  std::error_code ec;
  // The entry, such as /sys/dev/block/8:0, is a symbolic link. Resolving it gives the device's
  // real directory, whose last component is the kernel name that open() tests for "sr".
  sys_dir = fs::canonical(fs::path("/sys/dev/block") /
                              (std::to_string(major(dev)) + ":" + std::to_string(minor(dev))),
                          ec);
  if (ec) return devs;
  for (const auto& entry : fs::directory_iterator(sys_dir, ec)) {
    // Only a partition's subdirectory holds a file named "partition"; this passes over others such
    // as "queue".
    if (!fs::exists(entry.path() / "partition")) continue;
    unsigned maj = 0, min = 0;
    if (sscanf(read_text(entry.path() / "dev").c_str(), "%u:%u", &maj, &min) == 2)
      devs.push_back(makedev(maj, min));
  }
  return devs;
}

// Compares device numbers instead of names, so a link under /dev/disk still matches its disk.
// Mount sources that are not paths, such as "proc" or "tmpfs", fail the leading slash test.
bool block_device_in(const std::string& path, const std::vector<dev_t>& devs) {
  struct stat st;
  return path.size() > 1 && path[0] == '/' && stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode) &&
         std::find(devs.begin(), devs.end(), st.st_rdev) != devs.end();
}

// The reason the device is in use by the host, or "".
std::string in_use(const std::string& path, dev_t dev) {
  fs::path sys_dir;
  std::vector<dev_t> devs = device_and_partitions(dev, sys_dir);
  std::istringstream mounts(read_text("/proc/self/mounts"));
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream fields(line);
    std::string source, target;
    fields >> source >> target;
    if (block_device_in(source, devs)) return source + " is mounted on " + target;
  }
  std::istringstream swaps(read_text("/proc/swaps"));
  for (std::string line; std::getline(swaps, line);) {
    // The heading line of the swap table needs no special case: its first word does not start with
    // a slash, so block_device_in rejects it.
    std::string source = line.substr(0, line.find_first_of(" \t"));
    if (block_device_in(source, devs)) return source + " is in use as swap";
  }
  std::error_code ec;
  // Device-mapper volumes and RAID arrays built on the disk appear as entries in "holders", of the
  // disk or of a partition. The mount table would name the volume and not the disk beneath it, so
  // the checks above miss this case.
  std::vector<fs::path> dirs{sys_dir};
  for (const auto& entry : fs::directory_iterator(sys_dir, ec))
    if (fs::exists(entry.path() / "partition")) dirs.push_back(entry.path());
  for (const fs::path& dir : dirs) {
    fs::directory_iterator holders(dir / "holders", ec);
    // An empty folder gives an iterator equal to the end iterator, meaning that nothing holds this
    // device.
    if (!ec && holders != fs::directory_iterator())
      return path + " is held by " + holders->path().filename().string();
  }
  return "";
}

// ATA PASS-THROUGH(16), PIO data-in of one 512-byte block: IDENTIFY (PACKET) DEVICE.
int ata_identify(int fd, uint8_t command, uint8_t out[512]) {
  // 0x85 is the pass-through opcode, and protocol 4 (PIO data-in) sits one bit up in byte 1. 0x0E
  // says that data comes from the device and that its length is counted in blocks in the sector
  // count field, which is byte 6.
  uint8_t cdb[16] = {0x85, 4 << 1, 0x0E};
  cdb[6] = 1;
  cdb[14] = command;
  uint8_t sense[32];
  sg_io_hdr_t io = {};
  io.interface_id = 'S';
  io.cmd_len = sizeof cdb;
  io.cmdp = cdb;
  io.dxfer_direction = SG_DXFER_FROM_DEV;
  io.dxferp = out;
  io.dxfer_len = 512;
  io.sbp = sense;
  io.mx_sb_len = sizeof sense;
  io.timeout = 10000;
  // A short transfer counts as a failure too, because part of `out` would not have been filled.
  return ioctl(fd, SG_IO, &io) == 0 && !io.masked_status && !io.host_status && !io.resid;
}

// Implements the drive interface on sysfs and ioctls. It keeps no state of its own: the descriptor
// and sizes live in the caller's HostDriveHandle, which open fills and close invalidates.
class LinuxDrives final : public HostDrives {
 public:
  std::vector<HostDriveInfo> list(unsigned limit) override {
    std::vector<HostDriveInfo> drives;
    std::error_code ec;
    std::vector<fs::path> dirs;
    for (const auto& entry : fs::directory_iterator("/sys/block", ec)) dirs.push_back(entry.path());
    // Directory order is unspecified, so sorting keeps the list steady between calls. The limit
    // below counts accepted drives, not the entries skipped.
    std::sort(dirs.begin(), dirs.end());
    for (const fs::path& dir : dirs) {
      std::string name = dir.filename().string();
      if (drives.size() >= limit) break;
      if (skipped_kind(name)) continue;
      HostDriveInfo info;
      info.path = "/dev/" + name;
      // SCSI peripheral type 5 is a CD or DVD drive, which catches one whose kernel name does not
      // start with "sr".
      info.cd = name.rfind("sr", 0) == 0 || trimmed(read_text(dir / "device/type")) == "5";
      // The kernel counts the size in 512-byte units whatever the device's block size.
      if (!info.cd) info.bytes = strtoull(read_text(dir / "size").c_str(), nullptr, 10) * 512;
      // A disk of size zero has no medium, like an empty card reader. CD drives stay listed
      // without a disc.
      if (!info.cd && info.bytes == 0) continue;
      info.model = trimmed(read_text(dir / "device/model"));
      info.serial = drive_serial(dir);
      drives.push_back(info);
    }
    return drives;
  }

  int open(const std::string& path, bool writable, HostDriveHandle& drive, std::string& error) override {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      error = strerror(errno);
      return 0;
    }
    if (!S_ISBLK(st.st_mode)) {
      error = "not a block device";
      return 0;
    }
    // This check comes before the open because it can name the mount, swap or holder, where the
    // kernel would only report EBUSY.
    error = in_use(path, st.st_rdev);
    if (!error.empty()) return 0;
    // O_EXCL claims the device: the kernel refuses while anything has it mounted or claimed.
    int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_EXCL | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      error = errno == EBUSY ? "the device is in use by the host" : strerror(errno);
      return 0;
    }
    // Resetting the handle leaves the default sizes in place when one of the queries below fails.
    drive = HostDriveHandle{};
    drive.fd = fd;
    int sector = 0;
    if (ioctl(fd, BLKSSZGET, &sector) == 0 && sector > 0) drive.sector_size = uint32_t(sector);
    uint64_t bytes = 0;
    if (ioctl(fd, BLKGETSIZE64, &bytes) == 0) drive.bytes = bytes;
    fs::path sys_dir;
    // Called only for sys_dir; the list of device numbers is dropped.
    device_and_partitions(st.st_rdev, sys_dir);
    drive.cd = sys_dir.filename().string().rfind("sr", 0) == 0 ||
               trimmed(read_text(sys_dir / "device/type")) == "5";
    return 1;
  }

  int identify(const HostDriveHandle& drive, uint8_t out[512]) override {
    // A disk is first asked through the kernel's own identify call, with the pass-through as the
    // fallback. CD drives go straight to the pass-through, as packet devices answer A1 and not EC.
    if (!drive.cd && ioctl(drive.fd, HDIO_GET_IDENTITY, out) == 0) return 1;
    return ata_identify(drive.fd, drive.cd ? 0xA1 : 0xEC, out);
  }

  int packet(const HostDriveHandle& drive, const uint8_t cdb[12], uint8_t* data, uint32_t length,
             PacketDirection direction, HostPacketResult& result) override {
    uint8_t command[12];
    // The request header takes a non-const command pointer, hence the copy.
    memcpy(command, cdb, sizeof command);
    result = HostPacketResult{};
    sg_io_hdr_t io = {};
    io.interface_id = 'S';
    io.cmd_len = sizeof command;
    io.cmdp = command;
    io.dxfer_direction = direction == PACKET_NONE        ? SG_DXFER_NONE
                         : direction == PACKET_TO_DEVICE ? SG_DXFER_TO_DEV
                                                         : SG_DXFER_FROM_DEV;
    io.dxferp = length ? data : nullptr;
    io.dxfer_len = direction == PACKET_NONE ? 0 : length;
    io.sbp = result.sense;
    io.mx_sb_len = sizeof result.sense;
    io.timeout = 30000;
    if (ioctl(drive.fd, SG_IO, &io) != 0 || io.host_status) return 0;
    // The residual is the part not transferred: 2048 bytes asked for with a residual of 1536 gives
    // 512.
    result.bytes = io.dxfer_len - uint32_t(io.resid > 0 ? io.resid : 0);
    // A command the drive rejects still returns 1, since the packet was delivered. A nonzero
    // sense_len marks the rejection, so it is at least 1 even when no sense bytes arrived.
    if (io.masked_status) result.sense_len = io.sb_len_wr ? io.sb_len_wr : 1;
    return 1;
  }

  void close(HostDriveHandle& drive) override {
    if (drive.fd >= 0) ::close(drive.fd);
    // Clearing the descriptor makes a second close harmless; otherwise it could close an unrelated
    // file that had reused the number.
    drive.fd = -1;
  }
};

LinuxDrives linux_drives;

}  // namespace

HostDrives* host_drives = &linux_drives;
