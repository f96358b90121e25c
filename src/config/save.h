// The configuration record as INI key texts: which keys a change of settings touches, what
// must be set up again for them, and writing them back into the file with everything else
// in it kept.
#pragma once
#include <string>
#include <vector>

#include "config/config.h"

// What must be set up again when a key changes (bits of a mask).
enum ApplyPart : unsigned {
  APPLY_TIMING = 1u << 0,  // frame length, interrupt rate, pacing
  APPLY_KEYS = 1u << 1,    // the ZX key map and the autofire key
  APPLY_ROMS = 1u << 2,    // the ROM set-up and the memory map
  APPLY_VIDEO = 1u << 3,   // the painter, the filters, the palette and the display mode
  APPLY_SOUND = 1u << 4,   // the mixer and the sound chips
  APPLY_SD = 1u << 5,      // the SD card images
  APPLY_INPUT = 1u << 6,   // mice, joystick and the ATM keyboard on their ports
  APPLY_IDE = 1u << 7,     // the IDE channels
  APPLY_REWIND = 1u << 8,  // the rewind history starts again
  APPLY_MODEM = 1u << 9,   // the modem's host port
  APPLY_ALL = (1u << 10) - 1,
  APPLY_RESET = 1u << 10,  // the machine restarts (another model)
};

// How a value in the file is compared with the one to write: as text, as a path (after the
// paths rule) or as a number (an empty value reads as 0).
enum KeyValueKind : unsigned char { VALUE_TEXT, VALUE_PATH, VALUE_NUMBER };

struct KeyText {
  std::string section, key, value;
  unsigned parts = 0;  // ApplyPart bits; 0: the key is read where it is used
  KeyValueKind kind = VALUE_TEXT;
};

// Every key that the settings and the window change, as `c` holds it.
std::vector<KeyText> config_key_texts(const EmulatorConfig& c);
// The keys whose text differs between the two records, with `after`'s texts.
std::vector<KeyText> config_changes(const EmulatorConfig& before, const EmulatorConfig& after);
// The parts the changes need set up again.
unsigned apply_parts(const std::vector<KeyText>& changes);
// A path as the file keeps it: relative to the program's directory when inside it.
std::string path_for_ini(const std::string& path);
// Writes the changes into the INI text: keys whose value in it already means the same are
// left alone, and an empty value is not added for a key the text lacks. Returns how many
// lines changed.
int ini_apply_changes(std::string& text, const std::vector<KeyText>& changes);
// Writes the changes into the file at `path` (atomically; nothing is written when no line
// changes). 0 with the host's error text on failure, the file then as it was.
int save_config_changes(const std::string& path, const std::vector<KeyText>& changes,
                        std::string& error);
