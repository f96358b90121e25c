// The configuration record: one field per INI key, named after the key.
#pragma once
#include <cstdint>

enum SyncMode : uint32_t { SYNC_SOUND = 0, SYNC_TSC = 1 };

// [MISC] "CMOS"
enum CmosKind : uint8_t { CMOS_NONE = 0, CMOS_DALLAS = 1, CMOS_512BU1 = 2 };
// [SOUND] "GSTYPE"
enum GsType : uint8_t { GS_NONE = 0, GS_Z80 = 1, GS_BASS = 2 };
// [AY] "Chip"
enum AyChip : uint8_t { CHIP_AY = 0, CHIP_YM = 1, CHIP_YM2203 = 2 };
// [AY] "Scheme"
enum AyScheme : uint8_t {
  AY_SCHEME_SINGLE = 0, AY_SCHEME_DEFAULT = 1, AY_SCHEME_PSEUDO = 2, AY_SCHEME_QUADRO = 3,
  AY_SCHEME_RUV = 4, AY_SCHEME_NOLK = 5
};
// [INPUT] "Mouse"
enum MouseKind : uint8_t { MOUSE_NONE = 0, MOUSE_KEMPSTON = 1, MOUSE_AY = 2 };
// [HDD] "SCHEME"
enum IdeScheme : uint8_t {
  IDE_NONE = 0, IDE_ATM = 1, IDE_NEMO = 2, IDE_NEMO_A8 = 3, IDE_NEMO_DIVIDE = 4, IDE_SMUC = 5,
  IDE_PROFI = 6, IDE_DIVIDE = 7
};

struct EmulatorConfig {
  // [ULA] (or the selected PRESET.name entry)
  uint32_t frame_tstates = 71680;  // "Frame"
  uint32_t int_rate = 50;          // "int"
  uint32_t int_length = 32;        // "intlen"
  // [VIDEO]
  uint8_t skip_frame = 0;            // "SkipFrame"
  uint8_t skip_frame_maxspeed = 33;  // "SkipFrameMaxSpeed"
  uint8_t float_bus = 0;             // "FloatBus"
  uint8_t float_dos = 0;             // "FloatDOS"
  uint8_t port_ff = 0;               // "PortFF"
  uint8_t atm_mem_swap = 0;          // "AtmMemSwap"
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
  uint32_t ram_size = 128;           // "RamSize" in KiB
  uint8_t tape_auto_start = 1;       // "TapeAutoStart"
  uint8_t smuc = 0;                  // "SMUC"
  uint8_t cmos = CMOS_NONE;          // "CMOS" (a CmosKind)
  uint8_t zc = 0;                    // "ZC"
  // [SOUND]
  uint8_t sound_enabled = 1;         // "Enabled"
  uint8_t gs_type = GS_NONE;         // "GSTYPE" (a GsType)
  uint32_t beeper_vol = 4000;        // "BeeperVol"
  uint32_t mic_out_vol = 1000;       // "MicOutVol"
  uint8_t covox_fb = 0;              // "CovoxFB"
  uint32_t covox_fb_vol = 8192;      // "CovoxFBVol"
  uint8_t covox_dd = 0;              // "CovoxDD"
  uint32_t covox_dd_vol = 4000;      // "CovoxDDVol"
  uint8_t sd = 0;                    // "SD" (Soundrive)
  uint32_t sd_vol = 4000;            // "SDVol"
  uint8_t saa1099 = 0;               // "Saa1099"
  // [AY]
  uint8_t ay_chip = CHIP_YM;         // "Chip" (an AyChip)
  uint8_t ay_scheme = AY_SCHEME_SINGLE;  // "Scheme" (an AyScheme)
  // [Beta128]
  uint8_t beta128 = 0;               // "beta128"
  uint8_t beta_traps = 1;            // "Traps"
  // [INPUT]
  uint8_t atm_keyboard = 0;          // "ATMKBD"
  uint8_t mouse = MOUSE_NONE;        // "Mouse" (a MouseKind)
  uint8_t k_joystick = 1;            // "KJoystick"
  // [HDD]
  uint8_t hdd_scheme = IDE_NONE;     // "SCHEME" (an IdeScheme)
};

extern EmulatorConfig conf;
