// The two SD card slots: the Z-Controller's (port 0x57) and the General Sound board's
// (its ports 19 and 20, while the card runs its own processor).
#pragma once
#include "media/sdcard.h"

extern SdSlot zc_sd;
extern SdSlot gs_sd;

// The Z-Controller's configuration register (port 0x77, written only). While the card is
// unpowered or deselected it ignores the clocks and the data port reads 0xFF; switching the
// power on starts the card afresh.
enum : uint8_t { ZC_POWER = 0x01, ZC_DESELECT = 0x02 };
// Real controllers hold the card deselected until a driver writes the register, which their
// drivers do first; a card powered and selected from reset serves them and the programs that
// only use the data port alike.
constexpr uint8_t ZC_RESET_CONFIG = ZC_POWER;
struct ZController {
  uint8_t config;
};
extern ZController zc_controller;

// Apply configuration: a slot whose image ([ZC] SDCARD with ZC on, [NGS] SDCARD with
// GSTYPE Z80) or card type changed, or whose image could not be opened, gets the image the
// configuration names as a new card, uninitialised; the other keeps its card as it is.
void sd_apply_config();
// Plugs the Z-Controller card into the port map and the board's card into General Sound.
void sd_attach_devices();
// Machine reset: the Z-Controller and its card power up again (the board resets its own).
void zc_reset();
