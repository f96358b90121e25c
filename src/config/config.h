// The configuration record: one field per INI key, named after the key.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// [MISC] "HIMEM"
enum MemoryModel : uint32_t {
  PENTAGON = 0, SCORPION = 1, PROFSCORP = 2, PROFI = 3, ATM450 = 4,
  ATM710 = 5, ATM3 = 6, KAY = 7, PLUS3 = 8, QUORUM = 9, N_MEMORY_MODELS = 10
};
// The "HIMEM" value of each model, in MemoryModel order.
extern const char* const memory_model_keys[N_MEMORY_MODELS];

// What a reset starts ([MISC] "RESET", the reset actions).
enum ResetTarget : uint8_t {
  RT_NONE = 0, RT_BASIC48 = 1, RT_TRDOS = 2, RT_SERVICE = 3, RT_BASIC128 = 4, RT_CACHE = 5
};

enum SyncMode : uint32_t { SYNC_SOUND = 0, SYNC_TSC = 1 };

// [MISC] "CMOS"
enum CmosKind : uint8_t { CMOS_NONE = 0, CMOS_DALLAS = 1, CMOS_512BU1 = 2 };
// [VIDEO] "driver"
// (indices into the render driver table; the DRIVER_* names are the filter flag bits)
enum VideoDriver : uint8_t {
  VD_DDRAW = 0, VD_DDRAWH = 1, VD_DDRAWT = 2, VD_GDI = 3, VD_OVR = 4, VD_BLT = 5, VD_D3D = 6
};
// [VIDEO] "Border"
enum BorderSize : uint8_t { BORDER_NONE = 0, BORDER_SMALL = 1, BORDER_WIDE = 2 };
// [VIDEO] "ScrShot"
enum ScreenshotFormat : uint8_t { SCRSHOT_SCR = 0, SCRSHOT_BMP = 1, SCRSHOT_PNG = 2 };
// [SOUND] "SoundDrv"
enum SoundDriver : uint8_t { SOUNDDRV_NONE = 0, SOUNDDRV_WAVE = 1, SOUNDDRV_DS = 2 };
// [SOUND] "GSTYPE"
enum GsType : uint8_t { GS_NONE = 0, GS_Z80 = 1, GS_BASS = 2 };
// The kind of card an SD image is shown as: by its size (high capacity above 2 GiB), a
// standard-capacity card (byte addresses, up to 4 GiB) or a high-capacity one.
enum SdCardType : uint8_t { SD_TYPE_AUTO = 0, SD_TYPE_SD = 1, SD_TYPE_SDHC = 2 };
// [AY] "Chip"
enum AyChipType : uint8_t { CHIP_AY = 0, CHIP_YM = 1, CHIP_YM2203 = 2 };
// [AY] "Scheme"
enum AyScheme : uint8_t {
  AY_SCHEME_NONE = 0, AY_SCHEME_SINGLE = 1, AY_SCHEME_PSEUDO = 2, AY_SCHEME_QUADRO = 3,
  AY_SCHEME_RUV = 4, AY_SCHEME_NOLK = 5
};
// [INPUT] "Mouse" and "Wheel"
enum MouseKind : uint8_t { MOUSE_NONE = 0, MOUSE_KEMPSTON = 1, MOUSE_AY = 2 };
enum WheelKind : uint8_t { WHEEL_NONE = 0, WHEEL_KEYBOARD = 1, WHEEL_KEMPSTON = 2 };
// [INPUT] "ZXKeyMap"
enum ZxKeyMap : uint8_t { ZXKEYMAP_DEFAULT = 0, ZXKEYMAP_BK08 = 1, ZXKEYMAP_QUORUM = 2 };
// [HDD] "SCHEME"
enum IdeScheme : uint8_t {
  IDE_NONE = 0, IDE_ATM = 1, IDE_NEMO = 2, IDE_NEMO_A8 = 3, IDE_NEMO_DIVIDE = 4, IDE_SMUC = 5,
  IDE_PROFI = 6, IDE_DIVIDE = 7
};

constexpr unsigned PATH_CHARS = 260;
constexpr unsigned CMOS_SIZE = 256;
constexpr unsigned NVRAM_SIZE = 2048;
constexpr unsigned MAX_PALETTES = 32;

// A list of entries named by the keys "L.name" of one section, and the one selected by key "L".
struct NamedList {
  std::vector<std::string> names;  // in the order of the section's lines
  int selected = -1;               // index into names, -1 = none
};

// A named palette of [COLORS]: six channel levels and a 3x3 mixing matrix.
struct PaletteRecord {
  char name[36];
  uint8_t zz, zn, nn, nb, bb, zb;
  uint32_t matrix[9];  // rows R, G, B; each at most 256
};

// One IDE device position: index 0 master, 1 slave.
struct HardDiskRecord {
  char image[512];
  uint32_t c, h, s;  // "CHSn"
  uint32_t lba;      // "LBAn": total sectors
  uint8_t readonly;  // "HDnRO"
  uint8_t cd;        // "CDn"
};

// Packed indicator positions: bit 31 enabled, bits 16-30 y (signed), bits 0-15 x (signed).
struct LedPositions {
  uint32_t ay, perf, load, input, time, osw, memband;
};

struct EmulatorConfig {
  // [MISC]
  char help[512] = "";               // "Help" (path)
  uint8_t hide_console = 0;          // "HideConsole"
  uint8_t confirm_exit = 0;          // "ConfirmExit"
  uint8_t share_cpu = 0;             // "ShareCPU"
  uint8_t high_priority = 0;         // "HighPriority"
  uint32_t sync_mode = SYNC_SOUND;   // "SyncMode"
  uint8_t high_res_timer = 0;        // "HighResolutionTimer"
  uint8_t tape_traps = 1;            // "TapeTraps"
  uint8_t tape_auto_start = 1;       // "TapeAutoStart"
  uint8_t eff7_mask = 0;             // "EFF7mask"
  uint8_t smuc = 0;                  // "SMUC"
  uint8_t cmos = CMOS_NONE;          // "CMOS" (a CmosKind)
  uint8_t cache_size = 0;            // "Cache": 0, 16 or 32
  uint32_t memory_model = 0;         // "HIMEM" (a MemoryModel)
  uint32_t ram_size = 128;           // "RamSize" in KiB
  uint8_t sna128_lock = 1;           // "Sna128Lock"
  char dir[PATH_CHARS] = "";         // "DIR"
  uint8_t reset_target = 1;          // "RESET" (a ResetTarget)
  uint32_t modem_port = 0;           // "Modem": COM number, 0 = none
  char modem_path[PATH_CHARS] = "";  // "Modem": the host device, "COMn" = /dev/ttyS(n-1), or a path
  uint8_t zc = 0;                    // "ZC"
  uint32_t rewind = 60;              // "Rewind": seconds main.rewind can go back; 0 = off
  char sos_labels[PATH_CHARS] = "";  // "sos.l" in the executable's directory

  // [ROM] single-file ROMs and the ROM set (all paths resolved)
  char atm1_rom[PATH_CHARS] = "";    // "ATM1"
  char atm2_rom[PATH_CHARS] = "";    // "ATM2"
  char atm3_rom[PATH_CHARS] = "";    // "ATM3"
  char scorp_rom[PATH_CHARS] = "";   // "SCORP"
  char prof_rom[PATH_CHARS] = "";    // "PROFROM"
  char profi_rom[PATH_CHARS] = "";   // "PROFI"
  char plus3_rom[PATH_CHARS] = "";   // "PLUS3"
  char quorum_rom[PATH_CHARS] = "";  // "QUORUM"
  char gs_rom[PATH_CHARS] = "";      // "GS"
  char romset[64] = "default";       // "ROMSET"; empty: the model's single-file ROM
  char sos_rom[PATH_CHARS] = "";     // [ROM.name] "sos" (BASIC48)
  char dos_rom[PATH_CHARS] = "";     // [ROM.name] "dos" (TR-DOS)
  char basic128_rom[PATH_CHARS] = "";  // [ROM.name] "128"
  char sys_rom[PATH_CHARS] = "";     // [ROM.name] "sys" (service)

  // [ULA] (or the selected PRESET.name entry)
  uint32_t frame_tstates = 71680;    // "Frame"
  uint32_t paper = 17989;            // "Paper"
  uint32_t line = 224;               // "Line"
  uint32_t int_rate = 50;            // "int"
  uint32_t int_length = 32;          // "intlen"
  uint8_t border_4t = 0;             // "4TBorder"
  uint8_t even_m1 = 0;               // "EvenM1"
  uint8_t float_bus = 0;             // "FloatBus"
  uint8_t float_dos = 0;             // "FloatDOS"
  uint8_t port_ff = 0;               // "PortFF"
  NamedList preset;                  // "preset" / "PRESET.name"
  uint8_t atm_mem_swap = 0;          // "AtmMemSwap"
  uint8_t use_palette = 1;           // "UsePalette"
  uint8_t profi_monochrome = 0;      // "ProfiMonochrome"

  // [VIDEO]
  char video[64] = "";               // "VIDEO": filter short name, matched by the filter list
  uint8_t driver = VD_DDRAW;     // "driver" (a VideoDriver)
  uint8_t flash_color = 0;           // "FlashColor"
  uint8_t skip_frame = 0;            // "SkipFrame"
  uint8_t vsync = 0;                 // "VSync"
  uint8_t full_scr = 1;              // "FullScr"
  uint32_t refresh = 0;              // "Refresh"
  uint8_t skip_frame_maxspeed = 33;  // "SkipFrameMaxSpeed"
  uint8_t update = 1;                // "Update"
  uint8_t chunk_size = 0;            // "ChunkSize"
  uint8_t no_flic = 0;               // "NoFlic"
  uint8_t alt_no_flic = 0;           // "AltNoFlic"
  uint32_t scan_intens = 66;         // "ScanIntens"
  uint8_t pixel_scroll = 0;          // "PixelScroll"
  uint8_t detect_model = 1;          // "DetectModel"
  uint8_t scale = 2;                 // "scale"
  uint8_t rsm_frames = 8;            // "rsm.frames"
  uint8_t rsm_mode = 1;              // "rsm.mode": 0 SIMPLE, 1 FULL, 2 2C, 3 3C
  char atari_preset[64] = "";        // "AtariPreset"
  uint8_t fastlines = 0;             // "fastlines"
  uint8_t border = BORDER_SMALL;     // "Border" (a BorderSize)
  uint32_t min_res = 0;              // "MinRes"
  char hide[256] = "";               // "Hide", cut at the first ';'
  uint8_t scrshot = SCRSHOT_SCR;     // "ScrShot" (a ScreenshotFormat)
  char ffmpeg_exec[256] = "ffmpeg";  // "ffmpeg.exec"
  char ffmpeg_parm[1024] = "";       // "ffmpeg.parm"
  char ffmpeg_vout[512] = "video#.avi";  // "ffmpeg.vout"
  uint8_t ffmpeg_newconsole = 1;     // "ffmpeg.newconsole"
  uint32_t winscale = 1;             // "winscale"
  char recolor_dir[PATH_CHARS] = ""; // "RecolorDir": recolor pack directory; empty = "game"

  // [Beta128]
  uint8_t beta128 = 1;               // "beta128"
  uint8_t beta_traps = 1;            // "Traps"
  uint8_t fast = 1;                  // "Fast"
  uint8_t il = 0;                    // "IL" 1..3 kept as 0..2
  uint8_t noise = 0;                 // "Noise"
  char boot[PATH_CHARS] = "";        // "BOOT" (path)
  uint8_t trdos_wp[4] = {};          // per drive: write protected (set by the settings page or
                                     // for a read-only file; not read from the INI file)

  // [LEDS]
  uint8_t leds = 1;                  // "leds"
  uint8_t kbd_ay = 1;                // "KBD_AY"
  uint8_t perf_show_t = 0;           // "PerfShowT"
  uint32_t band_bpp = 512;           // "BandBpp": 64, 128, 256 or 512
  LedPositions led = {};             // "AY", "Perf", "LOAD", "Input", "Time", "OSW", "MemBand"

  // [SOUND]
  uint8_t sound_drv = SOUNDDRV_NONE; // "SoundDrv" (a SoundDriver)
  uint32_t sound_buffer = 0;         // "SoundBuffer" (wave output only)
  uint32_t sound_latency = 40;       // "Latency": ms from emulating a sample to hearing it
  uint8_t sound_enabled = 1;         // "Enabled"
  uint8_t gs_reset = 0;              // "GSReset"
  uint32_t sound_fq = 44100;         // "Fq"
  uint8_t ds_primary = 0;            // "DSPrimary"
  uint8_t gs_type = GS_NONE;         // "GSTYPE" (a GsType)
  uint8_t sound_filter = 0;          // "SoundFilter"
  uint8_t reject_dc = 1;             // "RejectDC"
  uint32_t beeper_vol = 4000;        // "BeeperVol"
  uint32_t mic_out_vol = 1000;       // "MicOutVol"
  uint32_t mic_in_vol = 1000;        // "MicInVol"
  uint32_t ay_vol = 4000;            // "AYVol"
  uint8_t covox_fb = 0;              // "CovoxFB"
  uint32_t covox_fb_vol = 8192;      // "CovoxFBVol"
  uint8_t covox_dd = 0;              // "CovoxDD"
  uint32_t covox_dd_vol = 4000;      // "CovoxDDVol"
  uint8_t sd = 0;                    // "SD" (Soundrive)
  uint32_t sd_vol = 4000;            // "SDVol"
  uint8_t saa1099 = 0;               // "Saa1099"
  uint32_t gs_vol = 8000;            // "GSVol"
  uint32_t bass_vol = 8000;          // "BASSVol"

  // [NGS]
  uint32_t ngs_ram_size = 2048;      // "RamSize" in KiB
  char ngs_sdcard[PATH_CHARS] = "";  // "SDCARD" (read only with GSTYPE=Z80)
  uint8_t ngs_sd_type = SD_TYPE_AUTO; // "SDTYPE" (an SdCardType)
  // [ZC]
  char zc_sdcard[PATH_CHARS] = "";   // "SDCARD" (read only with ZC on)
  uint8_t zc_sd_type = SD_TYPE_AUTO; // "SDTYPE" (an SdCardType)
  // [SAA1099]
  uint32_t saa1099_fq = 8000000;     // "Fq"

  // [AY]
  uint32_t ay_fq = 1774400;          // "Fq"
  uint8_t ay_chip = CHIP_YM;         // "Chip" (an AyChipType)
  uint8_t use_samples = 0;           // "UseSamples"
  uint8_t ay_scheme = AY_SCHEME_NONE;  // "Scheme" (an AyScheme)
  NamedList stereo;                  // "STEREO" / "STEREO.name"
  NamedList voltab;                  // "VOLTAB" / "VOLTAB.name"

  // [INPUT]
  char zx_key_map[64] = "default";   // "ZXKeyMap"
  uint8_t zx_key_map_index = ZXKEYMAP_DEFAULT;  // the matched ZxKeyMap
  char keyb_layout[64] = "default";  // "KeybLayout": first word
  uint8_t mouse = MOUSE_NONE;        // "Mouse" (a MouseKind)
  uint8_t wheel = WHEEL_NONE;        // "Wheel" (a WheelKind)
  uint8_t joy_mouse = 0;             // "JoyMouse"
  int8_t mouse_scale = 0;            // "MouseScale": > 0 shifts left, < 0 right
  uint8_t swap_mouse = 0;            // "SwapMouse"
  uint8_t k_joystick = 1;            // "KJoystick"
  uint8_t matrix = 1;                // "Matrix"
  uint8_t fire_rate = 1;             // "FireRate"
  uint8_t alt_lock = 1;              // "AltLock"
  uint8_t hold_delay = 2;            // "HoldDelay"
  uint8_t release_delay = 5;         // "ReleaseDelay"
  uint8_t newline_delay = 20;        // "NewlineDelay"
  uint8_t keyb_pc_mode = 0;          // "KeybPCMode"
  uint8_t atm_keyboard = 0;          // "ATMKBD"
  uint32_t joy = 0;                  // "Joy"
  char fire[32] = "0";               // "Fire": ZX key name

  // [COLORS]
  uint32_t color = 0;                // "color": the selected palette index
  uint32_t palette_count = 1;        // the built-in one included
  PaletteRecord palettes[MAX_PALETTES] = {};

  // [HDD]
  uint8_t hdd_scheme = IDE_NONE;     // "SCHEME" (an IdeScheme)
  uint8_t skip_real = 0;             // "SkipReal"
  uint8_t cdrom_aspi = 0;            // "CDROM": 1 for "ASPI", else SPTI
  HardDiskRecord ide[2] = {};        // "LBAn", "CHSn", "Imagen", "HDnRO", "CDn"

  // [AUTOLOAD]
  int8_t default_drive = -1;         // "DefaultDrive": -1 automatic, 0-3 drive A-D
  char autoload_disk[4][512] = {};   // "diskA" ... "diskD" (paths)
  char autoload_snapshot[512] = "";  // "snapshot" (path)

  // [ARC]
  std::vector<std::string> skip_files;  // "SkipFiles" split at ';', ends with an empty entry
  std::vector<std::string> arc_unpackers;  // the other "key=value" lines, in file order

  // Companion files
  uint8_t cmos_image[CMOS_SIZE] = {};    // "CMOS"
  uint8_t nvram_image[NVRAM_SIZE] = {};  // "NVRAM"
  uint8_t images_loaded = 0;             // both images were read (and may be saved)
  uint8_t sgen_loaded = 0;               // "SGEN.ROM" read: atm_font replaces the built-in font
  uint8_t atm_font[8][256] = {};         // row r, character c
};

extern EmulatorConfig conf;
