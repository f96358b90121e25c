// The IDE channel as the ports see it: task file, commands and the data register.
#include "media/ide.h"

#include <cstddef>
#include <cstring>

#include "core/devices.h"
#include "core/state.h"
#include "host/console.h"

// Emulates both devices of an IDE channel, hard disks or ATAPI drives, behind one set of ports.
// Register writes go to both task files, and a write to the command register starts work on the
// selected device, or on both for a diagnostic. Data then passes word by word through the device's
// buffer, with `transfer`, `word_index` and `word_count` telling where it stands; a full or
// emptied buffer triggers the next step. Reads from the two devices are ANDed, so one that is
// absent or not selected answers with all ones.
IdeDevice ide_devices[2];

namespace {

bool present(unsigned n) { return ide_storage[n].kind != STORAGE_NONE; }
// device_number is compared with the select bit in place, so it has to be 0 or 0x10, not 0 or 1.
bool selected(const IdeDevice& d) { return (d.drive_head & 0x10) == d.device_number; }

// The cylinder registers tell the host what is attached: 0x14 and 0xEB for a packet device, zeros
// for a disk.
void set_signature(IdeDevice& d) {
  d.count = 1;
  d.sector = 1;
  d.cyl_low = d.atapi ? 0x14 : 0;
  d.cyl_high = d.atapi ? 0xEB : 0;
}

void abort_command(IdeDevice& d) {
  d.error = 0x04;
  d.status = IDE_ST_ERROR;
  d.transfer = IDE_IDLE;
  d.int_pending = 1;
}

// Counts in 16-bit words, so a 512-byte sector is 256. The caller sets the status itself.
void start_transfer(IdeDevice& d, IdeTransfer transfer, uint32_t words) {
  d.transfer = transfer;
  d.word_index = 0;
  d.word_count = words;
}

// The LBA of the task file's address, or false (status 0x61, ID not found + abort) when the
// address is outside the disk.
bool address(IdeDevice& d, uint32_t& lba) {
  bool ok;
  if (d.drive_head & 0x40) {
    lba = uint32_t(d.drive_head & 0x0F) << 24 | d.cyl_high << 16 | d.cyl_low << 8 | d.sector;
    ok = lba < d.total;
  } else {
    uint32_t cylinder = d.cyl_high << 8 | d.cyl_low, head = d.drive_head & 0x0F;
    ok = cylinder < d.cylinders && head < d.heads && d.sector >= 1 && d.sector <= d.sectors;
    // CHS sectors count from 1, cylinders and heads from 0. With 16 heads and 63 sectors, cylinder
    // 2, head 3, sector 4 gives (3 + 2 * 16) * 63 + 3 = 2208.
    lba = (head + cylinder * d.heads) * d.sectors + d.sector - 1;
  }
  if (!ok) {
    d.status = IDE_ST_OUT_OF_RANGE;
    d.error = 0x14;
    d.int_pending = 1;
    d.transfer = IDE_IDLE;
  }
  return ok;
}

// Steps the task file itself, so the host can read back how far a command got. The new address is
// not checked here; that happens when address() is next called.
void next_address(IdeDevice& d) {
  if (d.drive_head & 0x40) {
    // The sum carries across the registers: sector 0xFF becomes 0 and cyl_low goes up by one. The
    // upper half of drive_head holds the mode and select bits and is kept.
    uint32_t lba = (uint32_t(d.drive_head & 0x0F) << 24 | d.cyl_high << 16 | d.cyl_low << 8 | d.sector) + 1;
    d.sector = uint8_t(lba);
    d.cyl_low = uint8_t(lba >> 8);
    d.cyl_high = uint8_t(lba >> 16);
    d.drive_head = uint8_t((d.drive_head & 0xF0) | ((lba >> 24) & 0x0F));
    return;
  }
  if (d.sector < d.sectors) {
    d.sector++;
    return;
  }
  // Past the last sector of a track the count restarts at 1 and the head moves on; past the last
  // head, the cylinder does.
  d.sector = 1;
  uint32_t head = (d.drive_head & 0x0F) + 1;
  if (head >= d.heads) {
    head = 0;
    uint16_t cylinder = uint16_t((d.cyl_high << 8 | d.cyl_low) + 1);
    d.cyl_low = uint8_t(cylinder);
    d.cyl_high = uint8_t(cylinder >> 8);
  }
  d.drive_head = uint8_t((d.drive_head & 0xF0) | (head & 0x0F));
}

// Reads the addressed sector into the buffer and offers it to the host.
void read_sector(unsigned n) {
  IdeDevice& d = ide_devices[n];
  uint32_t lba;
  if (!address(d, lba)) return;
  // A failed read leaves int_pending alone: both callers set it beforehand, so the host is told of
  // either outcome.
  if (!ide_storage_read(n, uint64_t(lba) * 512, d.buffer, 512)) {
    d.status = IDE_ST_ERROR;
    d.error = 0x50;
    d.transfer = IDE_IDLE;
    return;
  }
  d.status = IDE_ST_DRQ;
  start_transfer(d, IDE_READ, 256);
}

// A sector of the block just received is written; 0 after a failure (reported in the status).
void write_sector(unsigned n) {
  IdeDevice& d = ide_devices[n];
  uint32_t lba;
  if (!address(d, lba)) return;
  if (!ide_storage_write(n, uint64_t(lba) * 512, d.buffer, 512)) {
    d.error = 0x40;
    d.status = IDE_ST_ERROR;
    d.transfer = IDE_IDLE;
    d.int_pending = 1;
    return;
  }
  d.int_pending = 1;
  // A count of 0 means 256 sectors: it does not equal 1, wraps to 255 and runs down from there.
  // After the last sector the address stays on that sector.
  if (d.count-- != 1) {
    next_address(d);
    d.status = IDE_ST_DRQ;
    start_transfer(d, IDE_WRITE, 256);
  } else {
    d.status = IDE_ST_READY;
    d.transfer = IDE_IDLE;
  }
}

// Checks the addresses alone, without reading the storage. On a bad one the task file is left
// pointing at it, with the error set by address().
void verify_sectors(IdeDevice& d) {
  unsigned sectors = d.count ? d.count : 256;
  for (unsigned i = 0; i < sectors; i++) {
    uint32_t lba;
    if (!address(d, lba)) return;
    if (i + 1 < sectors) next_address(d);
  }
  d.status = IDE_ST_READY;
}

void identify(unsigned n) {
  IdeDevice& d = ide_devices[n];
  ide_identify(n, d.buffer);
  d.status = IDE_ST_DRQ;
  d.error = 0;
  start_transfer(d, IDE_IDENTIFY, 256);
  d.int_pending = 1;
}

// Runs on both devices, selected or not, as command() lets 0x90 through. The 1 in the error
// register is the code for a device that passed.
void execute_diagnostic(IdeDevice& d) {
  d.error = 1;
  d.status = IDE_ST_READY;
  set_signature(d);
  // A packet device keeps its select bit; a disk clears the whole register, which selects device
  // 0.
  d.drive_head = d.atapi ? d.drive_head & 0x10 : 0;
  d.transfer = IDE_IDLE;
}

void atapi_command(unsigned n, uint8_t command) {
  IdeDevice& d = ide_devices[n];
  switch (command) {
    case 0x08:  // DEVICE RESET
      d.drive_head &= 0x10;
      set_signature(d);
      d.status = IDE_ST_READY;
      d.error = 1;
      d.transfer = IDE_IDLE;
      return;
    case 0x90:  // EXECUTE DEVICE DIAGNOSTIC
      execute_diagnostic(d);
      return;
    case 0xA0:  // PACKET
      // The packet is 12 bytes, so six words; when the last arrives, device_write_data hands them
      // to atapi_run_packet.
      start_transfer(d, IDE_PACKET, 6);
      d.status = IDE_ST_PACKET_DRQ;
      d.count = 1;  // C/D: the host sends a command
      return;
    case 0xA1:  // IDENTIFY PACKET DEVICE
      identify(n);
      return;
    // The signature left behind by the abort is how a host tells a packet device from a disk and
    // knows to send 0xA1 instead.
    case 0xEC:  // IDENTIFY DEVICE: a packet device aborts it and shows its signature
      break;
    default:
      con_print(CON_YELLOW, "*** unknown atapi cmd %02X ***\n", command);
  }
  set_signature(d);
  abort_command(d);
}

void disk_command(unsigned n, uint8_t command) {
  IdeDevice& d = ide_devices[n];
  uint32_t lba;
  switch (command) {
    case 0x90:  // EXECUTE DEVICE DIAGNOSTIC
      execute_diagnostic(d);
      return;
    case 0x91:  // INITIALIZE DEVICE PARAMETERS
      // A zero count would make the division below fail; heads is at least 1 because of the added
      // one.
      if (!d.count) {
        d.status = IDE_ST_FAULT;
        return;
      }
      d.sectors = d.count;
      d.heads = (d.drive_head & 0x0F) + 1u;
      // The geometry is recut to cover the same total: 1032192 sectors with 63 a track and 16
      // heads give 1024 cylinders. Later CHS addresses are checked and converted with these
      // values.
      d.cylinders = d.total / d.sectors / d.heads;
      d.status = IDE_ST_READY;
      return;
    case 0x20:
    case 0x21:  // READ SECTORS
      d.int_pending = 1;
      read_sector(n);
      return;
    case 0x30:
    case 0x31:  // WRITE SECTORS
      // A read-only disk refuses here, before any data is asked for, and ends in the abort below.
      if (d.readonly) break;
      // The address is checked before the host is asked for data, and again by write_sector when
      // the block is complete. The first block is requested by DRQ without an interrupt; those
      // come after each block received.
      if (!address(d, lba)) return;
      d.status = IDE_ST_DRQ;
      start_transfer(d, IDE_WRITE, 256);
      return;
    case 0x40:
    case 0x41:  // READ VERIFY SECTORS
      verify_sectors(d);
      return;
    case 0x10:  // RECALIBRATE
      d.drive_head &= 0xF0;
      d.cyl_low = d.cyl_high = 0;
      // The first sector is 0 in LBA mode but 1 in CHS mode.
      d.sector = (d.drive_head & 0x40) ? 0 : 1;
      d.status = IDE_ST_READY;
      d.int_pending = 1;
      return;
    case 0x50:  // FORMAT TRACK
      d.sector = 1;
      if (!address(d, lba)) return;
      d.status = IDE_ST_DRQ;
      start_transfer(d, IDE_FORMAT, 256);
      return;
    case 0x70:  // SEEK
      if (!address(d, lba)) return;
      d.status = IDE_ST_READY;
      d.int_pending = 1;
      return;
    case 0xE7:  // FLUSH CACHE
      d.status = ide_storage_flush(n) ? IDE_ST_READY : IDE_ST_FAULT;
      d.int_pending = 1;
      return;
    case 0xEC:  // IDENTIFY DEVICE
      identify(n);
      return;
  }
  con_print(CON_YELLOW, "*** unknown ata cmd %02X ***\n", command);
  abort_command(d);
}

void command(unsigned n, uint8_t code) {
  IdeDevice& d = ide_devices[n];
  // Both devices see each command byte, so the one not selected drops it here; the diagnostic is
  // meant for both.
  if (!selected(d) && code != 0x90) return;
  // The ready bit is asked of disks only: a reset leaves a packet device with status 0, and it
  // must still accept commands.
  if (!d.atapi && !(d.status & 0x40)) {
    con_warning("warning: hdd not ready cmd = %02X (ignored)\n", code);
    return;
  }
  d.error = 0;
  d.int_pending = 0;
  if (d.atapi) atapi_command(n, code);
  else disk_command(n, code);
}

uint16_t device_read_data(unsigned n) {
  IdeDevice& d = ide_devices[n];
  if (!present(n) || !selected(d)) return 0xFFFF;
  // Outside a transfer towards the host the port reads as all ones and the word position does not
  // move.
  if (d.transfer != IDE_IDENTIFY && d.transfer != IDE_READ && d.transfer != IDE_ATAPI_IN) return 0xFFFF;
  uint16_t word = uint16_t(d.buffer[d.word_index * 2] | d.buffer[d.word_index * 2 + 1] << 8);
  if (++d.word_index < d.word_count) return word;
  // The word was taken out before this point because read_sector refills the buffer. The count
  // works as in write_sector, 0 standing for 256 sectors.
  if (d.transfer == IDE_READ && d.count-- != 1) {
    next_address(d);
    d.int_pending = 1;
    read_sector(n);
    return word;
  }
  d.transfer = IDE_IDLE;
  d.status = IDE_ST_READY;
  d.error = 0;
  return word;
}

void device_write_data(unsigned n, uint16_t word) {
  IdeDevice& d = ide_devices[n];
  if (!present(n) || !selected(d)) return;
  // Relies on the order of IdeTransfer: idle and the plain reads must come before IDE_WRITE, and
  // IDE_ATAPI_IN is excluded by name.
  if (d.transfer < IDE_WRITE || d.transfer == IDE_ATAPI_IN) return;
  d.buffer[d.word_index * 2] = uint8_t(word);
  d.buffer[d.word_index * 2 + 1] = uint8_t(word >> 8);
  if (++d.word_index < d.word_count) return;
  switch (d.transfer) {
    case IDE_WRITE:
      write_sector(n);
      break;
    case IDE_FORMAT: {
      uint32_t lba;
      if (address(d, lba)) d.status = IDE_ST_READY;
      d.transfer = IDE_IDLE;
      break;
    }
    case IDE_PACKET:
      memcpy(d.packet, d.buffer, sizeof d.packet);
      atapi_run_packet(n);
      break;
    case IDE_ATAPI_OUT:
      atapi_data_out_done(n);
      break;
  }
}

uint8_t device_read(unsigned n, unsigned reg) {
  IdeDevice& d = ide_devices[n];
  if (!present(n) || !selected(d)) return 0xFF;
  // Reading the status acknowledges the interrupt; register 8 gives the same status without doing
  // so.
  if (reg == 7) d.int_pending = 0;
  if (reg >= 7 || (d.status & IDE_ST_BSY)) return d.status;
  // Indexed by register number; the leading 0 fills the place of register 0, whose data goes
  // through device_read_data.
  const uint8_t values[] = {0, d.error, d.count, d.sector, d.cyl_low, d.cyl_high, d.drive_head};
  return values[reg];
}

// Neither presence nor selection is checked, as both devices have to see drive_head change to know
// which of them is addressed.
void device_write(unsigned n, unsigned reg, uint8_t value) {
  IdeDevice& d = ide_devices[n];
  switch (reg) {
    case 1: d.features = value; break;
    case 2: d.count = value; break;
    case 3: d.sector = value; break;
    case 4: d.cyl_low = value; break;
    case 5: d.cyl_high = value; break;
    case 6: d.drive_head = value; break;
    case 7: command(n, value); break;
    case 8:
      d.control = value;
      if (value & IDE_CTL_SRST) ide_device_reset(d, true);
      break;
  }
}

// Register n = 1-8 of the channel; called from IN with the scheme's decoded register.
uint8_t channel_read(unsigned reg) { return device_read(0, reg) & device_read(1, reg); }
// Register n = 1-8 written to both devices; called from OUT.
void channel_write(unsigned reg, uint8_t value) {
  device_write(0, reg, value);
  device_write(1, reg, value);
}
// The data register's next word; called from IN once the scheme has both bytes' port.
uint16_t channel_read_data() { return device_read_data(0) & device_read_data(1); }
// A data word from the host; called from OUT once the scheme has assembled it.
void channel_write_data(uint16_t word) {
  device_write_data(0, word);
  device_write_data(1, word);
}
// The interface's reset bit; called from OUT.
void channel_reset() {
  ide_device_reset(ide_devices[0], false);
  ide_device_reset(ide_devices[1], false);
}
// The interrupt line as the ATM status port reads it.
uint8_t channel_interrupt() {
  for (unsigned n = 0; n < 2; n++) {
    const IdeDevice& d = ide_devices[n];
    // Only the selected device can raise the line, and the host can mask it with nIEN; a masked
    // interrupt stays pending.
    if (d.int_pending && selected(d) && present(n) && !(d.control & IDE_CTL_NIEN)) return 0xFF;
  }
  return 0;
}

// The saved form of the two devices: each record up to its buffer, then the buffer bytes of
// a transfer in progress.
constexpr size_t IDE_SAVED_HEAD = offsetof(IdeDevice, buffer);

// Sizes the saved buffer: 512 bytes during a sector transfer, nothing when idle. Saving and
// restoring must agree on it, as the length is not stored.
uint32_t transfer_bytes(const IdeDevice& d) {
  return d.transfer == IDE_IDLE ? 0 : d.word_count * 2 > IDE_BUFFER_SIZE ? IDE_BUFFER_SIZE : d.word_count * 2;
}

// The records are copied as raw bytes, so the order and size of the fields ahead of `buffer` are
// part of the saved format.
void save_channel(StateBytes& out) {
  for (const IdeDevice& d : ide_devices) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&d);
    out.insert(out.end(), p, p + IDE_SAVED_HEAD);
    out.insert(out.end(), d.buffer, d.buffer + transfer_bytes(d));
  }
}

// Both records are read into `loaded` and copied over together at the end, so data refused on the
// way leaves the running devices as they were. Bytes left over count as a failure too.
int restore_channel(const uint8_t* data, size_t size) {
  static IdeDevice loaded[2];
  size_t at = 0;
  for (IdeDevice& d : loaded) {
    if (size - at < IDE_SAVED_HEAD) return 0;
    memcpy(&d, data + at, IDE_SAVED_HEAD);
    at += IDE_SAVED_HEAD;
    uint32_t bytes = transfer_bytes(d);
    if (d.word_index > d.word_count || d.word_count * 2 > IDE_BUFFER_SIZE || size - at < bytes) return 0;
    memcpy(d.buffer, data + at, bytes);
    at += bytes;
  }
  if (at != size) return 0;
  memcpy(ide_devices, loaded, sizeof loaded);
  return 1;
}

StateRegistration ide_state({.name = "ide", .reset = channel_reset, .save = save_channel, .restore = restore_channel});

}  // namespace

void ide_device_reset(IdeDevice& d, bool soft) {
  d.error = 1;
  set_signature(d);
  // A packet device stays without its ready bit until a command sets it.
  d.status = d.atapi ? 0 : IDE_ST_READY;
  d.transfer = IDE_IDLE;
  d.int_pending = 0;
  // A soft reset comes from a write to the control register, so the value just stored there must
  // survive, and the selected device stays selected.
  if (soft) return;
  d.drive_head = 0;
  d.control = 0;
}

// Expects the reply in d.buffer already. An empty reply ends the command at once, still with an
// interrupt.
void atapi_data_in(IdeDevice& d, uint32_t bytes) {
  d.int_pending = 1;
  if (bytes == 0) {
    d.transfer = IDE_IDLE;
    d.status = IDE_ST_READY;
    return;
  }
  // The host reads the number of bytes on offer from the cylinder registers.
  d.cyl_low = uint8_t(bytes);
  d.cyl_high = uint8_t(bytes >> 8);
  d.count = 2;  // I/O: data to the host
  d.status = IDE_ST_PACKET_DRQ;
  // An odd length is rounded up to a whole word: 5 bytes are offered as 3 words.
  start_transfer(d, IDE_ATAPI_IN, (bytes + 1) / 2);
}

// The port code reaches the channel through this table, so it has to be filled before the ports
// are used.
void ide_plug_devices() {
  devices.ide_read = channel_read;
  devices.ide_write = channel_write;
  devices.ide_read_data = channel_read_data;
  devices.ide_write_data = channel_write_data;
  devices.ide_reset = channel_reset;
  devices.ide_interrupt = channel_interrupt;
}
