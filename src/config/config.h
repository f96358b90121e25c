// The configuration record: one field per INI key, named after the key.
#pragma once
#include <cstdint>

enum SyncMode : uint32_t { SYNC_SOUND = 0, SYNC_TSC = 1 };

struct EmulatorConfig {
  // [ULA] (or the selected PRESET.name entry)
  uint32_t frame_tstates = 71680;  // "Frame"
  uint32_t int_rate = 50;          // "int"
  uint32_t int_length = 32;        // "intlen"
  // [VIDEO]
  uint8_t skip_frame = 0;            // "SkipFrame"
  uint8_t skip_frame_maxspeed = 33;  // "SkipFrameMaxSpeed"
  // [MISC]
  uint32_t sync_mode = SYNC_SOUND;   // "SyncMode"
  uint8_t share_cpu = 0;             // "ShareCPU"
  uint8_t high_res_timer = 0;        // "HighResolutionTimer"
  uint8_t confirm_exit = 0;          // "ConfirmExit"
  uint8_t reset_target = 1;          // "RESET" (a ResetTarget)
  uint32_t memory_model = 0;         // "HIMEM" (a MemoryModel)
  uint8_t tape_traps = 1;            // "TapeTraps"
  uint8_t cache_size = 0;            // "Cache": 0, 16 or 32
  uint32_t modem_port = 0;           // "Modem": COM number, 0 = none
  uint8_t eff7_mask = 0;             // "EFF7mask"
  // [SOUND]
  uint8_t sound_enabled = 1;         // "Enabled"
  // [Beta128]
  uint8_t beta128 = 0;               // "beta128"
  uint8_t beta_traps = 1;            // "Traps"
  // [INPUT]
  uint8_t atm_keyboard = 0;          // "ATMKBD"
};

extern EmulatorConfig conf;
