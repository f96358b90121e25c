#include "media/sd_slots.h"

#include "config/config.h"
#include "core/devices.h"
#include "core/state.h"
#include "host/console.h"
#include "sound/gs.h"

SdSlot zc_sd;
SdSlot gs_sd;

namespace {

void open_slot(SdSlot& slot, const char* path) {
  sd_close(slot);
  if (!path[0]) return;
  if (!sd_open(slot, path)) {
    con_error("can't find SD card image `%s'", path);
    return;
  }
  if (slot.image.read_only) con_warning("warning: SD card image `%s' is read-only\n", path);
}

void zc_write(uint8_t value) { sd_write(zc_sd, value); }
uint8_t zc_read() { return sd_read(zc_sd); }
void gs_card_write(uint8_t value) { sd_write(gs_sd, value); }
uint8_t gs_card_read() { return sd_read(gs_sd); }
void gs_card_reset() { sd_reset(gs_sd); }

}  // namespace

void sd_apply_config() {
  open_slot(zc_sd, conf.zc ? conf.zc_sdcard : "");
  open_slot(gs_sd, conf.gs_type == GS_Z80 ? conf.ngs_sdcard : "");
}

void sd_attach_devices() {
  devices.zc_write = zc_write;
  devices.zc_read = zc_read;
  gs_sd_card = {gs_card_write, gs_card_read, gs_card_reset};
}

void zc_reset() { sd_reset(zc_sd); }

// The cards' records; the images are the configuration's. The board's card is reset with the board.
static StateRegistration zc_sd_state({.name = "zc_sd", .record = &zc_sd.card, .size = sizeof zc_sd.card,
                                      .reset = zc_reset});
static StateRegistration gs_sd_state({.name = "gs_sd", .record = &gs_sd.card, .size = sizeof gs_sd.card});
