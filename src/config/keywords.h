// The words of the keyword keys, in the order the reader tries them, with the code each
// stands for. The reader matches a value against them; the writer names a code by them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "config/config.h"

struct Keyword {
  const char* word;
  uint8_t code;
};

inline constexpr Keyword kw_sync_mode[] = {{"SOUND", SYNC_SOUND}, {"TSC", SYNC_TSC}};
inline constexpr Keyword kw_cmos[] = {{"DALLAS", CMOS_DALLAS}, {"512Bu1", CMOS_512BU1}};
inline constexpr Keyword kw_reset[] = {{"DOS", RT_TRDOS}, {"MENU", RT_BASIC128},
                                       {"SYS", RT_SERVICE}};
inline constexpr Keyword kw_driver[] = {{"ddraw", VD_DDRAW}, {"ddrawh", VD_DDRAWH},
                                        {"ddrawt", VD_DDRAWT}, {"gdi", VD_GDI},
                                        {"ovr", VD_OVR}, {"blt", VD_BLT}, {"d3d", VD_D3D}};
inline constexpr Keyword kw_rsm_mode[] = {{"FULL", 1}, {"2C", 2}, {"3C", 3}, {"SIMPLE", 0}};
inline constexpr Keyword kw_border[] = {{"none", BORDER_NONE}, {"small", BORDER_SMALL},
                                        {"wide", BORDER_WIDE}};
inline constexpr Keyword kw_scrshot[] = {{"scr", SCRSHOT_SCR}, {"bmp", SCRSHOT_BMP},
                                         {"png", SCRSHOT_PNG}};
inline constexpr Keyword kw_sound_drv[] = {{"wave", SOUNDDRV_WAVE}, {"ds", SOUNDDRV_DS}};
inline constexpr Keyword kw_gs_type[] = {{"Z80", GS_Z80}, {"BASS", GS_BASS}};
inline constexpr Keyword kw_sd_type[] = {{"auto", SD_TYPE_AUTO}, {"SDHC", SD_TYPE_SDHC},
                                         {"SD", SD_TYPE_SD}};
inline constexpr Keyword kw_ay_chip[] = {{"AY", CHIP_AY}, {"YM2203", CHIP_YM2203},
                                         {"YM", CHIP_YM}};
inline constexpr Keyword kw_ay_scheme[] = {{"default", AY_SCHEME_SINGLE},
                                           {"PSEUDO", AY_SCHEME_PSEUDO},
                                           {"QUADRO", AY_SCHEME_QUADRO},
                                           {"RUV", AY_SCHEME_RUV}, {"NOLK", AY_SCHEME_NOLK}};
inline constexpr Keyword kw_zx_key_map[] = {{"default", ZXKEYMAP_DEFAULT},
                                            {"BK08", ZXKEYMAP_BK08},
                                            {"quorum", ZXKEYMAP_QUORUM}};
inline constexpr Keyword kw_mouse[] = {{"KEMPSTON", MOUSE_KEMPSTON}, {"AY", MOUSE_AY}};
inline constexpr Keyword kw_wheel[] = {{"KEMPSTON", WHEEL_KEMPSTON}, {"KEYBOARD", WHEEL_KEYBOARD}};
inline constexpr Keyword kw_hdd_scheme[] = {{"ATM", IDE_ATM}, {"NEMO-DIVIDE", IDE_NEMO_DIVIDE},
                                            {"NEMO-A8", IDE_NEMO_A8}, {"NEMO", IDE_NEMO},
                                            {"SMUC", IDE_SMUC}, {"PROFI", IDE_PROFI},
                                            {"DIVIDE", IDE_DIVIDE}};

// The word that stands for `code`: the first with that code, "" when none does (the
// value then reads back as the key's fallback).
template <size_t N>
const char* keyword_word(const Keyword (&list)[N], unsigned code) {
  for (const Keyword& k : list)
    if (k.code == code) return k.word;
  return "";
}
