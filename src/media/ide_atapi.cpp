// ATAPI packets of the CD device: answered from an ISO image, or passed to a host CD drive.
#include <cstring>

#include "host/console.h"
#include "media/ide.h"

namespace {

uint32_t be16(const uint8_t* p) { return uint32_t(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | be16(p + 1) << 8 | p[3]; }

void finish(IdeDevice& d, uint8_t status, uint8_t error) {
  d.status = status;
  d.error = error;
  d.transfer = IDE_IDLE;
  d.int_pending = 1;
}

void image_packet(unsigned n) {
  IdeDevice& d = ide_devices[n];
  const uint8_t* p = d.packet;
  switch (p[0]) {
    case 0x00:  // TEST UNIT READY
    case 0x1B:  // START STOP UNIT
    case 0xBB:  // SET CD SPEED
      finish(d, IDE_ST_READY, 0);
      return;
    case 0x28: {  // READ(10)
      uint32_t bytes = be16(p + 7) * 2048;
      if (bytes > ATAPI_MAX_BYTES || !ide_storage_read(n, uint64_t(be32(p + 2)) * 2048, d.buffer, bytes)) {
        finish(d, IDE_ST_ERROR, 0x50);
        return;
      }
      atapi_data_in(d, bytes);
      return;
    }
    case 0x43: {  // READ TOC: one data track
      static const uint8_t toc[20] = {0x00, 0x12, 0x01, 0xAA, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00,
                                      0x00, 0x00, 0x00, 0x04, 0xAA, 0x00, 0x00, 0x00, 0x00, 0x00};
      uint32_t bytes = be16(p + 7) < sizeof toc ? be16(p + 7) : uint32_t(sizeof toc);
      memcpy(d.buffer, toc, bytes);
      atapi_data_in(d, bytes);
      return;
    }
  }
  con_print(CON_YELLOW, "*** unknown scsi cmd %02X ***\n", p[0]);
  finish(d, IDE_ST_ERROR, 0);
}

// The outcome of a command sent to the host drive: the sense data is kept for the next
// REQUEST SENSE, its key becomes the error register.
bool host_result(IdeDevice& d, int delivered, const HostPacketResult& r) {
  if (!delivered) {
    finish(d, IDE_ST_ERROR, 0);
    return false;
  }
  d.sense_len = 0;
  if (!r.sense_len) return true;
  memset(d.sense, 0, sizeof d.sense);
  uint8_t key = 0;
  if ((r.sense[0] & 0x7E) == 0x72) {  // descriptor format: kept in the fixed form
    key = r.sense[1] & 0x0F;
    d.sense[12] = r.sense[2];
    d.sense[13] = r.sense[3];
  } else if ((r.sense[0] & 0x7E) == 0x70) {
    memcpy(d.sense, r.sense, sizeof d.sense);
    key = r.sense[2] & 0x0F;
  }
  d.sense[0] = 0x70;
  d.sense[2] = key;
  d.sense[7] = 10;
  d.sense_len = sizeof d.sense;
  finish(d, IDE_ST_ERROR, uint8_t(key << 4));
  return false;
}

void host_packet(unsigned n) {
  IdeDevice& d = ide_devices[n];
  const uint8_t* p = d.packet;
  if (p[0] == 0x03 && d.sense_len) {  // REQUEST SENSE after a failed command
    uint32_t bytes = p[4] < d.sense_len ? p[4] : d.sense_len;
    memcpy(d.buffer, d.sense, bytes);
    d.sense_len = 0;
    atapi_data_in(d, bytes);
    return;
  }
  if (p[0] == 0x55) {  // MODE SELECT(10): the parameters come from the host first
    uint32_t bytes = d.cyl_high << 8 | d.cyl_low;
    if (!bytes || bytes > be16(p + 7)) bytes = be16(p + 7);
    d.transfer = IDE_ATAPI_OUT;
    d.word_index = 0;
    d.word_count = (bytes + 1) / 2;
    d.count = 0;  // data from the host
    d.status = IDE_ST_PACKET_DRQ;
    d.int_pending = 1;
    if (!bytes) atapi_data_out_done(n);
    return;
  }
  HostPacketResult r;
  const IdeStorage& s = ide_storage[n];
  int delivered = host_drives->packet(s.drive, p, d.buffer, ATAPI_MAX_BYTES, PACKET_FROM_DEVICE, r);
  if (host_result(d, delivered, r)) atapi_data_in(d, r.bytes);
}

}  // namespace

void atapi_run_packet(unsigned n) {
  if (ide_storage[n].kind == STORAGE_HOST) host_packet(n);
  else image_packet(n);
}

void atapi_data_out_done(unsigned n) {
  IdeDevice& d = ide_devices[n];
  HostPacketResult r;
  const IdeStorage& s = ide_storage[n];
  uint32_t bytes = d.word_count * 2 > be16(d.packet + 7) ? be16(d.packet + 7) : d.word_count * 2;
  int delivered = s.kind == STORAGE_HOST &&
                  host_drives->packet(s.drive, d.packet, d.buffer, bytes, PACKET_TO_DEVICE, r);
  if (host_result(d, delivered, r)) finish(d, IDE_ST_READY, 0);
}
