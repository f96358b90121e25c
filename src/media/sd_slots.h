// The two SD card slots: the Z-Controller's (port 0x57) and the General Sound board's
// (its ports 19 and 20, while the card runs its own processor).
#pragma once
#include "media/sdcard.h"

extern SdSlot zc_sd;
extern SdSlot gs_sd;

// Apply configuration: closes both images and opens those the configuration names
// ([ZC] SDCARD with ZC on, [NGS] SDCARD with GSTYPE Z80); a card keeps its state.
void sd_apply_config();
// Plugs the Z-Controller card into the port map and the board's card into General Sound.
void sd_attach_devices();
// Machine reset: the Z-Controller card powers up again (the board resets its own).
void zc_reset();
