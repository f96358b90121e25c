// The SD card slots: the Z-Controller's on port 0x57.
#pragma once
#include "media/sdcard.h"

extern SdSlot zc_sd;

// Apply configuration: closes the images and opens those the configuration names
// ([ZC] SDCARD with ZC on); a card keeps its state.
void sd_apply_config();
// Plugs the Z-Controller card into the port map.
void sd_attach_devices();
// Machine reset: the Z-Controller card powers up again.
void zc_reset();
