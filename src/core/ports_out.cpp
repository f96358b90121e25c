// OUT decoding: the rows in the order the hardware gives them precedence.
#include "config/config.h"
#include "core/devices.h"
#include "core/memory.h"
#include "core/ports.h"
#include "core/ports_map.h"
#include "core/z80.h"

namespace {

// One bit per model, so a row can name several models with | or leave some out with & ~. ATM2_M
// stands for the ATM710 and ATM3 rows together.
constexpr uint16_t PENTAGON_M = model_bit(PENTAGON), SCORPIONS = model_bit(SCORPION) | model_bit(PROFSCORP),
                   PROFSCORP_M = model_bit(PROFSCORP), PROFI_M = model_bit(PROFI),
                   ATM450_M = model_bit(ATM450), ATM710_M = model_bit(ATM710), ATM3_M = model_bit(ATM3),
                   ATM2_M = ATM710_M | ATM3_M, KAY_M = model_bit(KAY), PLUS3_M = model_bit(PLUS3),
                   QUORUM_M = model_bit(QUORUM);

uint8_t lo(uint32_t port) { return uint8_t(port); }
uint8_t hi(uint32_t port) { return uint8_t(port >> 8); }

// A null hook drops the byte, but the handlers that call this still return true, so the port stays
// claimed and later rows do not see it.
void wd_write(uint8_t reg, uint8_t value) {
  if (devices.wd_out) devices.wd_out(reg, value);
}
// Registers 0-7 go through ide_register_write; the control register is passed to the hook as
// number 8 and does not involve the IDE latch.
void ide_control_write(uint8_t value) {
  if (devices.ide_write) devices.ide_write(8, value);
}
void level(SoundLevel which, int32_t value) {
  if (devices.set_sound_level) devices.set_sound_level(which, value);
}
// Bit 4 of p7FFD picks one of two register sets and address bits 14-15 the 16K window: port 0x7FF7
// with p7FFD = 0x10 gives atm_pages[1][1].
uint32_t* atm_page_register(uint32_t port) {
  return &machine.atm_pages[(machine.p7FFD >> 4) & 1][(port >> 14) & 3];
}
// --- configuration conditions ---
bool ay_ruv() { return conf.ay_scheme == AY_SCHEME_RUV; }
bool soundrive_on() { return conf.sd; }
bool covox_fb_on() { return conf.covox_fb; }
bool covox_dd_on() { return conf.covox_dd; }
bool saa_on() { return conf.saa1099; }
// This condition on the modem row is what lets modem() call uart_write without testing it for
// null.
bool modem_open() { return devices.uart_write != nullptr; }

// --- stage 1 ---
bool gs(uint32_t port, uint8_t value) {
  if (devices.gs_out) devices.gs_out(lo(port), value);
  return true;
}
bool zc(uint32_t, uint8_t value) {
  if (devices.zc_write) devices.zc_write(value);
  return true;
}
bool zc_config(uint32_t, uint8_t value) {
  if (devices.zc_config) devices.zc_config(value);
  return true;
}
// The row also matches 0x30, 0x31 and so on up to 0xF1. From a clear toggle a word can be written
// in two ways: 0x12 to port 0x11 and then 0x34 to 0x10, or 0x34 and then 0x12 both to 0x10. Each
// sends 0x1234.
bool nemo_divide_data(uint32_t port, uint8_t value) {
  PortState& s = port_state;
  if (lo(port) == 0x11) {
    s.ide_latch = value;
    s.ide_high_written = 1;
    s.ide_toggle = 0;
  } else if (lo(port) == 0x10) {
    s.ide_toggle ^= 1;
    if (s.ide_high_written) {
      s.ide_high_written = 0;
      if (devices.ide_write_data) devices.ide_write_data(uint16_t(s.ide_latch << 8 | value));
    } else if (s.ide_toggle) {
      s.ide_latch = value;
    } else {
      if (devices.ide_write_data) devices.ide_write_data(uint16_t(value << 8 | s.ide_latch));
      s.ide_latch = value;
    }
  } else {
    // Another register ends a half-written pair, so a later data byte starts from the first half
    // again. Address bits 5-7 give the register: 0x30 is 1, 0xF0 is 7.
    s.ide_toggle = 0;
    ide_register_write((port >> 5) & 7, value);
  }
  return true;
}
bool nemo_divide_control(uint32_t, uint8_t value) {
  ide_control_write(value);
  return true;
}
bool atm3_bf(uint32_t, uint8_t value) {
  uint8_t old = machine.pBF;
  machine.pBF = value;
  // Only the 1 to 0 change of bit 3 arms the delay, which is why the old value is taken before the
  // store.
  if ((old & 0x08) && !(value & 0x08)) nmi_delay = 1;
  set_banks();
  return true;
}
// The byte written is ignored; the access itself starts the countdown.
bool atm3_be(uint32_t, uint8_t) {
  machine.nmi_end_countdown = 2;
  return true;
}

// --- stage 2a: MF_DOSPORTS set ---
bool atm3_shadow(uint32_t port, uint8_t value) {
  unsigned index = lo(port) >> 5;
  // Ports 0x2F, 0x4F, 0x6F and 0x8F fill slots 0 to 3. The row also matches 0x0F, 0xAF, 0xCF and
  // 0xEF, which are not kept.
  if (index >= 1 && index <= 4) port_state.atm3_shadow[index - 1] = value;
  // The shadow only listens: returning false lets the atm_ide row, which decodes the same ports,
  // take the byte too.
  return false;
}
// Address bit 8 selects the latch. To write the word 0x1234, 0x12 goes to port 0x010F first and
// 0x34 to 0x000F second, since the data register write sends the latch as its high byte.
bool atm_ide(uint32_t port, uint8_t value) {
  if (port & 0x100) port_state.ide_latch = value;
  else ide_register_write((port >> 5) & 7, value);
  return true;
}
// Bit 7 of the last smuc_sys value decides the meaning of the byte: clear sets the CMOS address,
// set writes data to that address.
bool smuc_cmos(uint32_t, uint8_t value) {
  if (machine.smuc_sys & 0x80) {
    if (devices.cmos_write) devices.cmos_write(value);
  } else {
    machine.cmos_addr = value;
  }
  return true;
}
bool smuc_sys(uint32_t, uint8_t value) {
  // The reset depends on the level of bit 0, not on a change, so each write with the bit set
  // resets the drive again.
  if ((value & 1) && conf.hdd_scheme == IDE_SMUC && devices.ide_reset) devices.ide_reset();
  if (devices.eeprom_write_lines) devices.eeprom_write_lines(value);
  machine.smuc_sys = value;
  return true;
}
bool smuc_aux(uint32_t, uint8_t value) {
  machine.smuc_aux = value;
  return true;
}
// With bit 7 of smuc_sys set, only the control register can be written, and only with address bit
// 8 clear. Otherwise address bit 13 separates the latch (0x98A6) from the registers, whose number
// is in bits 8-10: 0xB8A6 is register 0, 0xBFA6 register 7.
bool smuc_ide(uint32_t port, uint8_t value) {
  if (machine.smuc_sys & 0x80) {
    if (!(port & 0x100)) ide_control_write(value);
  } else if (!(port & 0x2000)) {
    port_state.ide_latch = value;
  } else {
    ide_register_write(hi(port) & 7, value);
  }
  return true;
}
// Replaces the low eight page bits with the inverted byte, keeps bit 9 and clears bit 8: 0x05
// written over 0x23A gives 0x2FA.
bool atm3_page_ram(uint32_t port, uint8_t value) {
  uint32_t* reg = atm_page_register(port);
  *reg = (*reg & 0x200) | uint8_t(~value);
  set_banks();
  return true;
}
// Bits 6-7 of the byte move up to bits 8-9, then the used bits are inverted: 0x45 becomes 0x105
// and is stored as 0x23A. Bits 6-7 of the register come out clear here; atm3_page_ram can set
// them.
bool atm_page(uint32_t port, uint8_t value) {
  *atm_page_register(port) = ((uint32_t(value >> 6) << 8) | (value & 0x3F)) ^ 0x33F;
  set_banks();
  return true;
}
bool atm_mode(uint32_t port, uint8_t value) {
  atm_mode_port_write(port, value);
  return true;
}
bool atm_palette(uint32_t port, uint8_t value) {
  if (!(machine.atm_port77_addr & 0x4000) && devices.atm_palette_write) {
    // The picture up to the beam has to be drawn with the old colours before the palette changes.
    devices.paint_to_ray();
    devices.atm_palette_write(port, value);
  }
  // The disk controller ports overlap the palette ports (0xFF is both), so the write goes on to
  // the beta128 row.
  return false;
}
// The row has mask 0 and so matches any port; the decoding is done here, and false hands an
// unclaimed port to the later rows. The port layout depends on p7FFD bit 4 and pDFFD bit 5: only
// with both set do the moved controller ports, the CMOS and the IDE ports appear.
bool profi_dos(uint32_t port, uint8_t value) {
  const uint8_t l = lo(port);
  if ((machine.p7FFD & 0x10) && (machine.pDFFD & 0x20)) {
    if ((l & 0x9F) == 0x83) {
      // Turns the moved ports into the usual register names: 0x83, 0xA3, 0xC3 and 0xE3 become
      // 0x1F, 0x3F, 0x5F and 0x7F.
      wd_write((l & 0x60) | 0x1F, value);
    } else if ((l & 0xE3) == 0x23) {
      wd_write(0xFF, value);
    } else if ((port & 0x9F) == 0x9F && cmos_on()) {
      // Bit 5 of the port separates address from data: 0xBF sets the CMOS address, 0x9F writes the
      // data.
      if (port & 0x20) machine.cmos_addr = value;
      else if (devices.cmos_write) devices.cmos_write(value);
    } else if ((l & 0x9F) == 0x8B && conf.hdd_scheme == IDE_PROFI && (port & 0x60)) {
      // Port 0xAB is the control register, and only when address bits 8-10 equal 6, as in 0x06AB;
      // other 0xAB writes are claimed but dropped. 0xEB takes the register number from bits 8-10,
      // and 0xCB fills the latch.
      if (!(port & 0x40)) {
        if ((port & 0x700) == 0x600) ide_control_write(value);
      } else if (port & 0x20) {
        ide_register_write(hi(port) & 7, value);
      } else {
        port_state.ide_latch = value;
      }
    } else {
      return false;
    }
    return true;
  }
  if ((l & 0x83) == 0x03) {
    wd_write((l & 0x60) | 0x1F, value);
    return true;
  }
  // pDFFD bit 5 moves the system register: with it set 0xBF matches, with it clear 0xFF does.
  if ((l & 0xE3) == ((machine.pDFFD & 0x20) ? 0xA3 : 0xE3)) {
    wd_write(0xFF, value);
    return true;
  }
  return false;
}
bool quorum_dos(uint32_t port, uint8_t value) {
  // Maps the two drive select bits of port 0x85 to the controller's numbering: 1 selects drive 0,
  // 2 selects drive 1, and 0 or 3 gives 3.
  static const uint8_t drive[4] = {3, 0, 1, 3};
  if ((lo(port) & 0xFC) == 0x80) {
    wd_write(((lo(port) & 3) << 5) | 0x1F, value);
    return true;
  }
  if (lo(port) == 0x85) {
    // Bit 4 is inverted as well: 0x21 becomes 0x31, loses its low two bits and takes drive[1], so
    // the controller gets 0x30.
    wd_write(0xFF, ((value ^ 0x10) & 0xFC) | drive[value & 3]);
    return true;
  }
  return false;  // on to stage 3: Quorum has no 0x1F-family controller ports
}
// The port's low byte is already the register name wd_out takes, the same form into which
// profi_dos and quorum_dos translate their own ports.
bool beta128(uint32_t port, uint8_t value) {
  wd_write(lo(port), value);
  return true;
}

// --- stage 2b: MF_DOSPORTS clear ---
bool divide(uint32_t port, uint8_t value) {
  PortState& s = port_state;
  if (lo(port) == 0xA3) {
    // Data comes low byte first: 0x34 is held in the latch, and the following 0x12 sends 0x1234.
    s.ide_toggle ^= 1;
    if (s.ide_toggle) {
      s.ide_latch = value;
    } else if (devices.ide_write_data) {
      devices.ide_write_data(uint16_t(value << 8 | s.ide_latch));
    }
  } else {
    // Going to another register drops a half-written word, so the data port starts with a low byte
    // again. Address bits 2-4 give the register: 0xA7 is 1, 0xBF is 7.
    s.ide_toggle = 0;
    ide_register_write((port >> 2) & 7, value);
  }
  return true;
}
// ay_chip_for returns this number for later register and data writes, except in the QUADRO scheme,
// which uses the address instead.
bool ruv_select(uint32_t, uint8_t value) {
  machine.active_ay = value & 1;
  return true;
}
// The two wirings differ in the latch line: address bit 0 for IDE_NEMO, bit 8 for IDE_NEMO_A8. The
// control register is 0xC8, and the registers are 0x10 to 0xF0 in steps of 0x20. Ports that meet
// the row but none of these are claimed as well, so a later ULA row does not see them; 0xFE has
// bits 1 and 2 set and never meets the row.
bool nemo(uint32_t port, uint8_t value) {
  bool latch_port = conf.hdd_scheme == IDE_NEMO ? (port & 0x01) : (port & 0x100);
  if (latch_port) {
    port_state.ide_latch = value;
  } else if ((port & 0x18) == 0x08) {
    if ((port & 0xE0) == 0xC0) ide_control_write(value);
  } else if ((port & 0x18) == 0x10) {
    ide_register_write((port >> 5) & 7, value);
  }
  return true;
}

// --- stage 3 ---
bool quorum_00(uint32_t, uint8_t value) {
  machine.p00 = value;
  set_banks();
  return true;
}
bool ula(uint32_t port, uint8_t value) {
  MachineState& m = machine;
  const MemoryModelInfo& model = current_model();
  // Compared with the previous byte, so a write that only changes the border sends no sound
  // levels.
  if ((value ^ m.pFE) & 0x18) {
    level(LEVEL_BEEPER, (value & 0x10) ? int32_t(conf.beeper_vol) : 0);
    level(LEVEL_MIC_OUT, (value & 0x08) ? int32_t(conf.mic_out_vol) : 0);
  }
  uint8_t colour = value & 7;
  // The bright bit is address bit 3, inverted: value 2 gives colour 10 through port 0xF6 and
  // colour 2 through 0xFE.
  if (model.border_bright_bit && !(port & 0x08)) colour += 8;
  if (colour != m.border) {
    devices.paint_to_ray();
    m.border = colour;
  }
  // What is latched is the low byte of the port address, not the value. Address bit 6 swaps the
  // RAM when it changes, address bit 7 changes the memory map.
  if (model.fe_high_latch) {
    uint8_t changed = m.atm450_fe ^ lo(port);
    m.atm450_fe = lo(port);
    if ((changed & 0x40) && conf.atm_mem_swap) atm_ram_swap();
    if (changed & 0x80) set_banks();
  }
  // The colour index comes from the byte written before this one and the colour from the high half
  // of the address, both inverted. A previous 0x0D selects entry 2.
  if (model.palette_through_fe && !(port & 0x80) && (m.pDFFD & 0x80) && devices.palette_set) {
    devices.paint_to_ray();
    devices.palette_set(~m.pFE & 0x0F, uint8_t(~hi(port)));
  }
  // Stored last, because the sound comparison and the palette index above need the previous byte.
  m.pFE = value;
  // Other devices may decode the same even port, so the search goes on: 0x7FFC, for example, also
  // meets the common port_7ffd row.
  return false;
}
bool soundrive(uint32_t port, uint8_t value) {
  // Port bit 4 becomes channel bit 0 and port bit 6 channel bit 1: 0x0F, 0x1F, 0x4F and 0x5F are
  // channels 0 to 3. The first two are summed to the left, the others to the right.
  unsigned channel = ((lo(port) >> 4) & 1) | ((lo(port) >> 5) & 2);
  uint8_t* sd = machine.soundrive;
  sd[channel] = value;
  if (channel < 2) level(LEVEL_SD_LEFT, int32_t((sd[0] + sd[1]) * conf.sd_vol >> 8));
  else level(LEVEL_SD_RIGHT, int32_t((sd[2] + sd[3]) * conf.sd_vol >> 8));
  return true;
}
bool covox_fb(uint32_t, uint8_t value) {
  level(LEVEL_DAC, int32_t(value * conf.covox_fb_vol / 256));
  return true;
}
bool saa(uint32_t port, uint8_t value) {
  // Address bit 8 separates the two ports: 0x01FF selects a register, 0x00FF writes its data.
  if (port & 0x100) {
    if (devices.saa_select) devices.saa_select(value);
  } else if (devices.saa_write) {
    devices.saa_write(value);
  }
  return true;
}
bool pentagon_eff7(uint32_t, uint8_t value) {
  const uint8_t old = machine.pEFF7, mask = conf.eff7_mask;
  // Bits set in the mask keep their old value and bit 4 is forced on: with mask 0x80, old 0x90 and
  // value 0x04 the result is 0x94.
  const uint8_t now = (old & mask) | (value & ~mask) | 0x10;
  // Drawn before the store, so the part of the frame already passed by the beam keeps the old
  // mode.
  if (now != old) devices.paint_to_ray();
  machine.pEFF7 = now;
  if (!(now & 0x01)) reset_renderer_counters();
  if ((old ^ now) & 0x0C) set_banks();
  return true;
}
// Without this condition cmos_address and cmos_data return false and the access goes on to the
// later rows, as if the chip were absent.
bool cmos_ports_present() { return current_model().cmos_without_eff7 || (machine.pEFF7 & 0x80); }
bool cmos_address(uint32_t, uint8_t value) {
  if (!cmos_ports_present()) return false;
  machine.cmos_addr = value;
  return true;
}
bool cmos_data(uint32_t, uint8_t value) {
  if (!cmos_ports_present()) return false;
  if (devices.cmos_write) devices.cmos_write(value);
  return true;
}
bool modem(uint32_t port, uint8_t value) {
  // The register number is in address bits 8-10: 0xF8EF is register 0, 0xFFEF register 7.
  devices.uart_write(hi(port) & 7, value);
  return true;
}
bool covox_dd(uint32_t, uint8_t value) {
  level(LEVEL_COVOX_DD, int32_t(value * conf.covox_dd_vol / 256));
  return true;
}
bool port_1ffd(uint32_t, uint8_t value) {
  machine.p1FFD = value;
  set_banks();
  return true;
}
bool port_7efd(uint32_t, uint8_t value) {
  machine.p7EFD = value;
  set_banks();
  return true;
}
// This row stands before port_7ffd and takes the addresses with bit 9 clear, such as 0x7DFD, even
// without a palette hook. 0x7FFD has bit 9 set and passes on.
bool atm450_palette(uint32_t port, uint8_t value) {
  if (devices.atm_palette_write) {
    devices.paint_to_ray();
    devices.atm_palette_write(port, value);
  }
  return true;
}
bool port_7ffd(uint32_t, uint8_t value) {
  MachineState& m = machine;
  // Bit 5 of the value in force locks the port, and a locked write is claimed but ignored. The
  // lock does not hold where that bit serves as a page number (1024K with pEFF7 bit 2 clear) or
  // where pDFFD bit 4 lifts it.
  if (m.p7FFD & 0x20) {
    const MemoryModelInfo& model = current_model();
    bool lock_is_page_bit = model.lock_pages_1024 && conf.ram_size == 1024 && !(m.pEFF7 & 0x04);
    bool unlocked = model.dffd_unlocks && (m.pDFFD & 0x10);
    if (!lock_is_page_bit && !unlocked) return true;
  }
  // Bit 3 chooses the displayed screen, so the lines already passed must be drawn from the old one
  // first.
  if ((value ^ m.p7FFD) & 0x08) devices.paint_to_ray();
  m.p7FFD = value;
  set_banks();
  return true;
}
// Besides paging, this value steers other handlers: bit 4 can lift the 7FFD lock, bit 5 moves the
// disk ports in profi_dos, and bit 7 opens the palette in ula.
bool profi_dffd(uint32_t, uint8_t value) {
  machine.pDFFD = value;
  set_banks();
  return true;
}
bool atm450_fdfd(uint32_t, uint8_t value) {
  machine.pFDFD = value;
  set_banks();
  return true;
}
bool quorum_80fd(uint32_t, uint8_t value) {
  machine.p80FD = value;
  set_banks();
  return true;
}
bool ay_register(uint32_t port, uint8_t value) {
  // NOLK: a byte with bits 3-7 set also chooses the chip; the chip takes the byte as
  // well (with YM2203, bits 2 and 1 are its FM control flags).
  if (conf.ay_scheme == AY_SCHEME_NOLK && (value & 0xF8) == 0xF8) machine.active_ay = value & 1;
  // The chip is worked out after the NOLK choice above, so a byte such as 0xFF already goes to
  // chip 1, the one it has just selected.
  if (devices.ay_select) devices.ay_select(ay_chip_for(port), value);
  return true;
}
bool ay_data(uint32_t port, uint8_t value) {
  const unsigned chip = ay_chip_for(port);
  if (devices.ay_write) devices.ay_write(chip, value);
  // With the mouse on the AY port, data for register 14 goes to the mouse as well as to the chip.
  if (conf.mouse == MOUSE_AY && devices.ay_selected && devices.ay_selected(chip) == 14 &&
      devices.ay_mouse_write)
    devices.ay_mouse_write(value);
  return true;
}

}  // namespace

// The order matters: the changed bits are found before pFF77 is overwritten, the picture is drawn
// while the old mode still holds, and video_mode_changed runs once the new one is stored. The
// address is kept too, because atm_palette tests its bit 14. Bit 5 of the value becomes the CPU's
// interrupt gate.
void atm_mode_port_write(uint32_t port, uint8_t value) {
  MachineState& m = machine;
  const uint8_t changed = value ^ m.pFF77;
  if ((changed & 0x01) && conf.atm_mem_swap) atm_ram_swap();
  if (changed & 0x07) devices.paint_to_ray();
  m.pFF77 = value;
  m.atm_port77_addr = port & 0xFFFF;
  cpu.int_gate = (value >> 5) & 1;
  if ((changed & 0x07) && devices.video_mode_changed) devices.video_mode_changed();
  set_banks();
}

// Moving a row can change which device answers. With the optional devices off and the DOS ports
// clear, 0x7FFD on a Pentagon passes the ULA row because it is odd, and port_7ffd stops the
// search; 0xFFFD has bit 15 set, misses that row and reaches ay_register. Narrow rows must stay
// ahead of wider ones they overlap: 0xBF on the ATM3 would otherwise reach beta128 in DOS mode.
const OutRule out_rules[] = {
    // stage 1, every configuration
    {ALL_MODELS, ANY_MODE, 0x00FF, 0x0033, gs_on, gs},
    {ALL_MODELS, ANY_MODE, 0x00F7, 0x00B3, gs_on, gs},
    {ALL_MODELS, ANY_MODE, 0x00FF, 0x0057, zc_on, zc},
    // Where the DOS ports use 0x77 (the ATM's mode port, a Profi's WD1793 register), the
    // Z-Controller sees it only with them off: the DOS pages and reads disks through it.
    {ALL_MODELS & ~ATM2_M & ~PROFI_M, ANY_MODE, 0x00FF, 0x0077, zc_on, zc_config},
    {ALL_MODELS, ANY_MODE, 0x001E, 0x0010, nemo_divide, nemo_divide_data},
    {ALL_MODELS, ANY_MODE, 0x00FF, 0x00C8, nemo_divide, nemo_divide_control},
    {ATM3_M, ANY_MODE, 0x00FF, 0x00BF, nullptr, atm3_bf},
    {ATM3_M, ANY_MODE, 0x00FF, 0x00BE, nullptr, atm3_be},
    // stage 2a, DOS ports
    {ATM3_M, DOS_ONLY, 0x001F, 0x000F, nullptr, atm3_shadow},
    {ALL_MODELS, DOS_ONLY, 0x001F, 0x000F, ide_atm, atm_ide},
    {ALL_MODELS, DOS_ONLY, 0xB8E7, 0x98A2, smuc_on, smuc_cmos},
    {ALL_MODELS, DOS_ONLY, 0xB8E7, 0xB8A2, smuc_on, smuc_sys},
    {ALL_MODELS, DOS_ONLY, 0xB8E7, 0x38A2, smuc_on, smuc_aux},
    {ALL_MODELS, DOS_ONLY, 0x98E7, 0x98A6, ide_smuc, smuc_ide},
    {ATM3_M, DOS_ONLY, 0x3FFF, 0x37F7, nullptr, atm3_page_ram},
    {ATM2_M, DOS_ONLY, 0x00FF, 0x0077, nullptr, atm_mode},
    {ATM710_M, DOS_ONLY, 0x00FF, 0x00F7, nullptr, atm_page},
    {ATM3_M, DOS_ONLY, 0x3FFF, 0x3FF7, nullptr, atm_page},
    {ATM2_M, DOS_ONLY, 0x009F, 0x009F, nullptr, atm_palette},
    {PROFI_M, DOS_ONLY, 0x0000, 0x0000, nullptr, profi_dos},
    {QUORUM_M, DOS_ONLY, 0x0000, 0x0000, nullptr, quorum_dos},
    {ALL_MODELS & ~QUORUM_M, DOS_ONLY, 0x001F, 0x001F, nullptr, beta128},
    // stage 2b, no DOS ports
    {ATM2_M | PROFI_M, NO_DOS, 0x00FF, 0x0077, zc_on, zc_config},
    {ALL_MODELS, NO_DOS, 0x00A3, 0x00A3, ide_divide, divide},
    {ALL_MODELS, NO_DOS, 0x00FF, 0x001F, ay_ruv, ruv_select},
    {ALL_MODELS, NO_DOS, 0x0006, 0x0000, ide_nemo, nemo},
    // stage 3, common
    {QUORUM_M, ANY_MODE, 0x00FF, 0x0000, nullptr, quorum_00},
    {SCORPIONS, NO_DOS, 0x0023, 0x0022, nullptr, ula},
    {SCORPIONS, DOS_ONLY, 0x0001, 0x0000, nullptr, ula},
    {QUORUM_M, ANY_MODE, 0x0099, 0x0098, nullptr, ula},
    {ALL_MODELS & ~SCORPIONS & ~QUORUM_M, ANY_MODE, 0x0001, 0x0000, nullptr, ula},
    {ALL_MODELS, ANY_MODE, 0x00AF, 0x000F, soundrive_on, soundrive},
    {ALL_MODELS, ANY_MODE, 0x0006, 0x0002, covox_fb_on, covox_fb},
    {ALL_MODELS, ANY_MODE, 0x00FF, 0x00FF, saa_on, saa},
    {PENTAGON_M, ANY_MODE, 0xFFFF, 0xEFF7, nullptr, pentagon_eff7},
    {PENTAGON_M, ANY_MODE, 0xFFFF, 0xDFF7, cmos_on, cmos_address},
    {PENTAGON_M, ANY_MODE, 0xFFFF, 0xBFF7, cmos_on, cmos_data},
    {ATM3_M, NO_DOS, 0xFFFF, 0xDFF7, cmos_on, cmos_address},
    {ATM3_M, NO_DOS, 0xFFFF, 0xBFF7, cmos_on, cmos_data},
    {ATM3_M, DOS_ONLY, 0xFFFF, 0xDEF7, cmos_on, cmos_address},
    {ATM3_M, DOS_ONLY, 0xFFFF, 0xBEF7, cmos_on, cmos_data},
    {ALL_MODELS, ANY_MODE, 0xF8FF, 0xF8EF, modem_open, modem},
    {ALL_MODELS, ANY_MODE, 0x00FF, 0x00DD, covox_dd_on, covox_dd},
    {PLUS3_M, ANY_MODE, 0xF002, 0x1000, nullptr, port_1ffd},
    {KAY_M, ANY_MODE, 0xC003, 0x0001, nullptr, port_1ffd},
    {SCORPIONS, ANY_MODE, 0xC023, 0x0021, nullptr, port_1ffd},
    {PROFSCORP_M, ANY_MODE, 0xFFFF, 0x7EFD, nullptr, port_7efd},
    {ATM450_M, ANY_MODE, 0x8202, 0x0000, nullptr, atm450_palette},
    {SCORPIONS, ANY_MODE, 0xC023, 0x4021, nullptr, port_7ffd},
    {QUORUM_M, ANY_MODE, 0x801A, 0x0018, nullptr, port_7ffd},
    {ALL_MODELS & ~SCORPIONS & ~QUORUM_M, ANY_MODE, 0x8002, 0x0000, nullptr, port_7ffd},
    {PROFI_M, ANY_MODE, 0xA002, 0x8000, nullptr, profi_dffd},
    {ATM450_M, ANY_MODE, 0x8202, 0x8000, nullptr, atm450_fdfd},
    {QUORUM_M, ANY_MODE, 0xA01A, 0x8018, nullptr, quorum_80fd},
    {ALL_MODELS, ANY_MODE, 0xC0FF, 0xC0FD, nullptr, ay_register},
    {ALL_MODELS, ANY_MODE, 0xC002, 0x8000, ay_present, ay_data},
};
const unsigned out_rule_count = sizeof out_rules / sizeof out_rules[0];
