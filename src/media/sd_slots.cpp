#include "media/sd_slots.h"

#include <string>

#include "config/config.h"
#include "core/devices.h"
#include "core/state.h"
#include "host/console.h"
#include "media/wd1793.h"
#include "sound/gs.h"

SdSlot zc_sd;
SdSlot gs_sd;
ZController zc_controller{ZC_RESET_CONFIG};

namespace {

// What each slot was last opened from, so that an apply that changes neither leaves the card
// (and a transfer in progress) alone.
struct SlotSetting {
  std::string path;
  uint8_t type = SD_TYPE_AUTO;
};
SlotSetting zc_setting, gs_setting;

// Opens the image the configuration names into a card that has just been inserted: it
// starts uninitialised.
void open_slot(SdSlot& slot, SlotSetting& setting, const char* path, uint8_t type) {
  if (setting.path == path && setting.type == type && (!path[0] || slot.image.fd >= 0)) return;
  setting = {path, type};
  sd_close(slot);
  slot.type = type;
  if (path[0] && !sd_open(slot, path)) con_error("can't find SD card image `%s'", path);
  else if (slot.image.read_only) con_warning("warning: SD card image `%s' is read-only\n", path);
  sd_reset(slot);
}

// The disk indicator shows the cards' block transfers.
void show_activity(SdSlot& slot) {
  if (slot.activity & SD_ACTIVITY_WRITE) disk_write_count = INDICATOR_FRAMES;
  else if (slot.activity & SD_ACTIVITY_READ) disk_read_count = INDICATOR_FRAMES;
  slot.activity = 0;
}

bool zc_card_listens() {
  return (zc_controller.config & (ZC_POWER | ZC_DESELECT)) == ZC_POWER;
}

void zc_write(uint8_t value) {
  if (!zc_card_listens()) return;
  sd_write(zc_sd, value);
  show_activity(zc_sd);
}
uint8_t zc_read() {
  if (!zc_card_listens()) return 0xFF;
  uint8_t v = sd_read(zc_sd);
  show_activity(zc_sd);
  return v;
}
// Switching the supply off and on again leaves the card as it powers up.
void zc_config(uint8_t value) {
  if ((value ^ zc_controller.config) & value & ZC_POWER) sd_reset(zc_sd);
  zc_controller.config = value;
}
void gs_card_write(uint8_t value) {
  sd_write(gs_sd, value);
  show_activity(gs_sd);
}
uint8_t gs_card_read() {
  uint8_t v = sd_read(gs_sd);
  show_activity(gs_sd);
  return v;
}
void gs_card_reset() { sd_reset(gs_sd); }

}  // namespace

void sd_apply_config() {
  open_slot(zc_sd, zc_setting, conf.zc ? conf.zc_sdcard : "", conf.zc_sd_type);
  open_slot(gs_sd, gs_setting, conf.gs_type == GS_Z80 ? conf.ngs_sdcard : "", conf.ngs_sd_type);
}

void sd_attach_devices() {
  devices.zc_write = zc_write;
  devices.zc_read = zc_read;
  devices.zc_config = zc_config;
  gs_sd_card = {gs_card_write, gs_card_read, gs_card_reset};
}

void zc_reset() {
  zc_controller.config = ZC_RESET_CONFIG;
  sd_reset(zc_sd);
}

// The cards' records and the controller's register; the images are the configuration's. The
// board's card is reset with the board.
static StateRegistration zc_sd_state({.name = "zc_sd", .record = &zc_sd.card, .size = sizeof zc_sd.card,
                                      .reset = zc_reset});
static StateRegistration gs_sd_state({.name = "gs_sd", .record = &gs_sd.card, .size = sizeof gs_sd.card});
static StateRegistration zc_state({.name = "zc", .record = &zc_controller, .size = sizeof zc_controller});
