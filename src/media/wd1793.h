// The Beta 128 disk interface: a WD1793 floppy controller with drives A-D, run lazily as a
// state machine that every port access first brings up to the current emulated time. It
// streams the raw tracks of the disk model byte by byte at the disk's byte rate.
#pragma once
#include <cstdint>

// Status register bits (type I / type II and III meanings).
enum : uint8_t {
  WDS_BUSY = 0x01,
  WDS_INDEX = 0x02, WDS_DRQ = 0x02,
  WDS_TRACK0 = 0x04, WDS_LOST = 0x04,
  WDS_CRC = 0x08,
  WDS_NOT_FOUND = 0x10,
  WDS_HEAD_LOADED = 0x20, WDS_RECORD_TYPE = 0x20,
  WDS_WRITE_PROTECT = 0x40,
  WDS_NOT_READY = 0x80,
};
// The request lines on the system port.
enum : uint8_t { WD_INTRQ = 0x80, WD_DRQ = 0x40 };

enum WdState : uint8_t {
  WD_IDLE = 0, WD_WAIT = 1, WD_TYPE23_START = 2, WD_DISPATCH = 3, WD_ID_FOUND = 4,
  WD_DATA_FOUND = 5, WD_READ_BYTES = 6, WD_WRITE_SECTOR = 7, WD_WRITE_BYTES = 8,
  WD_WRITE_TRACK = 9, WD_WRITE_TRACK_BYTES = 10, WD_TYPE1_START = 11, WD_STEP = 12,
  WD_SEEK_START = 13, WD_SEEK_COMPARE = 14, WD_VERIFY = 15,
};

// Times in t-states of the 3.5 MHz clock.
constexpr uint64_t WD_REVOLUTION = 700000;     // 200 ms
constexpr uint64_t WD_INDEX_PULSE = 14000;     // the first 4 ms of each revolution
constexpr uint64_t WD_MOTOR_RUN_ON = 7000000;  // 2 s after the last command start
constexpr uint64_t WD_NOT_READY = 700000;      // a type II/III command on a drive not ready
constexpr uint64_t WD_HEAD_SETTLE = 52500;     // 15 ms (E flag)
constexpr uint64_t WD_SEARCH = 3500000;        // sector search window: 5 revolutions
constexpr uint64_t WD_VERIFY_WINDOW = 4200000; // 6 revolutions
constexpr uint64_t WD_IDLE_TIMEOUT = 10500000; // 3 s
constexpr uint64_t WD_TYPE1_DELAY = 49;        // before the first step
constexpr uint64_t WD_TYPE1_END = 367;         // from the last step to INTRQ
constexpr uint64_t WD_FAST_ID = 100;           // an ID search with "No delays"
constexpr uint64_t WD_STEP_RATES[4] = {6 * 3500, 12 * 3500, 20 * 3500, 30 * 3500};

struct Wd1793 {
  uint64_t next;             // absolute t-state at which the current wait ends
  uint64_t now;              // absolute t-state of the current access
  uint64_t idle_deadline;    // after it an idle controller reports not ready, motor off
  uint64_t phase;            // rotation: byte under the head = ((t + phase) mod turn) / byte time
  uint8_t state, next_state; // WdState
  uint8_t cmd, data, track, sector;
  uint8_t rqs;               // request lines: WD_INTRQ, WD_DRQ
  uint8_t status;
  uint8_t index_copy;        // WDS_INDEX while the index pulse is seen
  uint8_t head_loaded;
  uint8_t drive, side;       // selected drive 0-3, side 0-1
  int8_t direction;          // +1 step in, -1 step out
  uint8_t system;            // last value written to the system port
  uint8_t index_count;       // changes of system bit 3 while not busy, up to 15
  uint64_t search_deadline;  // after it a sector search fails (with "No delays": after one
                             // revolution's IDs); it also bounds the wait for the processor
  int32_t found;             // sector header of the last search, -1 none
  uint32_t position;         // byte position on the track
  int32_t remaining;         // bytes left in the transfer
  uint16_t crc;              // CRC of the bytes written since the field's mark (WRITE SECTOR,
                             // and since the last F5 or the index for WRITE TRACK)
};

extern Wd1793 wd;

// Activity indicators the status overlay shows: set to INDICATOR_FRAMES by a data byte read,
// a data byte written, a track byte written and a step (and by the SD cards' blocks).
extern uint8_t disk_format_count, disk_write_count, disk_read_count, disk_step_count;
constexpr uint8_t INDICATOR_FRAMES = 16;

// Called at each step while "Noise" is on and "No delays" off: the absolute time and the
// pitch of a 2 ms beep (600 Hz stepping in, 800 Hz out). Null: steps are silent.
extern void (*wd_step_noise)(uint64_t time, unsigned hz);

// Port accesses by the Beta 128 low byte (0x1F, 0x3F, 0x5F, 0x7F; bit 7 set: system port).
uint8_t wd_in(uint8_t port);
void wd_out(uint8_t port, uint8_t value);
// Runs the state machine up to the current time (machine.t_total + cpu.t).
void wd_process();
// The TR-DOS routine traps at cpu.pc (called before each instruction while TR-DOS is paged
// in; they act only while "Traps" is on).
void wd_trap();
// For the transfer traps: one byte of the sector transfer in progress moved between the
// track and the processor at once, as the state machine moves it but without its timing.
void wd_transfer_write(uint8_t value);
uint8_t wd_transfer_read();
// After start-up and a reset through the system port: idle, INTRQ, not ready.
void wd_reset();
// Plugs the controller into the port map and the processor step.
void wd_attach_devices();
