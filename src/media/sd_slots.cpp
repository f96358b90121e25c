#include "media/sd_slots.h"

#include "config/config.h"
#include "core/devices.h"
#include "core/state.h"
#include "host/console.h"

SdSlot zc_sd;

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

}  // namespace

void sd_apply_config() {
  open_slot(zc_sd, conf.zc ? conf.zc_sdcard : "");
}

void sd_attach_devices() {
  devices.zc_write = zc_write;
  devices.zc_read = zc_read;
}

void zc_reset() { sd_reset(zc_sd); }

static StateRegistration zc_sd_state({.name = "zc_sd", .reset = zc_reset});
