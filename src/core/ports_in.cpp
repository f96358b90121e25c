// IN decoding: the rows in the order the hardware gives them precedence.
#include "config/config.h"
#include "core/devices.h"
#include "core/keyboard.h"
#include "core/memory.h"
#include "core/ports.h"
#include "core/state.h"
#include "core/ports_map.h"
#include "core/z80.h"

namespace {

constexpr uint16_t SCORPIONS = model_bit(SCORPION) | model_bit(PROFSCORP), PROFI_M = model_bit(PROFI),
                   ATM3_M = model_bit(ATM3), QUORUM_M = model_bit(QUORUM), ATM450_M = model_bit(ATM450),
                   ATM710_M = model_bit(ATM710);

uint8_t lo(uint32_t port) { return uint8_t(port); }
uint8_t hi(uint32_t port) { return uint8_t(port >> 8); }

uint8_t wd_read(uint8_t reg) { return devices.wd_in ? devices.wd_in(reg) : 0xFF; }
// Index 8 lies beyond the registers 0-7 that port bits can select; it asks the device for the
// separate status register.
uint8_t ide_status_read() { return devices.ide_read ? devices.ide_read(8) : 0xFF; }
uint8_t cmos_value() { return devices.cmos_read ? devices.cmos_read() : 0xFF; }
uint8_t call_or_ff(uint8_t (*read)()) { return read ? read() : 0xFF; }

// The half-rows selected by the zero bits of hi, ANDed into `start`.
uint8_t matrix_read(const uint8_t* matrix, uint8_t hi_byte, uint8_t start) {
  // Zero bits accumulate here: a half-row once selected stays marked through later reads, whatever
  // they select.
  half_rows_read &= hi_byte;
  for (int n = 0; n < 8; n++)
    if (!(hi_byte & (1 << n))) start &= matrix[n];
  // A high byte of 0xFE gives matrix[0] alone, 0x00 combines all eight half-rows, and 0xFF returns
  // `start` unchanged.
  return start;
}

// ATM-Turbo 4.50: FE bit 7 reads 0 inside these t-state windows of the frame.
bool atm450_fe_low(uint32_t t, uint32_t frame) {
  static const uint32_t short_frame[3][2] = {{7200, 7240}, {7284, 7324}, {7326, 7366}};
  static const uint32_t long_frame[3][2] = {{21514, 21554}, {21703, 21783}, {21808, 21848}};
  // The frame length in t-states picks the table. The end of a window is exclusive: in a short
  // frame t = 7239 reads low and t = 7240 does not.
  const uint32_t(*windows)[2] = frame < 80000 ? short_frame : long_frame;
  for (int i = 0; i < 3; i++)
    if (t >= windows[i][0] && t < windows[i][1]) return true;
  return false;
}

// --- configuration conditions ---
bool modem_open() { return devices.uart_read != nullptr; }
bool port_ff_on() { return conf.port_ff; }

bool gs(uint32_t port, uint8_t& r) {
  r = devices.gs_in ? devices.gs_in(lo(port)) : 0xFF;
  return true;
}
bool zc(uint32_t, uint8_t& r) {
  r = call_or_ff(devices.zc_read);
  return true;
}
bool atm3_bf(uint32_t, uint8_t& r) {
  r = machine.pBF;
  return true;
}
bool atm3_be(uint32_t port, uint8_t& r) {
  const MachineState& m = machine;
  const uint8_t h = hi(port);
  // Flattens the two sets of four page registers into 0-7; register 5 is atm_pages[1][1].
  auto reg = [&](unsigned i) { return m.atm_pages[i >> 2][i & 3]; };
  if (h < 8) {
    r = uint8_t(~reg(h));
  } else if (h == 8 || h == 9) {
    uint8_t bits = 0;
    // Gathers bit 8 or bit 9 of all eight registers, one register per result bit, as the low-byte
    // reads above cannot show them. Both forms are returned inverted.
    for (unsigned i = 0; i < 8; i++) bits |= ((reg(i) >> h) & 1) << i;
    r = uint8_t(~bits);
  } else if (h == 0x0A) {
    r = m.p7FFD;
  } else if (h == 0x0C) {
    // Address bit 14 of the last xx77 write goes to bit 7 and address bits 8-9 to bits 5-6, so an
    // address of 0x4177 contributes 0xA0. The TR-DOS flag and the low four bits of pFF77 fill the
    // rest.
    r = uint8_t(((m.atm_port77_addr >> 14) & 1) << 7 | ((m.atm_port77_addr >> 8) & 3) << 5 |
                ((m.flags & MF_TRDOS) ? 0x10 : 0) | (m.pFF77 & 0x0F));
  } else if (h == 0x0D) {
    r = call_or_ff(devices.atm_palette_read);
  } else {
    return false;
  }
  return true;
}
bool nemo_divide_data(uint32_t port, uint8_t& r) {
  PortState& s = port_state;
  if (lo(port) == 0x11) {
    s.ide_read_toggle = 0;
    r = s.ide_latch;
  } else if (lo(port) == 0x10) {
    // The first IN fetches a word and returns its low byte; the second returns the latched high
    // byte without touching the drive. Access to port 0x11 or another register clears the toggle,
    // so the next IN from 0x10 starts a new word.
    s.ide_read_toggle ^= 1;
    r = s.ide_read_toggle ? ide_register_read(0) : s.ide_latch;
  } else {
    s.ide_read_toggle = 0;
    r = ide_register_read((port >> 5) & 7);
  }
  return true;
}
bool nemo_divide_status(uint32_t, uint8_t& r) {
  r = ide_status_read();
  return true;
}
bool quorum_keys2(uint32_t port, uint8_t& r) {
  r = matrix_read(zx_keys2, hi(port), 0xFF);
  return true;
}

// --- MF_DOSPORTS set ---
bool atm3_shadow(uint32_t port, uint8_t& r) {
  unsigned index = lo(port) >> 5;
  // Ports 0x2F, 0x4F, 0x6F and 0x8F give index 1-4. The others, such as 0x0F, are declined and can
  // still reach the atm_ide row, which has the same mask and value.
  if (index < 1 || index > 4) return false;
  r = port_state.atm3_shadow[index - 1];
  return true;
}
bool atm_ide(uint32_t port, uint8_t& r) {
  // With address bit 8 set this returns the high byte left by the last data read, so the program
  // must read the data register with bit 8 clear first.
  r = (port & 0x100) ? port_state.ide_latch : ide_register_read((port >> 5) & 7);
  return true;
}
bool smuc(uint32_t port, uint8_t& r) {
  // Address bits 15, 13, 6 and 2 select the device; the table row has already checked the
  // remaining decoded bits. Combinations not listed are left to later rows.
  switch (port & 0xA044) {
    case 0x8000: r = cmos_value(); break;
    case 0xA000: r = call_or_ff(devices.eeprom_line); break;
    case 0x2000: r = machine.smuc_aux | 0x3F; break;
    case 0x0000: r = 0x3F; break;
    case 0x0004:
    case 0x2004: r = 0x57; break;
    default: return false;
  }
  return true;
}
bool smuc_ide(uint32_t port, uint8_t& r) {
  // Bit 7 of smuc_sys switches these ports from the registers to the status. Otherwise address bit
  // 13 separates a register read, numbered by address bits 8-10, from the high-byte latch.
  if (machine.smuc_sys & 0x80) r = (port & 0x100) ? 0xFF : ide_status_read();
  else r = (port & 0x2000) ? ide_register_read(hi(port) & 7) : port_state.ide_latch;
  return true;
}
bool profi_dos(uint32_t port, uint8_t& r) {
  const uint8_t l = lo(port);
  // With 7FFD bit 4 and DFFD bit 5 both set, the disk controller moves up to 0x83-0xE3, making
  // room for the CMOS and IDE ports. Its registers are converted to Beta 128 numbers: port 0xA3
  // becomes 0x3F.
  if ((machine.p7FFD & 0x10) && (machine.pDFFD & 0x20)) {
    if ((l & 0x9F) == 0x83) r = wd_read((l & 0x60) | 0x1F);
    else if ((l & 0xE3) == 0x23) r = wd_read(0xFF);
    else if ((port & 0x9F) == 0x9F && cmos_on() && !(port & 0x20)) r = cmos_value();
    else if ((l & 0x9F) == 0x8B && conf.hdd_scheme == IDE_PROFI && (port & 0x40))
      r = (port & 0x20) ? port_state.ide_latch : ide_register_read(hi(port) & 7);
    else return false;
    return true;
  }
  // In the normal layout the registers are at 0x03-0x63 and up, and DFFD bit 5 only moves the
  // system port between 0xE3 and 0xA3. A port outside both groups is declined so that the common
  // rows can answer.
  if ((l & 0x83) == 0x03) r = wd_read((l & 0x60) | 0x1F);
  else if ((l & 0xE3) == ((machine.pDFFD & 0x20) ? 0xA3 : 0xE3)) r = wd_read(0xFF);
  else return false;
  return true;
}
bool quorum_dos(uint32_t port, uint8_t& r) {
  if ((lo(port) & 0xFC) != 0x80) return false;
  // Ports 0x80-0x83 become the Beta 128 registers 0x1F, 0x3F, 0x5F and 0x7F; the low two bits move
  // to bits 5-6.
  r = wd_read(((lo(port) & 3) << 5) | 0x1F);
  return true;
}
bool beta128(uint32_t port, uint8_t& r) {
  r = wd_read(lo(port));
  return true;
}

// --- MF_DOSPORTS clear ---
bool divide(uint32_t port, uint8_t& r) {
  PortState& s = port_state;
  if (lo(port) == 0xA3) {
    // Works as a two-IN word read, low byte first. Reading any other register restarts the pair;
    // those are numbered by address bits 2-4, so port 0xBF is register 7.
    s.ide_read_toggle ^= 1;
    r = s.ide_read_toggle ? ide_register_read(0) : s.ide_latch;
  } else {
    s.ide_read_toggle = 0;
    r = ide_register_read((port >> 2) & 7);
  }
  return true;
}
bool nemo(uint32_t port, uint8_t& r) {
  // IDE_NEMO marks the high-byte port with address bit 0, the other scheme accepted here with
  // address bit 8.
  bool latch_port = conf.hdd_scheme == IDE_NEMO ? (port & 0x01) : (port & 0x100);
  if (latch_port) {
    r = port_state.ide_latch;
    return true;
  }
  // Discards the old high byte before the decode. Only a data register read refills it, through
  // ide_register_read, so a latch read after a status read gives 0xFF.
  port_state.ide_latch = 0xFF;
  if ((port & 0x18) == 0x08) r = (port & 0xE0) == 0xC0 ? ide_status_read() : 0xFF;
  else if ((port & 0x18) == 0x10) r = ide_register_read((port >> 5) & 7);
  else r = 0xFF;
  return true;
}

// --- common ---
bool kempston(uint32_t port, uint8_t& r) {
  // Forces every high address bit except 8 and 10, so partly decoded mouse ports match too: 0x00DF
  // becomes 0xFADF, the buttons. 0x04DF becomes 0xFEDF, which is no mouse port, and falls through
  // to the joystick.
  const uint32_t mouse_port = port | 0xFA00;
  if (conf.mouse == MOUSE_KEMPSTON &&
      (mouse_port == 0xFBDF || mouse_port == 0xFFDF || mouse_port == 0xFADF)) {
    r = call_or_ff(mouse_port == 0xFBDF   ? devices.read_mouse_x
                   : mouse_port == 0xFFDF ? devices.read_mouse_y
                                          : devices.read_mouse_buttons);
    input_use |= INPUT_USED_MOUSE;
    return true;
  }
  r = conf.k_joystick ? call_or_ff(devices.read_joystick) : 0xFF;
  if (current_model().joystick_wd_bits) r = (r & 0x1F) | (wd_read(0xFF) & 0xE0);
  input_use |= INPUT_USED_JOYSTICK;
  return true;
}
bool ula(uint32_t port, uint8_t& r) {
  // The byte at 0x0564 must match as well as PC, so that other code running at that address with a
  // different byte there does not start the tape.
  if (conf.tape_auto_start && (cpu.pc & 0xFFFF) == 0x0564 && bank_read[0][0x0564] == 0x1F &&
      devices.tape_autostart)
    devices.tape_autostart();
  if (conf.atm_keyboard && devices.atm_keyboard_read) {
    half_rows_read &= hi(port);
    r = devices.atm_keyboard_read(hi(port));
  } else {
    uint8_t tape = devices.tape_level ? devices.tape_level() : 0xFF;
    // Bit 6 starts as the tape level and the other bits as 1; keys can only pull bits low. Without
    // a tape device bit 6 stays high.
    r = matrix_read(zx_keys, hi(port), 0xBF | (tape & 0x40));
  }
  if (current_model().fe_high_latch) {
    r |= 0x80;
    if (atm450_fe_low(cpu.t, cpu.tpi)) r &= 0x7F;
  }
  return true;
}
bool atm_status(uint32_t, uint8_t& r) {
  // Only bit 6 varies, following the IDE interrupt line; with no handler for it the result is
  // 0x7F, as for the other schemes.
  if (conf.hdd_scheme == IDE_ATM)
    r = 0x3F | (call_or_ff(devices.ide_interrupt) & 0x40);
  else
    r = 0x7F;
  return true;
}
bool ay(uint32_t port, uint8_t& r) {
  // (NOLK with YM2203 and FM register reads off: the chip answers its FM status, 0x7F.)
  if ((port & 0xC0FF) == 0xC0FD) {
    const unsigned chip = ay_chip_for(port);
    // The mouse replaces the chip's answer only while register 14 is selected on the chip that
    // this port addresses.
    if (conf.mouse == MOUSE_AY && devices.ay_selected && devices.ay_selected(chip) == 14 &&
        devices.ay_mouse_read)
      r = devices.ay_mouse_read();
    else
      r = devices.ay_read ? devices.ay_read(chip) : 0xFF;
  } else {
    r = 0xFF;
  }
  return true;
}
bool atm450_rom_latch(uint32_t port, uint8_t& r) {
  // The read itself is the paging command: the low byte of the port address is latched, and
  // set_banks must follow for the windows to reflect it.
  machine.atm450_rom = lo(port);
  set_banks();
  r = 0xFF;
  return true;
}
bool cache_switch(uint32_t port, uint8_t& r) {
  if (conf.cache_size) {
    // The address carries the setting: an IN from 0xFB turns the cache on, one from 0x7B turns it
    // off. With no cache configured the flag and the windows stay as they are.
    if (port & 0x80) machine.flags |= MF_CACHE_ON;
    else machine.flags &= ~MF_CACHE_ON;
    set_banks();
  }
  r = 0xFF;
  return true;
}
bool cmos_data(uint32_t port, uint8_t& r) {
  const bool atm3 = current_model().cmos_without_eff7;
  if (!atm3 && !(machine.pEFF7 & 0x80)) return false;
  // The table row matches any port, so the exact address is tested here; a mismatch must return
  // false or the modem and port FF rows below would never be reached.
  const uint32_t data_port = atm3 && (machine.flags & MF_DOSPORTS) ? 0xBEF7 : 0xBFF7;
  if (port != data_port) return false;
  r = cmos_value();
  return true;
}
bool modem(uint32_t port, uint8_t& r) {
  // The row's condition, modem_open, has checked uart_read just before this call. Address bits
  // 8-10 number the register: port 0xFAEF reads register 2.
  r = devices.uart_read(hi(port) & 7);
  return true;
}
bool floating_bus(uint32_t, uint8_t& r) {
  r = devices.read_floating_bus();
  return true;
}

}  // namespace

// Rows overlap, so moving one can change which device answers. Specific ports come before wide
// masks such as kempston, which needs only address bit 5 clear. A mask and value of 0x0000 match
// every port and leave the decoding to the handler.
const InRule in_rules[] = {
    {ALL_MODELS, ANY_MODE, 0x00F7, 0x00B3, gs_on, gs},
    {ALL_MODELS, ANY_MODE, 0x00FF, 0x0057, zc_on, zc},
    {ATM3_M, ANY_MODE, 0x00FF, 0x00BF, nullptr, atm3_bf},
    {ATM3_M, ANY_MODE, 0x00FF, 0x00BE, nullptr, atm3_be},
    {ALL_MODELS, ANY_MODE, 0x001E, 0x0010, nemo_divide, nemo_divide_data},
    {ALL_MODELS, ANY_MODE, 0x00FF, 0x00C8, nemo_divide, nemo_divide_status},
    {QUORUM_M, ANY_MODE, 0x00FF, 0x007E, nullptr, quorum_keys2},
    // MF_DOSPORTS set
    {ATM3_M, DOS_ONLY, 0x001F, 0x000F, nullptr, atm3_shadow},
    {ALL_MODELS, DOS_ONLY, 0x001F, 0x000F, ide_atm, atm_ide},
    {ALL_MODELS, DOS_ONLY, 0x18A3, 0x18A2, smuc_on, smuc},
    {ALL_MODELS, DOS_ONLY, 0x98E7, 0x98A6, ide_smuc, smuc_ide},
    {PROFI_M, DOS_ONLY, 0x0000, 0x0000, nullptr, profi_dos},
    {QUORUM_M, DOS_ONLY, 0x0000, 0x0000, nullptr, quorum_dos},
    {ALL_MODELS & ~QUORUM_M, DOS_ONLY, 0x009F, 0x001F, nullptr, beta128},
    {ALL_MODELS & ~QUORUM_M, DOS_ONLY, 0x00FF, 0x00FF, nullptr, beta128},
    // MF_DOSPORTS clear
    {ALL_MODELS, NO_DOS, 0x00A3, 0x00A3, ide_divide, divide},
    {ALL_MODELS, NO_DOS, 0x0006, 0x0000, ide_nemo, nemo},
    // common
    {ALL_MODELS, ANY_MODE, 0x0020, 0x0000, nullptr, kempston},
    {SCORPIONS, NO_DOS, 0x0023, 0x0022, nullptr, ula},
    {SCORPIONS, DOS_ONLY, 0x0001, 0x0000, nullptr, ula},
    {QUORUM_M, ANY_MODE, 0x0099, 0x0098, nullptr, ula},
    {ALL_MODELS & ~SCORPIONS & ~QUORUM_M, ANY_MODE, 0x0001, 0x0000, nullptr, ula},
    {ATM710_M, ANY_MODE, 0x8202, 0x0200, nullptr, atm_status},
    {ALL_MODELS & ~ATM710_M, ANY_MODE, 0x8202, 0x0200, ide_atm, atm_status},
    {ALL_MODELS, ANY_MODE, 0x00FF, 0x00FD, ay_present, ay},
    {ATM450_M, ANY_MODE, 0x0004, 0x0000, nullptr, atm450_rom_latch},
    {ALL_MODELS & ~ATM450_M, ANY_MODE, 0x0004, 0x0000, nullptr, cache_switch},
    {ALL_MODELS, ANY_MODE, 0x0000, 0x0000, cmos_on, cmos_data},
    {ALL_MODELS, ANY_MODE, 0xF8FF, 0xF8EF, modem_open, modem},
    {ALL_MODELS, ANY_MODE, 0x00FF, 0x00FF, port_ff_on, floating_bus},
};
const unsigned in_rule_count = sizeof in_rules / sizeof in_rules[0];

// The keyboard matrices as the last input poll left them, and what the program read.
static void save_keyboard(StateBytes& out) {
  state_put(out, zx_keys);
  state_put(out, zx_keys2);
  state_put(out, half_rows_read);
  state_put(out, input_use);
}

static int restore_keyboard(const uint8_t* data, size_t size) {
  StateReader in{data, size};
  // The fields must be read in the order save_keyboard wrote them, and the data must be used up
  // exactly: a short record or leftover bytes make the restore report failure.
  return in.get(zx_keys) && in.get(zx_keys2) && in.get(half_rows_read) && in.get(input_use) && !in.left;
}

static StateRegistration keyboard_state({.name = "keyboard", .save = save_keyboard, .restore = restore_keyboard});
