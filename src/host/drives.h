// The host's disks and CD drives for the IDE emulation: Linux block devices, read and
// written with pread/pwrite on the descriptor that open() returns, CD commands through SG_IO.
// Only devices the user names are opened; a device in use by the host is refused.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct HostDriveInfo {
  std::string path;    // the device file, "/dev/sdb"
  std::string model;   // blanks trimmed; may be empty
  std::string serial;  // blanks trimmed; may be empty
  bool cd = false;     // a CD/DVD drive
  uint64_t bytes = 0;  // capacity (0 for a CD drive)
};

// An open host device.
struct HostDriveHandle {
  int fd = -1;
  uint32_t sector_size = 512;  // logical block size
  uint64_t bytes = 0;          // capacity (0 for a CD drive without a disc)
  bool cd = false;
};

// What a CD command returned.
struct HostPacketResult {
  uint32_t bytes = 0;     // data bytes transferred
  uint8_t sense[18] = {}; // fixed-format sense data after a CHECK CONDITION
  uint8_t sense_len = 0;  // 0: the command succeeded
};

enum PacketDirection : uint8_t { PACKET_NONE, PACKET_FROM_DEVICE, PACKET_TO_DEVICE };

class HostDrives {
 public:
  virtual ~HostDrives() = default;
  // At start-up: up to `limit` whole disks and CD drives (no partitions, loop, RAM or
  // device-mapper devices).
  virtual std::vector<HostDriveInfo> list(unsigned limit) = 0;
  // Opens a device, read-only unless `writable`, as its only user: refused when a partition
  // of it is mounted, used as swap or held by another device, or the kernel has it claimed.
  // 0 with the reason (the host's error text) in `error`.
  virtual int open(const std::string& path, bool writable, HostDriveHandle& drive,
                   std::string& error) = 0;
  // The device's own 512-byte identify block (IDENTIFY DEVICE, IDENTIFY PACKET DEVICE for a
  // CD), words in host order; 0 when the device gives none (USB and virtual disks).
  virtual int identify(const HostDriveHandle& drive, uint8_t out[512]) = 0;
  // Sends a 12-byte ATAPI packet to a CD drive; `data` holds `length` bytes for the
  // direction given. 0 when the request could not be delivered at all.
  virtual int packet(const HostDriveHandle& drive, const uint8_t cdb[12], uint8_t* data,
                     uint32_t length, PacketDirection direction, HostPacketResult& result) = 0;
  virtual void close(HostDriveHandle& drive) = 0;
};

// The Linux devices; tests install a stand-in.
extern HostDrives* host_drives;

