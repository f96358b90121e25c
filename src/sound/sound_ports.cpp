// The sound side of the port map and of the frame loop: everything that reads the
// main processor's clock to stamp sound events.
#include "config/config.h"
#include "core/devices.h"
#include "core/z80.h"
#include "sound/ay.h"
#include "sound/gs.h"
#include "sound/saa1099.h"
#include "sound/sound.h"

void sound_frame_start() { sound_frame_start_at(cpu.t); }
void sound_frame_end() { sound_frame_end_at(cpu.t); }

namespace {

void level_hook(SoundLevel level, int32_t value) { set_sound_level(level, value, cpu.t); }
void ay_select_hook(unsigned chip, uint8_t reg) { ay_port_select(chip, reg); }
void ay_write_hook(unsigned chip, uint8_t value) {
  ay_port_write(chip, value, sound_frame_time(cpu.t));
}
uint8_t ay_read_hook(unsigned chip) { return ay_port_read(chip); }
uint8_t ay_selected_hook(unsigned chip) { return ay_chips[chip & 1].selected; }
void saa_select_hook(uint8_t value) { saa.select_register(value); }
void saa_write_hook(uint8_t value) { saa.write_register(sound_frame_time(cpu.t), value); }
}  // namespace

void plug_sound_devices() {
  devices.set_sound_level = level_hook;
  devices.ay_select = ay_select_hook;
  devices.ay_write = ay_write_hook;
  devices.ay_read = ay_read_hook;
  devices.ay_selected = ay_selected_hook;
  devices.saa_select = saa_select_hook;
  devices.saa_write = saa_write_hook;
  plug_gs();
}
