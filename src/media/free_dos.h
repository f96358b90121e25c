// The free DOS: Velmor's own DOS ROM page (free_dos.asm, built into velmor-dos.rom) and
// the high-level disk service behind it. While that page is the mapped DOS ROM, the
// service answers the documented TR-DOS entry points from the disk model: the command line
// at 0x3D03 (RANDOMIZE USR 15619: REM: LOAD "name" CODE) and the functions of 0x3D13. A
// reset into the DOS starts the 48K BASIC and boots the "boot" program of drive A. A call
// to anything else stops the machine at that address with a message naming it.
#pragma once
#include <cstdint>

// The image the build assembles, found beside the executable or in the data folders.
inline constexpr const char* FREE_DOS_ROM_FILE = "velmor-dos.rom";

// The functions of 0x3D13 that are served (C = function code).
enum : uint8_t {
  DOS_SELECT_DRIVE = 0x01,  // A = drive 0-3
  DOS_READ_SECTORS = 0x05,  // B sectors from track D, sector E to HL
  DOS_WRITE_SECTORS = 0x06, // B sectors from HL to track D, sector E
  DOS_CATALOGUE = 0x07,     // prints the catalogue of the current drive
  DOS_READ_ENTRY = 0x08,    // catalogue entry A into the file descriptor
  DOS_WRITE_ENTRY = 0x09,   // the file descriptor into catalogue entry A
  DOS_FIND_FILE = 0x0A,     // C = number of the file named by the descriptor, 0xFF: none
  DOS_SAVE_CODE = 0x0B,     // a new file of DE bytes from HL, named by the descriptor
  DOS_LOAD_FILE = 0x0E,     // A = 0: to its own address; 3: DE bytes to HL; else to HL
  DOS_DESCRIPTOR_IN = 0x13, // 16 bytes from HL into the descriptor
  DOS_DESCRIPTOR_OUT = 0x14,// the descriptor to HL
  DOS_CHECK_DISK = 0x18,    // the current drive holds a disk
};

// What a function leaves in DOS_ERROR.
enum FreeDosError : uint8_t {
  DOS_OK = 0,
  DOS_NO_FILE = 1,
  DOS_FILE_EXISTS = 2,
  DOS_NO_SPACE = 3,
  DOS_DIRECTORY_FULL = 4,
  DOS_NO_DISK = 5,
  DOS_DISK_ERROR = 6,       // a sector is missing, or the disk has no TR-DOS catalogue
  DOS_WRITE_PROTECTED = 7,
  DOS_BAD_ENTRY = 8,        // a catalogue entry number above 127
};

// The DOS system variables the service keeps, in the area of 112 bytes that the boot
// inserts before BASIC's channels (which then start at 0x5D26, the program at 0x5D3B).
enum : uint16_t {
  DOS_RET = 0x5CC2,         // holds a RET
  DOS_DESCRIPTOR = 0x5CDD,  // 16 bytes as a catalogue entry: name, type, start, length,
                            // sectors, first sector, first track
  DOS_SECTOR = 0x5CF4,      // the sector and track after the last one read or written
  DOS_TRACK = 0x5CF5,
  DOS_DRIVE = 0x5CF6,       // the current drive
  DOS_ERROR = 0x5D0F,       // FreeDosError of the last function
};

// Looks at the DOS ROM page after the ROM set-up: whether it holds the free DOS. The
// service answers only while that page is mapped.
bool free_dos_detect();
bool free_dos_present();
// Plugs the service into the processor step, in front of the controller's TR-DOS traps.
void free_dos_attach();
// Called once after each frame: a boot waiting for the BASIC editor looks again, and a
// stopped call keeps its message on the status line.
void free_dos_frame();
