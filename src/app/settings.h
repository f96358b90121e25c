// The settings sheet "Emulation Settings": eleven pages of controls over a working copy of
// the configuration. OK and Apply check the copy, set up again only what the changed keys
// need and write those keys back into the INI file; Cancel drops the copy. The pages are
// plain control lists (host/forms.h), so the sheet runs and is tested without a window.
#pragma once
#include <string>
#include <vector>

#include "config/config.h"
#include "host/forms.h"

enum SettingsPage {
  PAGE_MEMORY, PAGE_VIDEO, PAGE_ULA, PAGE_HDD, PAGE_EFF7, PAGE_AY, PAGE_SOUND, PAGE_INPUT,
  PAGE_TAPE, PAGE_BETA128, PAGE_LEDS, PAGE_COUNT
};
extern const char* const settings_page_names[PAGE_COUNT];

struct SettingsSheet {
  EmulatorConfig copy;      // what the pages edit
  bool applied = false;     // OK or Apply went through
  bool model_changed = false;
  std::string message;      // why OK or Apply was refused (shown beside the buttons)
  unsigned reapplied = 0;   // the parts the last OK or Apply set up again (ApplyPart bits)
  // Page state beyond the configuration.
  int rom_slot = 0;         // MEMORY: the ROM-set file shown (BASIC48, BASIC128, TR-DOS, SERVICE)
  int tape_block = -1;      // TAPE: the block chosen, -1 none
};

// The page the sheet opens at (the last one shown).
extern int settings_last_page;

// A working copy of the configuration in force.
void settings_open(SettingsSheet& s);
// The controls of a page, built from the working copy.
std::vector<UiControl> settings_controls(SettingsSheet& s, int page);
// Leaving a page: the block chosen on TAPE becomes the tape's current block.
void settings_leave_page(SettingsSheet& s, int page);
// OK or Apply: refuses a copy with a wrong value (s.message says which); else makes it the
// configuration, sets up again what the changed keys need, resets the machine when the
// model changed, and writes the changed keys into the INI file. True when accepted.
bool settings_commit(SettingsSheet& s);
// The first reason the copy cannot be used, "" when it can.
std::string settings_check(const EmulatorConfig& c);

// "main.settings" and "main.tapebrowser": the sheet at `page` (the last page when -1).
void run_settings_sheet(int page);
