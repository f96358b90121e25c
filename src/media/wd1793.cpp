/*
 * Emulates a floppy disk controller as a state machine on the absolute processor clock. Port
 * accesses first call wd_process, which brings the status up to date and runs states until one has
 * to wait. `wd.next` is the time of the next disk event and may lie behind `wd.now`; adding delays
 * to it keeps the disk's pace however late the processor looks. A command picks the first state,
 * and timed steps pass through WD_WAIT to `next_state`. Track bytes come from the selected drive's
 * cache, which must be loaded before use.
 */
#include "media/wd1793.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "config/config.h"
#include "core/devices.h"
#include "core/machine.h"
#include "core/state.h"
#include "core/z80.h"
#include "media/disk.h"
#include "sound/sound.h"

Wd1793 wd;
uint8_t disk_format_count, disk_write_count, disk_read_count, disk_step_count;
void (*wd_step_noise)(uint64_t time, unsigned hz);

namespace {
constexpr uint64_t NEVER = UINT64_MAX;
constexpr unsigned MAX_HEAD = DISK_MAX_CYLINDERS;  // the head stops one cylinder past the table

FloppyDrive& drive() { return drives[wd.drive]; }
uint32_t byte_time() { return drive().cache.byte_time; }
// `motor_off` is the time at which the motor stops; 0 means it stands still.
bool motor_runs() { return drive().motor_off != 0; }
bool type1() { return !(wd.cmd & 0x80); }
bool force_interrupt() { return (wd.cmd & 0xF0) == 0xD0; }
bool write_command() { return (wd.cmd & 0xE0) == 0xA0 || (wd.cmd & 0xF0) == 0xF0; }
bool read_sector_command() { return (wd.cmd & 0xE0) == 0x80; }
bool read_address_command() { return (wd.cmd & 0xF8) == 0xC0; }

void load() { load_track(drive(), drive().head, wd.side, true); }

// Set `wd.next` to the wake-up time as well: WD_WAIT compares it with the clock.
void wait(uint8_t then) {
  wd.next_state = then;
  wd.state = WD_WAIT;
}
void set_drq() {
  wd.rqs |= WD_DRQ;
  wd.status |= WDS_DRQ;
}
bool drq_pending() { return wd.rqs & WD_DRQ; }

// The track byte under the head at absolute time `t`.
uint32_t head_position(uint64_t t) {
  const TrackCache& c = drive().cache;
  // With a byte time of 112 and 6250 bytes a turn takes 700000; if `t` plus the phase is 1400224,
  // the rest is 224 and the head is over byte 2.
  uint64_t turn = uint64_t(c.byte_time) * c.length;
  return uint32_t(((t + wd.phase) % turn) / c.byte_time);
}

// With "No delays" the head goes straight to the track register's cylinder.
void fast_seek() {
  unsigned target = std::min<unsigned>(wd.track, MAX_HEAD);
  if (drive().head != target) {
    drive().head = uint8_t(target);
    // The cached bytes belong to the cylinder just left.
    invalidate_track(drive());
  }
}

// The search window from `next`. With "No delays" every ID takes WD_FAST_ID, so one more
// than the track's IDs fits: the search ends after one revolution of them.
void start_search(uint64_t window) {
  if (!conf.fast) {
    wd.search_deadline = wd.next + window;
    return;
  }
  fast_seek();
  load();
  // With 16 IDs the sixteenth step of WD_FAST_ID still lies inside the window and the seventeenth
  // lies past it. The track must be loaded first, since the count comes from its cache.
  wd.search_deadline = wd.next + (drive().cache.count + 1) * WD_FAST_ID - 1;
}

// Waits until the head reaches the nearest ID (the first on a tie), then WD_ID_FOUND.
void find_next_id() {
  if (conf.fast) fast_seek();
  load();
  wd.found = -1;
  const TrackCache& c = drive().cache;
  if (motor_runs() && has_disk(drive())) {
    // Used as it stands when the track has no IDs; the deadline check below may shorten it.
    uint64_t delay = WD_MOTOR_RUN_ON;
    if (c.data && c.count) {
      uint32_t p = head_position(wd.next);
      int64_t best = INT64_MAX;
      for (unsigned i = 0; i < c.count; i++) {
        int64_t d = int64_t(c.sectors[i].id_pos) - int64_t(p);
        // An ID exactly under the head counts as a full turn away, so a repeated search moves on
        // to the next one. On a track of 6250 bytes, with the head at 6000 and the ID at 100, the
        // distance is -5900 + 6250 = 350.
        if (d <= 0) d += c.length;
        if (d < best) best = d, wd.found = int32_t(i);
      }
      delay = uint64_t(best) * c.byte_time;
      if (conf.fast) {  // turn the disk so that the head is 2 bytes past the ID's c byte
        uint64_t turn = uint64_t(c.byte_time) * c.length;
        uint64_t at = (uint64_t(c.sectors[wd.found].id_pos) + 2) * c.byte_time;
        // Solves (next + WD_FAST_ID + phase) % turn == at for the phase, so head_position agrees
        // with the shortened wait.
        wd.phase = (at + turn - (wd.next + WD_FAST_ID) % turn) % turn;
        delay = WD_FAST_ID;
      }
    }
    wd.next += delay;
  } else {
    // A time just after `now` makes WD_WAIT return to the processor; otherwise a search without a
    // disk would spin inside wd_process.
    wd.next = wd.now + 1;
  }
  // Past the deadline the search ends empty-handed at the deadline itself. Without a disk no limit
  // applies.
  if (has_disk(drive()) && wd.next > wd.search_deadline) {
    wd.next = wd.search_deadline;
    wd.found = -1;
  }
  wait(WD_ID_FOUND);
}

// Unless "No delays": waits for the next index pulse; the transfer starts at byte 0.
void wait_for_index() {
  // Exactly on an index pulse the remainder is 0, so the wait is a full revolution.
  if (!conf.fast) wd.next += WD_REVOLUTION - (wd.next + wd.phase) % WD_REVOLUTION;
  wd.position = 0;
  wd.remaining = int32_t(drive().cache.length);
  // Leaves `next_state` alone: the caller must set it before or after this call.
  wd.state = WD_WAIT;
}

// The byte at the position goes to the data register with DRQ; the next one a byte later.
void deliver_byte() {
  wd.data = track_byte(drive().cache, wd.position);
  wd.position++;
  wd.remaining--;
  set_drq();
  wd.next += byte_time();
  wait(WD_READ_BYTES);
}

// "No delays": while the processor has not taken or given the byte, the state waits
// instead of losing it (until the search deadline). True when it waits.
bool fast_drq_wait() {
  // A pending DRQ means the processor has not yet touched the data register. WD_WAIT then returns
  // to the state that asked, because `next_state` still names it.
  if (!conf.fast || !drq_pending() || wd.next > wd.search_deadline) return false;
  wd.next += byte_time();
  wd.state = WD_WAIT;
  return true;
}

// The processor's byte for a write, on the track without its sector list: 0 with lost data
// when it gave none. False when there is no track (the command then ends).
bool take_write_byte() {
  // Writing the data register clears DRQ, so a DRQ still set here means no byte came in time.
  if (drq_pending()) {
    wd.status |= WDS_LOST;
    wd.data = 0;
  }
  load_track(drive(), drive().head, wd.side, false);
  if (drive().cache.data) return true;
  wd.state = WD_IDLE;
  return false;
}

void step_noise() {
  if (wd_step_noise && conf.noise && !conf.fast) wd_step_noise(wd.next, wd.direction > 0 ? 600 : 800);
}

// The command register written (port 0x1F).
void command(uint8_t value) {
  if ((value & 0xF0) == 0xD0) {  // force interrupt, also while busy
    wd.next = wd.now;
    wd.index_count = 0;
    wd.idle_deadline = wd.now + WD_IDLE_TIMEOUT;
    wd.cmd = value;
    wd.rqs = (value & 0x0F) ? WD_INTRQ : 0;
    wd.status &= uint8_t(~WDS_BUSY);
    wd.state = WD_IDLE;
    return;
  }
  // Other commands are ignored while one is running.
  if (wd.status & WDS_BUSY) return;
  wd.cmd = value;
  wd.next = wd.now;
  wd.status |= WDS_BUSY;
  wd.rqs = 0;
  wd.index_count = 0;
  wd.idle_deadline = NEVER;
  if (value & 0x80) {
    wd.head_loaded = 1;
    if (!(wd.status & WDS_NOT_READY)) {
      // A running motor has its stop time moved on; a stopped one is started here only with "No
      // delays".
      if (motor_runs() || conf.fast) drive().motor_off = wd.now + WD_MOTOR_RUN_ON;
      wd.state = WD_TYPE23_START;
    } else {  // the command ends 200 ms later with INTRQ and not ready alone
      wd.status = WDS_NOT_READY | WDS_BUSY;
      wd.next = wd.now + WD_NOT_READY;
      wait(WD_IDLE);
    }
    return;
  }
  if (value & 0x08) wd.head_loaded = 1;
  // With 0x04 alone the head keeps its state for now; WD_VERIFY loads it later.
  if (!(value & 0x0C)) wd.head_loaded = 0;
  wd.state = WD_TYPE1_START;
  // BUSY set above is taken back, and WD_STEP or WD_SEEK_START sets it again after the start
  // delay.
  wd.status &= uint8_t(~WDS_BUSY);
}

// One state; false when the machine waits for the processor or the clock.
bool run_state() {
  FloppyDrive& d = drive();
  TrackCache& c = d.cache;
  switch (wd.state) {
    case WD_IDLE:
      wd.status &= uint8_t(~WDS_BUSY);
      // The controller stays ready until 15 counted pulses or the idle deadline. After that the
      // motor stops and the head unloads, and setting the count to 15 keeps it so until a command
      // or interface reset clears it.
      if (wd.index_count < 15 && wd.now <= wd.idle_deadline) {
        wd.rqs = WD_INTRQ;
        return false;
      }
      wd.index_count = 15;
      wd.status = WDS_NOT_READY;
      d.motor_off = 0;
      wd.head_loaded = 0;
      wd.rqs = WD_INTRQ;
      return false;

    case WD_WAIT:
      // Together with WD_IDLE this is where the loop in wd_process ends; the other states run on
      // at once.
      if (wd.now < wd.next) return false;
      wd.state = wd.next_state;
      return true;

    case WD_TYPE23_START:
      if (!conf.fast && (wd.cmd & 0x04)) wd.next += WD_HEAD_SETTLE;
      // Keeps the bits in 0x89 and drops the remaining results of the previous command.
      wd.status = (wd.status & 0x89) | WDS_BUSY;
      wait(WD_DISPATCH);
      return true;

    case WD_DISPATCH:
      // Tested before any DRQ or track change, so a protected disk ends the command untouched.
      if (write_command() && conf.trdos_wp[wd.drive]) {
        wd.status |= WDS_WRITE_PROTECT;
        wd.state = WD_IDLE;
      } else if ((wd.cmd & 0xC0) == 0x80 || read_address_command()) {
        // Multiple-sector commands come back here for each sector, so each gets a new search
        // window.
        start_search(WD_SEARCH);
        find_next_id();
      } else if ((wd.cmd & 0xF8) == 0xF0) {
        set_drq();
        // The processor has three byte times to supply the first byte; WD_WRITE_TRACK gives up if
        // it has not come.
        wd.next += 3 * byte_time();
        wait(WD_WRITE_TRACK);
      } else if ((wd.cmd & 0xF8) == 0xE0) {  // READ TRACK
        load();
        // Must be set here, since wait_for_index enters WD_WAIT without choosing a state.
        wd.next_state = WD_READ_BYTES;
        wait_for_index();
        wd.search_deadline = wd.next + WD_SEARCH;
      } else {
        wd.state = WD_IDLE;
      }
      return true;

    case WD_ID_FOUND: {
      if (!has_disk(d)) {
        // Without a disk the window is renewed on each pass, so the command stays busy until a
        // disk appears or it is interrupted.
        wd.search_deadline = wd.next + WD_SEARCH;
        find_next_id();
        return true;
      }
      if (wd.found < 0) {
        wd.status |= WDS_NOT_FOUND;
        wd.state = WD_IDLE;
        return true;
      }
      // A CRC error from an ID passed earlier must not stick to this one.
      wd.status &= uint8_t(~WDS_CRC);
      load();
      if (wd.found >= int32_t(c.count)) {  // the track changed under the search
        find_next_id();
        return true;
      }
      const SectorHeader& s = c.sectors[wd.found];
      // Verifying after a head movement compares the track number alone; sector and side do not
      // matter. A matching ID with a bad CRC sets the error and the search goes on.
      if (type1()) {
        if (s.c == wd.track && s.id_crc_state == CRC_OK) {
          wd.state = WD_IDLE;
        } else {
          if (s.c == wd.track) wd.status |= WDS_CRC;
          find_next_id();
        }
        return true;
      }
      if (read_address_command()) {
        if (conf.fast) wd.search_deadline = wd.next + WD_SEARCH;  // bounds the wait for the processor
        // `id_pos` is the ID's c byte; six bytes from there, up to the end of its CRC, go to the
        // processor.
        wd.position = uint32_t(s.id_pos);
        wd.remaining = 6;
        deliver_byte();
        return true;
      }
      // The side is compared only when command bit 0x02 is set, against bit 0x08. Command 0x8A
      // therefore accepts only IDs with an odd h.
      if (s.c != wd.track || s.r != wd.sector || ((wd.cmd & 0x02) && ((wd.cmd >> 3) & 1) != (s.h & 1))) {
        find_next_id();
        return true;
      }
      if (s.id_crc_state != CRC_OK) {
        wd.status |= WDS_CRC;
        find_next_id();
        return true;
      }
      if (conf.fast) wd.search_deadline = wd.next + WD_SEARCH;  // bounds the wait for the processor
      if (wd.cmd & 0x20) {  // WRITE SECTOR
        set_drq();
        // The first byte must be in the data register within nine byte times, or WD_WRITE_SECTOR
        // ends with lost data.
        wd.next += 9 * byte_time();
        wait(WD_WRITE_SECTOR);
        return true;
      }
      // An ID with no data field after it cannot be read, so the search continues.
      if (s.data_pos < 0) {
        find_next_id();
        return true;
      }
      // The head is at the ID now; the data starts this many bytes later.
      if (!conf.fast) wd.next += uint64_t(s.data_pos - s.id_pos) * c.byte_time;
      wait(WD_DATA_FOUND);
      return true;
    }

    case WD_DATA_FOUND: {
      load();
      // Checked again because the track may have changed during the wait.
      if (wd.found < 0 || wd.found >= int32_t(c.count) || c.sectors[wd.found].data_pos < 0) {
        wd.status |= WDS_NOT_FOUND;
        wd.state = WD_IDLE;
        return true;
      }
      const SectorHeader& s = c.sectors[wd.found];
      // 0xF8 marks deleted data, reported through the record type bit.
      if (s.data_mark == 0xF8) wd.status |= WDS_RECORD_TYPE;
      else wd.status &= uint8_t(~WDS_RECORD_TYPE);
      wd.position = uint32_t(s.data_pos);
      wd.remaining = int32_t(sector_size(s.n));
      deliver_byte();
      return true;
    }

    case WD_READ_BYTES:
      // Shared by read sector, read address and read track; `remaining` decides when each is done.
      if (fast_drq_wait()) return true;
      load();
      if (!c.data) {
        wd.status |= WDS_NOT_FOUND;
        wd.state = WD_IDLE;
        return true;
      }
      if (wd.remaining > 0) {
        disk_read_count = INDICATOR_FRAMES;
        // The previous byte was not collected in time and is overwritten, as on the real chip.
        if (drq_pending()) wd.status |= WDS_LOST;
        wd.data = track_byte(c, wd.position);
        wd.position++;
        wd.remaining--;
        set_drq();
        // With "No delays" the next byte is due just after the clock, which hands control back to
        // the processor; otherwise it keeps to the disk's rate.
        wd.next = conf.fast ? wd.now + 1 : wd.next + c.byte_time;
        wait(WD_READ_BYTES);
        return true;
      }
      if (read_sector_command()) {
        // The stored CRC result is reported only after the last byte, when the processor already
        // has the data.
        if (wd.found >= 0 && wd.found < int32_t(c.count) && c.sectors[wd.found].data_crc_state != CRC_OK)
          wd.status |= WDS_CRC;
        // Bit 0x10 asks for multiple sectors: the number goes up until no matching ID is found,
        // which ends the command with not found.
        if (wd.cmd & 0x10) {
          wd.sector++;
          wd.state = WD_DISPATCH;
          return true;
        }
      } else if (read_address_command()) {
        if (wd.found >= 0 && wd.found < int32_t(c.count) && c.sectors[wd.found].id_crc_state != CRC_OK)
          wd.status |= WDS_CRC;
      }
      wd.state = WD_IDLE;
      return true;

    case WD_WRITE_SECTOR: {
      load();
      if (drq_pending() || !c.data || wd.found < 0 || wd.found >= int32_t(c.count)) {
        wd.status |= WDS_LOST;
        wd.state = WD_IDLE;
        return true;
      }
      d.changed |= CHANGED_SECTOR;
      const SectorHeader s = c.sectors[wd.found];
      // Skips the 6 ID bytes and a 22-byte gap, then rewrites the sync and mark. For an ID at 100
      // the zeros go to 128-139, the 0xA1 bytes to 140-142, the mark to 143, and the data starts
      // at 144.
      uint32_t p = uint32_t(s.id_pos) + 28;
      for (int k = 0; k < 12; k++) track_write(c, p++, 0x00, false);
      for (int k = 0; k < 3; k++) track_write(c, p++, 0xA1, true);
      uint8_t mark = (wd.cmd & 0x01) ? 0xF8 : 0xFB;
      track_write(c, p++, mark, false);
      // The checksum covers the mark as well as the data; wd_transfer_write carries it on byte by
      // byte.
      wd.crc = crc_ccitt(CRC_AFTER_SYNC, &mark, 1);
      wd.position = p % c.length;
      wd.remaining = int32_t(sector_size(s.n));
      wd.state = WD_WRITE_BYTES;
      return true;
    }

    case WD_WRITE_BYTES: {
      if (fast_drq_wait()) return true;
      if (!take_write_byte()) return true;
      disk_write_count = INDICATOR_FRAMES;
      wd_transfer_write(wd.data);
      // wd_transfer_write has already lowered `remaining`, so 0 means that was the last data byte
      // and the CRC follows.
      if (wd.remaining > 0) {
        if (!conf.fast) wd.next += c.byte_time;
        set_drq();
        wait(WD_WRITE_BYTES);
        return true;
      }
      track_write(c, wd.position, uint8_t(wd.crc >> 8), false);
      track_write(c, wd.position + 1, uint8_t(wd.crc), false);
      track_write(c, wd.position + 2, 0xFF, false);
      if (wd.cmd & 0x10) {
        wd.sector++;
        wd.state = WD_DISPATCH;
      } else {
        wd.state = WD_IDLE;
      }
      return true;
    }

    case WD_WRITE_TRACK:
      if (drq_pending()) {
        wd.status |= WDS_LOST;
        wd.state = WD_IDLE;
        return true;
      }
      d.changed |= CHANGED_TRACK;
      // Set before wait_for_index, as for reading a track.
      wd.next_state = WD_WRITE_TRACK_BYTES;
      wd.crc = CRC_AFTER_SYNC;
      load_track(d, d.head, wd.side, false);
      wait_for_index();
      wd.search_deadline = wd.next + WD_SEARCH;
      return true;

    case WD_WRITE_TRACK_BYTES: {
      if (fast_drq_wait()) return true;
      disk_format_count = INDICATOR_FRAMES;
      if (!take_write_byte()) return true;
      uint32_t p = wd.position;
      if (wd.data == 0xF5) {
        track_write(c, p, 0xA1, true);
        // A sync byte restarts the checksum, so the CRC written by a later 0xF7 covers what
        // follows the last sync.
        wd.crc = CRC_AFTER_SYNC;
      } else if (wd.data == 0xF6) {
        track_write(c, p, 0xC2, true);
        // Takes the byte as stored on the track, not the 0xF6 the processor sent.
        wd.crc = crc_ccitt(wd.crc, &c.data[p % c.length], 1);
      } else if (wd.data == 0xF7) {
        uint8_t bytes[2] = {uint8_t(wd.crc >> 8), uint8_t(wd.crc)};
        track_write(c, p, bytes[0], false);
        track_write(c, p + 1, bytes[1], false);  // at the end of the track: over its start
        wd.crc = crc_ccitt(wd.crc, bytes, 2);
        // One byte from the processor becomes two on the track, so the position and the count move
        // one step extra here and one below.
        wd.position++;
        wd.remaining--;
      } else {
        track_write(c, p, wd.data, false);
        wd.crc = crc_ccitt(wd.crc, &wd.data, 1);
      }
      wd.position = (wd.position + 1) % c.length;
      wd.remaining--;
      // Tests below 0 too: 0xF7 with one byte remaining takes the count from 1 to -1.
      if (wd.remaining <= 0) {
        wd.state = WD_IDLE;
        return true;
      }
      if (!conf.fast) wd.next += c.byte_time;
      set_drq();
      wait(WD_WRITE_TRACK_BYTES);
      return true;
    }

    case WD_TYPE1_START:
      wd.status &= 0xA5;
      wd.rqs = 0;
      if (conf.trdos_wp[wd.drive]) wd.status |= WDS_WRITE_PROTECT;
      else wd.status &= uint8_t(~WDS_WRITE_PROTECT);
      d.motor_off = wd.next + WD_MOTOR_RUN_ON;
      // Codes from 0x20 are plain steps: 0x40 steps inwards, 0x60 outwards, and 0x20 keeps the
      // last direction. Lower codes are restore and seek.
      if (wd.cmd >= 0x20) {
        if ((wd.cmd & 0xE0) == 0x40) wd.direction = 1;
        if ((wd.cmd & 0xE0) == 0x60) wd.direction = -1;
        wd.next_state = WD_STEP;
      } else {
        wd.next_state = WD_SEEK_START;
      }
      wd.next += WD_TYPE1_DELAY;
      wd.state = WD_WAIT;
      return true;

    case WD_STEP: {
      wd.status |= WDS_BUSY;
      disk_step_count = INDICATOR_FRAMES;
      bool restore = wd.cmd < 0x10, seek = wd.cmd < 0x20;
      // Restore ends when the head stands on cylinder 0, whatever the track register has counted
      // down to.
      if (restore && d.head == 0) {
        wd.track = 0;
        wd.state = WD_VERIFY;
        return true;
      }
      // Seek and restore always move the track register with the head; a plain step does so only
      // with bit 0x10.
      if (seek || (wd.cmd & 0x10)) wd.track = uint8_t(wd.track + wd.direction);
      // At either end the head stays put, though the track register may still change.
      int head = std::clamp(int(d.head) + wd.direction, 0, int(MAX_HEAD));
      if (head != d.head) {
        d.head = uint8_t(head);
        invalidate_track(d);
      }
      if (!conf.fast) {
        step_noise();
        wd.next += WD_STEP_RATES[wd.cmd & 3];
      }
      // A seek alternates between comparing and stepping until the registers agree; a plain step
      // moves once.
      wait(seek ? WD_SEEK_COMPARE : WD_VERIFY);
      return true;
    }

    case WD_SEEK_START:
      wd.status |= WDS_BUSY;
      if (wd.cmd < 0x10) {
        // 0xFF against 0 makes WD_SEEK_COMPARE choose the outward direction, and WD_STEP stops it
        // at cylinder 0.
        wd.track = 0xFF;
        wd.data = 0;
      }
      wd.state = WD_SEEK_COMPARE;
      return true;

    case WD_SEEK_COMPARE:
      if (wd.data == wd.track) {
        wd.state = WD_VERIFY;
      } else {
        wd.direction = wd.data > wd.track ? 1 : -1;
        wd.state = WD_STEP;
      }
      return true;

    case WD_VERIFY:
      if (wd.cmd & 0x04) {
        wd.head_loaded = 1;
        start_search(WD_VERIFY_WINDOW);
        find_next_id();
        return true;
      }
      wd.status |= WDS_BUSY;
      wd.idle_deadline = wd.next + WD_IDLE_TIMEOUT;
      wd.next += WD_TYPE1_END;
      wait(WD_IDLE);
      return true;
  }
  // Reached only with a state number outside the switch; the restore handler below rejects such
  // numbers.
  fprintf(stderr, "WD1793 in wrong state\n");
  abort();
}
}  // namespace

void wd_process() {
  wd.now = machine.t_total + cpu.t;
  FloppyDrive& d = drive();
  // The motor's time runs out only while system bit 0x08 is set.
  if (d.motor_off && wd.now >= d.motor_off && (wd.system & 0x08)) d.motor_off = 0;
  if (has_disk(d)) wd.status &= uint8_t(~WDS_NOT_READY);
  else wd.status |= WDS_NOT_READY;
  // The index and track 0 bits have other meanings during read and write commands, so they are
  // refreshed only for head movements and after a forced interrupt.
  if (type1() || force_interrupt()) {
    wd.status &= uint8_t(~WDS_INDEX);
    wd.index_copy = 0;
    if (wd.state != WD_IDLE) {
      if (d.head == 0) wd.status |= WDS_TRACK0;
      else wd.status &= uint8_t(~WDS_TRACK0);
    }
    // The index bit shows for WD_INDEX_PULSE at the start of each revolution, on the same phase
    // that head_position uses.
    if (has_disk(d) && motor_runs() && (wd.now + wd.phase) % WD_REVOLUTION < WD_INDEX_PULSE &&
        (wd.state != WD_IDLE || wd.now < wd.idle_deadline)) {
      wd.status |= WDS_INDEX;
      wd.index_copy = WDS_INDEX;
    }
  }
  while (run_state()) {}
}

uint8_t wd_in(uint8_t port) {
  wd_process();
  // Bits not driven by the request flags read as 1 in the low six bits.
  if (port & 0x80) return wd.rqs | 0x3F;
  switch (port) {
    case 0x1F:
      wd.rqs &= uint8_t(~WD_INTRQ);
      if (type1() && wd.head_loaded && (wd.system & 0x08)) return wd.status | WDS_HEAD_LOADED;
      return wd.status;
    case 0x3F: return wd.track;
    case 0x5F: return wd.sector;
    case 0x7F:
      // Clearing DRQ tells the state machine that the byte was taken; without it the next byte
      // would count as lost.
      wd.rqs &= uint8_t(~WD_DRQ);
      wd.status &= uint8_t(~WDS_DRQ);
      return wd.data;
  }
  return 0xFF;
}

void wd_out(uint8_t port, uint8_t value) {
  // The controller must first catch up to the present, or the new value would act on events
  // already past.
  wd_process();
  if (port & 0x80) {
    wd.drive = value & 3;
    // The side bit is inverted: a set 0x10 selects side 0.
    wd.side = (value & 0x10) ? 0 : 1;
    invalidate_track(drive());
    if (value & 0x04) {
      // While idle, each change of bit 0x08 counts as an index pulse; 15 of them make WD_IDLE stop
      // the motor.
      if (((wd.system ^ value) & 0x08) && !(wd.status & WDS_BUSY) && wd.index_count < 15) wd.index_count++;
      wd.system = value;
    } else {
      // A clear bit 0x04 holds the controller in reset: the command is dropped, but the track,
      // sector and data registers keep their values.
      wd.rqs = WD_INTRQ;
      wd.status = WDS_NOT_READY;
      drive().motor_off = 0;
      wd.state = WD_IDLE;
      wd.index_count = 0;
      wd.index_copy = 0;
      wd.system = value;
    }
    return;
  }
  switch (port) {
    case 0x1F: command(value); break;
    case 0x3F: wd.track = value; break;
    case 0x5F: wd.sector = value; break;
    case 0x7F:
      wd.data = value;
      wd.rqs &= uint8_t(~WD_DRQ);
      wd.status &= uint8_t(~WDS_DRQ);
      break;
  }
}

// Writes one data byte at the current position without DRQ or timing, and keeps the checksum,
// position and count in step. Without a track it changes none of them.
void wd_transfer_write(uint8_t value) {
  TrackCache& c = drive().cache;
  load_track(drive(), drive().head, wd.side, false);
  if (!c.data) return;
  track_write(c, wd.position, value, false);
  wd.crc = crc_ccitt(wd.crc, &value, 1);
  wd.position = (wd.position + 1) % c.length;
  wd.remaining--;
}

uint8_t wd_transfer_read() {
  load();
  if (!drive().cache.data) return 0xFF;
  wd.remaining--;
  return track_byte(drive().cache, wd.position++);
}

void wd_reset() {
  wd = Wd1793{};
  wd.rqs = WD_INTRQ;
  wd.status = WDS_NOT_READY;
  wd.direction = 1;
  wd.found = -1;
}

// A machine reset resets the controller (the interface's system register clears); the
// drives' track caches follow a restore.
static StateRegistration wd_state({.name = "wd1793", .record = &wd, .size = sizeof wd, .reset = wd_reset,
                                   .restored = [] {
                                     // A bad state number would make run_state abort, and a drive
                                     // above 3 would index outside `drives`.
                                     if (wd.state > WD_VERIFY || wd.next_state > WD_VERIFY || wd.drive > 3)
                                       wd_reset();
                                     for (FloppyDrive& d : drives) invalidate_track(d);
                                   }});

void wd_attach_devices() {
  wd_reset();
  for (FloppyDrive& d : drives) invalidate_track(d);
  devices.wd_out = wd_out;
  devices.wd_in = wd_in;
  main_z80_hooks.beta_trap = wd_trap;
  wd_step_noise = sound_step_noise;
}
