// Setting up the parts of the emulator that a change of the configuration record touches.
#pragma once
#include <string>

// Sets up again the parts (ApplyPart bits of config/save.h) that a change of settings
// needs. 0 with the message when the ROM set-up fails (the caller restores the settings).
int apply_config_parts(unsigned parts, std::string& error);
