// The devices behind the port map: each subsystem that emulates one plugs its
// operations in here at start-up. A null entry means the device is absent; the
// port map then answers as the bare machine does (reads 0xFF, writes ignored).
// The painter's two entries are never null: without a painter they do nothing.
//
// Every operation is called from inside an IN or OUT of the main processor:
// `cpu.t` is the t-state of the bus cycle, and the device brings itself up to
// that time before it changes state. The decoded port address, the paging
// latches and `machine` are already up to date unless a comment says otherwise.
#pragma once
#include <cstdint>

// The beeper-family levels the mixer keeps (one setter, selected by this index).
enum SoundLevel : uint8_t {
  LEVEL_BEEPER = 0,    // port FE bit 4: BeeperVol or 0
  LEVEL_MIC_OUT = 1,   // port FE bit 3: MicOutVol or 0
  LEVEL_DAC = 2,       // covox on port FB
  LEVEL_COVOX_DD = 3,  // covox on port DD
  LEVEL_SD_LEFT = 4,   // Soundrive channels A + B, scaled
  LEVEL_SD_RIGHT = 5,  // Soundrive channels C + D, scaled
};

struct PortDevices {
  // --- sound ---
  // Stores a new beeper-family level; the change is heard from cpu.t on.
  void (*set_sound_level)(SoundLevel level, int32_t value);
  // AY/YM register select of chip 0 or 1 (the scheme has already chosen the chip);
  // NOLK's chip-select bytes come here too, for the YM2203 FM control flags in bits 2 and 1.
  void (*ay_select)(unsigned chip, uint8_t reg);
  // AY/YM data write to the selected register of a chip at cpu.t (the sound side
  // stamps it with its frame time, 0 while sound output is off).
  void (*ay_write)(unsigned chip, uint8_t value);
  // AY/YM read of the selected register of a chip (NOLK with YM2203 and FM register
  // reads off: the FM status 0x7F).
  uint8_t (*ay_read)(unsigned chip);
  // The register number currently selected in a chip (for the AY mouse on register 14).
  uint8_t (*ay_selected)(unsigned chip);
  // SAA1099 register select (port 01FF) and data write at cpu.t (port 00FF).
  void (*saa_select)(uint8_t value);
  void (*saa_write)(uint8_t value);
  // General Sound host ports (lo 0x33, 0xB3, 0xBB); the card first runs up to cpu.t.
  void (*gs_out)(uint8_t port_lo, uint8_t value);
  uint8_t (*gs_in)(uint8_t port_lo);

  // --- storage ---
  // WD1793 ports by their Beta 128 low byte: 0x1F, 0x3F, 0x5F, 0x7F registers, 0xFF
  // (any value with bit 7 set) the system port; the controller advances to cpu.t first.
  void (*wd_out)(uint8_t port_lo, uint8_t value);
  uint8_t (*wd_in)(uint8_t port_lo);
  // IDE registers 1-8 of the channel (8 = device control on write, alternate status
  // on read); the 16-bit data register has its own pair below.
  void (*ide_write)(unsigned reg, uint8_t value);
  uint8_t (*ide_read)(unsigned reg);
  void (*ide_write_data)(uint16_t word);
  uint16_t (*ide_read_data)();
  // Resets both IDE devices (the SMUC and interface reset bits).
  void (*ide_reset)();
  // The channel's interrupt line: 0xFF while an interrupt is pending, else 0.
  uint8_t (*ide_interrupt)();
  // Z-Controller SD card byte exchange (port 0x57).
  void (*zc_write)(uint8_t value);
  uint8_t (*zc_read)();
  // Z-Controller configuration register write (port 0x77 where the model leaves it free).
  void (*zc_config)(uint8_t value);
  // Tape input level at cpu.t: 0 or 0xFF (bit 6 of the keyboard port).
  uint8_t (*tape_level)();
  // Starts the tape if an image is loaded and it is stopped (TapeAutoStart).
  void (*tape_autostart)();

  // --- clock, NVRAM, serial ---
  // CMOS data port: read or write the register `machine.cmos_addr`.
  uint8_t (*cmos_read)();
  void (*cmos_write)(uint8_t value);
  // SMUC system port value for the serial EEPROM lines, and the line state it drives.
  void (*eeprom_write_lines)(uint8_t value);
  uint8_t (*eeprom_line)();
  // Modem UART registers 0-7 (ports F8EF + 256 x register); set only while a host
  // serial port is open.
  uint8_t (*uart_read)(unsigned reg);
  void (*uart_write)(unsigned reg, uint8_t value);

  // --- input ---
  // Kempston joystick byte (active high) and the Kempston mouse X, Y and buttons at cpu.t.
  uint8_t (*read_joystick)();
  uint8_t (*read_mouse_x)();
  uint8_t (*read_mouse_y)();
  uint8_t (*read_mouse_buttons)();
  // AY mouse on AY register 14 ("Mouse" AY).
  void (*ay_mouse_write)(uint8_t value);
  uint8_t (*ay_mouse_read)();
  // ATM PC-keyboard controller answering the ULA port read with hi as command byte
  // (used while "ATMKBD" is on).
  uint8_t (*atm_keyboard_read)(uint8_t hi);

  // --- video ---
  // Profi palette port: entry (0-15) = value; marks the palette changed.
  void (*palette_set)(unsigned entry, uint8_t value);
  // ATM palette port write with the full port address; the palette entry is the
  // current `machine.border`. The painter is already up to cpu.t.
  void (*atm_palette_write)(uint32_t port, uint8_t value);
  // ATM-Turbo 3 palette read back (port BE with hi 0x0D).
  uint8_t (*atm_palette_read)();
  // ATM-Turbo 2+/3 mode port bits 0-2 changed; called after `machine.pFF77` holds
  // the new mode, with the painter already up to cpu.t.
  void (*video_mode_changed)();
  // Brings the painter up to cpu.t; called before a visible change (border, screen memory,
  // the screen page, a video mode), from the memory write path too.
  void (*paint_to_ray)() = [] {};
  // The port FF floating-bus byte at cpu.t.
  uint8_t (*read_floating_bus)() = [] { return uint8_t(0xFF); };
};

// Filled by the device subsystems when they are created; all null at start.
extern PortDevices devices;
