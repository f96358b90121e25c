// The IDE channel: a master and a slave device (hard disk or ATAPI CD) behind the interface
// ports, each backed by a raw image file or a host disk or CD drive. The interface scheme's
// port decoding is the port map's; the channel is reached through `devices.ide_*`.
#pragma once
#include <cstdint>
#include <string>

#include "config/config.h"
#include "host/drives.h"

// What the data register is doing.
enum IdeTransfer : uint8_t {
  IDE_IDLE = 0,
  IDE_IDENTIFY = 1,   // identify data to the host
  IDE_READ = 2,       // sectors to the host
  IDE_WRITE = 4,      // sectors from the host
  IDE_FORMAT = 5,     // a track's format data from the host (discarded)
  IDE_PACKET = 6,     // the 12 bytes of an ATAPI packet from the host
  IDE_ATAPI_IN = 7,   // packet data to the host
  IDE_ATAPI_OUT = 8,  // packet data from the host
};

// Status values.
enum : uint8_t {
  IDE_ST_READY = 0x50,        // DRDY, DSC
  IDE_ST_DRQ = 0x58,          // ready, data request
  IDE_ST_ERROR = 0x51,        // ready, error
  IDE_ST_OUT_OF_RANGE = 0x61, // ready, fault, error
  IDE_ST_FAULT = 0x71,        // ready, fault, seek complete, error
  IDE_ST_PACKET_DRQ = 0x08,   // ATAPI: data request only
  IDE_ST_BSY = 0x80,
};

// Device control register bits.
enum : uint8_t { IDE_CTL_NIEN = 0x02, IDE_CTL_SRST = 0x04 };

// The largest ATAPI data phase: 31 CD sectors of 2048 bytes fit below 65535 bytes.
constexpr uint32_t ATAPI_MAX_BYTES = 65534;
constexpr uint32_t IDE_BUFFER_SIZE = 65536;

struct IdeDevice {
  uint32_t cylinders, heads, sectors, total;  // geometry; total = LBA sectors
  uint32_t word_index, word_count;            // of the current transfer
  int32_t phys_index;     // host drive list index, -1 for an image file
  // task file
  uint8_t error, count, sector, cyl_low, cyl_high, drive_head, status;
  uint8_t control, features;
  uint8_t int_pending;
  uint8_t readonly;
  uint8_t device_number;  // 0 master, 0x10 slave: compared with drive/head bit 4
  uint8_t atapi;          // a CD drive
  uint8_t transfer;       // an IdeTransfer
  uint8_t packet[12];     // the last ATAPI packet
  uint8_t sense[18];      // a host CD drive's sense data after a failed command
  uint8_t sense_len;
  uint8_t buffer[IDE_BUFFER_SIZE];  // saved only while a transfer uses it
};

enum IdeStorageKind : uint8_t { STORAGE_NONE, STORAGE_IMAGE, STORAGE_HOST };

// The open backing storage of a device (not machine state: it follows the configuration).
struct IdeStorage {
  uint8_t kind = STORAGE_NONE;
  HostDriveHandle drive;      // the image file's or the host device's descriptor
  uint64_t bytes = 0;         // size of the image or device
  uint8_t host_identify[512]; // a host device's own identify block
  bool has_host_identify = false;
  std::string model, serial;  // a host device's strings
  HardDiskRecord applied = {};  // the record the storage was opened from
};

extern IdeDevice ide_devices[2];
extern IdeStorage ide_storage[2];

// At start-up unless "SkipReal": the host disks and CD drives that "<model,serial>" names match.
void ide_scan_host_drives();
// What the scan found (the settings page offers them).
extern std::vector<HostDriveInfo> host_drive_list;
// Apply configuration: (re)opens the storage of each device whose hard disk record changed,
// with its registers reset; a device in the middle of a transfer keeps going otherwise.
void ide_apply_config();
// At start-up: plugs the channel into the port map.
void ide_plug_devices();
// Exit path: closes the storage.
void ide_close();

// --- within the IDE files ---
// The identify block of a device: the host device's own, or the one built for an image.
void ide_identify(unsigned n, uint8_t out[512]);
// The reset state (power on, interface reset); `soft` is SRST, which keeps drive/head and control.
void ide_device_reset(IdeDevice& d, bool soft);
// Storage access of device n at a byte offset; 1 when the whole length was transferred.
int ide_storage_read(unsigned n, uint64_t offset, void* data, uint32_t length);
int ide_storage_write(unsigned n, uint64_t offset, const void* data, uint32_t length);
int ide_storage_flush(unsigned n);
// Runs the ATAPI packet in d.packet once its 12 bytes have arrived.
void atapi_run_packet(unsigned n);
// After the last word of a data phase from the host (MODE SELECT parameters).
void atapi_data_out_done(unsigned n);
// Offers `bytes` bytes of the buffer to the host as the data of a packet.
void atapi_data_in(IdeDevice& d, uint32_t bytes);
