/*
 * Brings the running emulator in line with the configuration record: the record is clamped first,
 * then the parts named in the bit mask are set up from it. Input options and debugger settings are
 * refreshed whatever the mask says.
 */
#include "app/apply_config.h"

#include "app/input.h"
#include "app/modem.h"
#include "app/rewind.h"
#include "app/roms.h"
#include "config/config.h"
#include "config/limits.h"
#include "config/load.h"
#include "config/save.h"
#include "core/machine.h"
#include "core/z80.h"
#include "debugger/monitor.h"
#include "host/host.h"
#include "media/ide.h"
#include "media/sd_slots.h"
#include "sound/sound.h"
#include "video/filters.h"

int apply_config_parts(unsigned parts, std::string& error) {
  // Values set in the settings dialogs meet the same ranges as those of the file.
  check_timing_limits("ULA");
  check_sound_limits();
  host_input_options = {conf.joy_mouse != 0, conf.joy};
  if (parts & APPLY_TIMING) {
    frame_tstates = conf.frame_tstates;
    cpu.tpi = frame_tstates;
  }
  if (parts & APPLY_KEYS) load_zx_keys(config_section_reader(std::string("ZX.KEYS.") + conf.keyb_layout));
  if (parts & APPLY_ROMS) {
    RomSetup roms;
    // Timing and keys from this call are already in effect when the ROMs fail, while the parts
    // below are untouched.
    if (!setup_roms(roms, error)) return 0;
  }
  debugger_apply_config();
  if (parts & APPLY_VIDEO) apply_video_settings();
  if (parts & APPLY_SOUND) apply_sound_settings();
  if (parts & APPLY_SD) sd_apply_config();
  if (parts & APPLY_INPUT) {
    if (conf.atm_keyboard) atm_keyboard_reset();
    input_install_devices();
  }
  if (parts & APPLY_IDE) ide_apply_config();
  if (parts & APPLY_MODEM) modem_open(conf.modem_path);
  if (parts & APPLY_REWIND) rewind_setup(conf.rewind);
  return 1;
}
