// Loading the configuration file: version, defaults, decoding of values, lists and errors.
#include <cstring>
#include <sys/stat.h>

#include "test_config_util.h"

#include "config/autoload.h"
#include "config/lists.h"
#include "core/machine.h"

using ConfigLoad = ConfigDir;

// The version must stand in section [*] and match in full: newer, older and shortened numbers are
// all refused, and only the case of the key name is free.
TEST_F(ConfigLoad, VersionIsChecked) {
  struct Case { const char* text; int ok; };
  const Case cases[] = {
      {"[*]\nVELMOR=0.38.0\n", 1},
      {"[*]\nvelmor=0.38.0\n", 1},
      {"[*]\nVELMOR=0.38.1\n", 0},
      {"[*]\nVELMOR=1.38.0\n", 0},
      {"[*]\nVELMOR=0.37.0\n", 0},
      {"[*]\nVELMOR=0.38\n", 0},
      {"[*]\nVELMOR=\n", 0},
      {"[MISC]\nVELMOR=0.38.0\n", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    write("v.ini", c.text);
    std::string error;
    EXPECT_EQ(read_config(file("v.ini"), error), c.ok) << c.text;
    // Each refusal gives the same text, and a successful load must leave the error empty.
    EXPECT_EQ(error, c.ok ? "" : "wrong ini-file version") << c.text;
  }
}

TEST_F(ConfigLoad, NearEmptyFileGivesTheDefaults) {
  // Scribble over the record first: every field must be set again by the loader.
  memset(conf.help, 'x', sizeof conf.help - 1);
  // A field the loader forgot would keep its 1 here, as frame_tstates would instead of 71680.
  conf.frame_tstates = conf.ram_size = conf.ay_fq = conf.band_bpp = 1;
  conf.tape_traps = conf.beta128 = conf.full_scr = conf.k_joystick = 0;
  load_ok("");
  // A freshly constructed record holds the initial values that the loaded ones are compared with.
  const EmulatorConfig d;
  // The record's initial values and the loader's defaults must agree.
#define SAME(f) EXPECT_EQ(conf.f, d.f) << #f
  SAME(confirm_exit); SAME(share_cpu); SAME(sync_mode); SAME(tape_traps); SAME(tape_auto_start);
  SAME(eff7_mask); SAME(cmos); SAME(cache_size); SAME(memory_model); SAME(ram_size);
  SAME(sna128_lock); SAME(reset_target); SAME(modem_port); SAME(frame_tstates); SAME(paper);
  SAME(line); SAME(int_rate); SAME(int_length); SAME(use_palette); SAME(driver);
  SAME(skip_frame); SAME(skip_frame_maxspeed); SAME(full_scr); SAME(update); SAME(scan_intens);
  SAME(detect_model); SAME(scale); SAME(rsm_frames); SAME(rsm_mode); SAME(border);
  SAME(scrshot); SAME(ffmpeg_newconsole); SAME(winscale); SAME(beta128); SAME(beta_traps);
  SAME(fast); SAME(il); SAME(leds); SAME(kbd_ay); SAME(band_bpp); SAME(sound_drv);
  SAME(sound_buffer); SAME(sound_enabled); SAME(sound_fq); SAME(gs_type); SAME(reject_dc);
  SAME(beeper_vol); SAME(mic_out_vol); SAME(mic_in_vol); SAME(ay_vol); SAME(covox_fb_vol);
  SAME(covox_dd_vol); SAME(sd_vol); SAME(gs_vol); SAME(bass_vol); SAME(ngs_ram_size);
  SAME(saa1099_fq); SAME(ay_fq); SAME(ay_chip); SAME(ay_scheme); SAME(k_joystick); SAME(matrix);
  SAME(fire_rate); SAME(alt_lock); SAME(hold_delay); SAME(release_delay); SAME(newline_delay);
  SAME(atm_keyboard); SAME(hdd_scheme); SAME(cdrom_aspi); SAME(default_drive); SAME(color);
#undef SAME
  EXPECT_STREQ(conf.ffmpeg_vout, d.ffmpeg_vout);
  EXPECT_STREQ(conf.romset, "default");
  EXPECT_STREQ(conf.zx_key_map, "default");
  EXPECT_STREQ(conf.keyb_layout, "default");
  EXPECT_STREQ(conf.fire, "0");
  // Default paths are joined to the test's directory, so they cannot be compared with the fresh
  // record.
  EXPECT_EQ(std::string(conf.help), dir + "/help_eng.html");
  EXPECT_EQ(std::string(conf.sos_labels), dir + "/sos.l");
  // A few values stated outright, so a wrong default in both places shows too.
  EXPECT_EQ(conf.frame_tstates, 71680u);
  EXPECT_EQ(conf.paper, 17989u);
  EXPECT_EQ(conf.skip_frame_maxspeed, 33);
  EXPECT_EQ(conf.ay_fq, 1774400u);
  EXPECT_EQ(conf.ay_chip, CHIP_YM);
  EXPECT_EQ(conf.border, BORDER_SMALL);
  EXPECT_EQ(conf.reset_target, RT_BASIC48);
  // -1 means that no preset is chosen; read_timing_preset refuses it and changes nothing.
  EXPECT_EQ(conf.preset.selected, -1);
  // The built-in palette counts as one even when the file has no [COLORS] section.
  EXPECT_EQ(conf.palette_count, 1u);
  EXPECT_TRUE(config_messages.empty());
}

TEST_F(ConfigLoad, ValuesAreDecoded) {
  // Keyword values may carry extra characters, as in tscx, and their case is free, as in WIDE and
  // QUADRO.
  load_ok("[MISC]\nSyncMode=tscx\nCMOS=512bu1\nCache=20\nHIMEM=ATM3\nRESET=menu\nModem=COM3\n"
          "EFF7mask=511\n"
          "[VIDEO]\ndriver=ddrawt\nrsm.mode=3C\nBorder=WIDE\nScrShot=png\nHide=tv text; later\n"
          "[Beta128]\nIL=3\n[LEDS]\nBandBpp=100\n"
          "[SOUND]\nSoundDrv=wave\nSoundBuffer=100\nGSTYPE=bass\n"
          "[AY]\nChip=YM2203\nScheme=QUADRO\n"
          "[INPUT]\nMouse=ay\nWheel=KEYBOARD\nKeybLayout=pc101 ; comment\nMouseScale=-2\n"
          "[HDD]\nSCHEME=NEMO-A8\nCDROM=aspi\n[AUTOLOAD]\nDefaultDrive=c:\n");
  EXPECT_EQ(conf.sync_mode, SYNC_TSC);
  EXPECT_EQ(conf.cmos, CMOS_512BU1);
  // 20 is not an accepted size, so the cache is turned off instead of rounded.
  EXPECT_EQ(conf.cache_size, 0);
  EXPECT_EQ(conf.memory_model, ATM3);
  EXPECT_EQ(conf.reset_target, RT_BASIC128);
  EXPECT_EQ(conf.modem_port, 3u);
  EXPECT_EQ(conf.eff7_mask, 0xFF);  // a byte keeps the low 8 bits
  EXPECT_EQ(conf.driver, VD_DDRAWT);
  EXPECT_EQ(conf.rsm_mode, 3);
  EXPECT_EQ(conf.border, BORDER_WIDE);
  EXPECT_EQ(conf.scrshot, SCRSHOT_PNG);
  // The text ends at the semicolon, so "; later" is no part of the value.
  EXPECT_STREQ(conf.hide, "tv text");
  EXPECT_EQ(conf.il, 2);
  // 100 is not accepted and becomes 512, whereas 64 is kept in the next test.
  EXPECT_EQ(conf.band_bpp, 512u);
  EXPECT_EQ(conf.sound_drv, SOUNDDRV_WAVE);
  // The buffer of 100 is cut to 31; it counts here only because the driver is wave.
  EXPECT_EQ(conf.sound_buffer, 31u);
  EXPECT_EQ(conf.gs_type, GS_BASS);
  EXPECT_EQ(conf.ay_chip, CHIP_YM2203);
  EXPECT_EQ(conf.ay_scheme, AY_SCHEME_QUADRO);
  EXPECT_EQ(conf.mouse, MOUSE_AY);
  EXPECT_EQ(conf.wheel, WHEEL_KEYBOARD);
  // The blank before the semicolon goes together with the comment.
  EXPECT_STREQ(conf.keyb_layout, "pc101");
  EXPECT_EQ(conf.mouse_scale, -2);
  EXPECT_EQ(conf.hdd_scheme, IDE_NEMO_A8);
  EXPECT_EQ(conf.cdrom_aspi, 1);
  // Drives count from a: as 0, so c: is 2.
  EXPECT_EQ(conf.default_drive, 2);
}

TEST_F(ConfigLoad, SmallSettingsFallBackToTheirRules) {
  struct Case { const char* body; uint32_t EmulatorConfig::*field; uint32_t want; };
  // SoundBuffer depends on the driver: with wave, 0 becomes 6 and 12 stays, while with ds it is 0.
  // An unaccepted RamSize of 2048 gives 0, but the [NGS] size of 99999 gives 4096.
  const Case cases[] = {
      {"[SOUND]\nSoundDrv=wave\nSoundBuffer=0\n", &EmulatorConfig::sound_buffer, 6},
      {"[SOUND]\nSoundDrv=wave\nSoundBuffer=12\n", &EmulatorConfig::sound_buffer, 12},
      {"[SOUND]\nSoundDrv=ds\nSoundBuffer=12\n", &EmulatorConfig::sound_buffer, 0},
      {"[MISC]\nRamSize=2048\n", &EmulatorConfig::ram_size, 0},
      {"[MISC]\nRamSize=4096\n", &EmulatorConfig::ram_size, 4096},
      {"[MISC]\nModem=COM\n", &EmulatorConfig::modem_port, 0},
      {"[MISC]\nModem=/dev/ttyS0\n", &EmulatorConfig::modem_port, 0},
      {"[MISC]\nHIMEM=nonsense\n", &EmulatorConfig::memory_model, PENTAGON},
      {"[MISC]\nHIMEM=PROFSCORP\n", &EmulatorConfig::memory_model, PROFSCORP},
      {"[MISC]\nHIMEM=profi\n", &EmulatorConfig::memory_model, PROFI},
      {"[LEDS]\nBandBpp=64\n", &EmulatorConfig::band_bpp, 64},
      {"[NGS]\nRamSize=99999\n", &EmulatorConfig::ngs_ram_size, 4096},
  };
  for (const Case& c : cases) {
    load_ok(c.body);
    EXPECT_EQ(conf.*c.field, c.want) << c.body;
  }
}

TEST_F(ConfigLoad, LedPositionsArePacked) {
  // Bit 31 is the enabled flag, bits 16 to 30 hold the second coordinate and the low 16 bits the
  // first.
  EXPECT_EQ(pack_led_position("1:10,20"), 0x80000000u | 20u << 16 | 10u);
  // The second coordinate has only 15 bits, so -2 (FFFE) is stored as 7FFE and cannot spill into
  // the enabled flag; -1 fills the low half as FFFF.
  EXPECT_EQ(pack_led_position("0:-1,-2"), (0x7FFEu << 16) | 0xFFFFu);
  EXPECT_EQ(pack_led_position("3:1,1"), 0x80010001u);  // only the low bit of "enabled"
  // Text without both coordinates gives 0, the same as a disabled indicator, not a half-filled
  // position.
  EXPECT_EQ(pack_led_position("1:10"), 0u);
  EXPECT_EQ(pack_led_position(""), 0u);
  load_ok("[LEDS]\nAY=1:2,3\nMemBand=1:-8,-8\n");
  EXPECT_EQ(conf.led.ay, 0x80030002u);
  // With the enabled bit added to 7FF8, the whole word is FFF8FFF8.
  EXPECT_EQ(conf.led.memband, 0x80000000u | 0x7FF8u << 16 | 0xFFF8u);
  EXPECT_EQ(conf.led.perf, 0u);
}

TEST_F(ConfigLoad, InvalidKeyboardTableIsReportedAndDefaulted) {
  // The table name matches by prefix, so bk08x still finds bk08 without a message.
  load_ok("[INPUT]\nZXKeyMap=bk08x\n");
  EXPECT_EQ(conf.zx_key_map_index, ZXKEYMAP_BK08);
  EXPECT_TRUE(config_messages.empty());
  load_ok("[INPUT]\nZXKeyMap=azerty\n");
  EXPECT_EQ(conf.zx_key_map_index, ZXKEYMAP_DEFAULT);
  // The name is reset along with the index, so the two keep describing the same table.
  EXPECT_STREQ(conf.zx_key_map, "default");
  EXPECT_TRUE(said("Invalid keyboard layout 'azerty' specified, default used"));
}

// Geometry is not replaced with defaults as timing values are: the load fails and names the drive.
// The limits themselves, 16383/16/63, pass.
TEST_F(ConfigLoad, HardDiskGeometryErrorsAreFatal) {
  struct Case { const char* body; const char* error; };
  const Case cases[] = {
      {"CHS0=16384/16/63\n", "error HDD0 cylinders count > 16383 : 16384"},
      {"CHS0=0/17/0\n", "HDD0 heads count > 16 : 17"},
      {"CHS0=0/17/64\n", "HDD0 heads count > 16 : 17"},  // heads are checked first
      {"CHS1=100/16/64\n", "error HDD1 sectors count > 63 : 64"},
      {"CHS0=16383/16/63\nCHS1=1/1/1\n", ""},
  };
  for (const Case& c : cases) {
    std::string error;
    // load is used here because load_ok is for texts that must succeed.
    int ok = load(std::string("[HDD]\n") + c.body, error);
    // An empty expected error doubles as the mark of a case that must load.
    EXPECT_EQ(ok, c.error[0] ? 0 : 1) << c.body;
    EXPECT_EQ(error, c.error) << c.body;
  }
}

TEST_F(ConfigLoad, HardDiskImageSizeGivesTheSectorCount) {
  // The 100 bytes beyond 40 full sectors must not count: 20580 / 512 gives 40.
  write("disk.hdd", std::string(512 * 40 + 100, '\0'));
  load_ok("[HDD]\nImage0=disk.hdd\nCHS0=1/2/3\nImage1=<host,disk>\nHD1RO=1\nCD1=1\n");
  // A relative image name is resolved against the directory of the configuration file.
  EXPECT_EQ(std::string(conf.ide[0].image), file("disk.hdd"));
  EXPECT_EQ(conf.ide[0].lba, 40u);
  EXPECT_EQ(conf.ide[0].c, 1u);
  EXPECT_EQ(conf.ide[0].h, 2u);
  EXPECT_EQ(conf.ide[0].s, 3u);
  EXPECT_STREQ(conf.ide[1].image, "<host,disk>");  // a host device is not resolved
  EXPECT_EQ(conf.ide[1].readonly, 1);
  EXPECT_EQ(conf.ide[1].cd, 1);
  // An explicit LBA0 takes precedence over the count of 40 worked out from the file size.
  load_ok("[HDD]\nImage0=disk.hdd\nLBA0=7\n");
  EXPECT_EQ(conf.ide[0].lba, 7u);
}

// COM ports count from 1 and host devices from 0, so com3 becomes /dev/ttyS2. A path is taken as
// it stands with port 0, and COM0 is treated as no modem.
TEST_F(ConfigLoad, ModemNamesAHostDevice) {
  struct Row {
    const char* value;
    uint32_t port;
    const char* path;
  } rows[] = {{"COM1", 1, "/dev/ttyS0"}, {"com3", 3, "/dev/ttyS2"}, {"/dev/pts/7", 0, "/dev/pts/7"},
              {"", 0, ""}, {"COM0", 0, ""}};
  for (const Row& r : rows) {
    load_ok(std::string("[MISC]\nModem=") + r.value + "\n");
    EXPECT_EQ(conf.modem_port, r.port) << r.value;
    EXPECT_STREQ(conf.modem_path, r.path) << r.value;
  }
}

// Host devices are read-only unless the key says otherwise; images are writable.
TEST_F(ConfigLoad, HardDiskReadOnlyDefaultsByKind) {
  write("disk.hdd", std::string(512, '\0'));
  // An empty HD0RO or HD1RO counts as not given, so the default for the kind of image applies; an
  // explicit 1 or 0 overrides it either way.
  struct Row {
    const char* body;
    uint8_t ro0, ro1;
  } rows[] = {
      {"Image0=disk.hdd\nImage1=<host,disk>\n", 0, 1},
      {"Image0=disk.hdd\nHD0RO=\nImage1=<host,disk>\nHD1RO=\n", 0, 1},
      {"Image0=disk.hdd\nHD0RO=1\nImage1=<host,disk>\nHD1RO=0\n", 1, 0},
      {"Image0=/dev/null\nImage1=/dev/loop0\n", 0, 1},
  };
  for (const Row& r : rows) {
    load_ok(std::string("[HDD]\n") + r.body);
    EXPECT_EQ(conf.ide[0].readonly, r.ro0) << r.body;
    struct stat st;
    // The expectation for /dev/loop0 holds only where it exists as a block device, which many
    // containers do not provide.
    bool block = stat("/dev/loop0", &st) == 0 && S_ISBLK(st.st_mode);
    // Skipping after the first check still tests that /dev/null, a character device, stays
    // writable.
    if (strstr(r.body, "loop0") && !block) continue;
    EXPECT_EQ(conf.ide[1].readonly, r.ro1) << r.body;
  }
}

TEST_F(ConfigLoad, TimingPresetIsSelectedAndApplied) {
  load_ok("[ULA]\nFrame=70000\nPaper=1000\npreset=Fast ; the quick one\n"
          "PRESET.slow=1,2,3,4,5,0,0,0,0,0\nPRESET.FAST=69888,14336,224,50,32,1,1,1,1,3\n");
  // Both entries are listed in file order, and "Fast ; the quick one" selects FAST without regard
  // to case or the comment.
  ASSERT_EQ(conf.preset.names.size(), 2u);
  EXPECT_EQ(conf.preset.names[1], "FAST");
  ASSERT_EQ(conf.preset.selected, 1);
  EXPECT_EQ(conf.frame_tstates, 70000u);  // the [ULA] keys stand until video set-up
  // Only this call copies the preset's fields over the [ULA] keys: 70000 becomes 69888 and Paper
  // 1000 becomes 14336.
  EXPECT_EQ(read_timing_preset(conf.preset.selected), 1);
  EXPECT_EQ(conf.frame_tstates, 69888u);
  EXPECT_EQ(conf.paper, 14336u);
  EXPECT_EQ(conf.int_length, 32u);
  EXPECT_EQ(conf.even_m1, 1);
  EXPECT_EQ(conf.border_4t, 1);
  EXPECT_EQ(conf.float_dos, 1);
  EXPECT_EQ(conf.port_ff, 1);  // only its lowest bit
  // An index equal to the number of names is refused, just as a negative one is.
  EXPECT_EQ(read_timing_preset(2), 0);
  EXPECT_EQ(read_timing_preset(-1), 0);
}

TEST_F(ConfigLoad, PresetNamingNoEntryLeavesTheUlaKeys) {
  load_ok("[ULA]\nFrame=70000\npreset=missing\nPRESET.one=1,2,3,4,5,0,0,0,0,0\n");
  EXPECT_EQ(conf.preset.selected, -1);
  // An unmatched name leaves -1, which this call refuses without touching the record, so the
  // selection can be passed on unchecked.
  EXPECT_EQ(read_timing_preset(conf.preset.selected), 0);
  EXPECT_EQ(conf.frame_tstates, 70000u);
}

// Fields are applied one by one as far as the list goes: Line and PortFF are not reached, so they
// keep 228 and 1 from the [ULA] keys.
TEST_F(ConfigLoad, ShortPresetKeepsTheMissingFields) {
  load_ok("[ULA]\nLine=228\nPortFF=1\npreset=p\nPRESET.p=71000,17000\n");
  ASSERT_EQ(read_timing_preset(0), 1);
  EXPECT_EQ(conf.frame_tstates, 71000u);
  EXPECT_EQ(conf.paper, 17000u);
  EXPECT_EQ(conf.line, 228u);
  EXPECT_EQ(conf.port_ff, 1);
}

TEST_F(ConfigLoad, ListSelectionRules) {
  // With no matching name, the stereo list falls back to its first entry, 0, but the timing preset
  // stays at -1. The last two rows have no STEREO entries, so that list has nothing to select.
  struct Case { const char* body; int preset, stereo; };
  const Case cases[] = {
      {"[AY]\nSTEREO.abc=1,2,3,4,5,6\nSTEREO.acb=6,5,4,3,2,1\n", -1, 0},  // "none": the first
      {"[AY]\nSTEREO=ACB\nSTEREO.abc=1\nSTEREO.acb=2\n", -1, 1},
      {"[AY]\nSTEREO=acbx\nSTEREO.abc=1\nSTEREO.acb=2\n", -1, 0},          // compared in full
      {"[AY]\nSTEREO= acb  ;x\nSTEREO.abc=1\nSTEREO.acb=2\n", -1, 1},
      {"[ULA]\npreset=b\nPRESET.b=1\nPRESET.a=2\n", 0, -1},
      {"[ULA]\npreset=a\nPRESET.a=1\nPRESET.=2\n", 0, -1},                  // no empty names
  };
  for (const Case& c : cases) {
    load_ok(c.body);
    EXPECT_EQ(conf.preset.selected, c.preset) << c.body;
    EXPECT_EQ(conf.stereo.selected, c.stereo) << c.body;
  }
}

TEST_F(ConfigLoad, ListsHoldAtMost64Names) {
  std::string body = "[AY]\n";
  for (int i = 0; i < 70; i++) body += "VOLTAB.t" + std::to_string(i) + "=0\n";
  // t66 is a real entry of the file but lies past the 64 kept names, t0 to t63, so the selection
  // falls back to the first.
  body += "VOLTAB=t66\n";
  load_ok(body);
  EXPECT_EQ(conf.voltab.names.size(), LIST_MAX_NAMES);
  EXPECT_EQ(conf.voltab.names.back(), "t63");
  EXPECT_EQ(conf.voltab.selected, 0);  // t66 was not kept
}

TEST_F(ConfigLoad, ListNamesShareOnePool) {
  std::string body = "[AY]\n";
  std::string long_name(5000, 'n');
  // Each name has 5001 characters. Three take 15003 of the 16384 available; a fourth would need
  // 20004.
  for (int i = 0; i < 4; i++) body += "STEREO." + long_name + char('a' + i) + "=0\n";
  // 15003 + 2000 = 17003 also passes the limit, so even this single name is refused.
  body += "VOLTAB." + std::string(2000, 'v') + "=0\n";
  load_ok(body);
  EXPECT_EQ(conf.stereo.names.size(), 3u);  // a fourth name would pass 16 KiB
  EXPECT_TRUE(conf.voltab.names.empty());   // the next list draws on the same pool
}

TEST_F(ConfigLoad, StereoPresetIsRead) {
  int s[6];
  load_ok("[AY]\nSTEREO=wide\nSTEREO.wide=100,0,50,50,0,100\n");
  read_stereo_preset(s);
  EXPECT_EQ(std::vector<int>(s, s + 6), (std::vector<int>{100, 0, 50, 50, 0, 100}));
  // Three of six numbers are not enough: the whole built-in set is used, and none of 1, 2, 3 is
  // kept. A short timing preset, by contrast, is applied in part.
  load_ok("[AY]\nSTEREO=bad\nSTEREO.bad=1,2,3\n");
  read_stereo_preset(s);
  EXPECT_EQ(std::vector<int>(s, s + 6), (std::vector<int>{100, 10, 66, 66, 10, 100}));
  // With no entry at all the built-in set is used too; its second number, 10, tells it from the
  // wide preset's 0.
  load_ok("");
  read_stereo_preset(s);
  EXPECT_EQ(s[1], 10);
}

TEST_F(ConfigLoad, VolumeTables) {
  std::string t16, t32;
  for (int i = 0; i < 16; i++) {
    if (i) t16 += ',';
    // Each item is one hex digit four times, giving 0000,1111 and so on to FFFF.
    t16.append(4, "0123456789ABCDEF"[i]);
  }
  for (int i = 0; i < 32; i++) {
    char item[8];
    // The longest item is a comma and four digits, which fits the 8 characters with its
    // terminator.
    snprintf(item, sizeof item, "%s%04X", i ? "," : "", i * 0x100);
    t32 += item;
  }
  uint16_t v[32];
  load_ok("[AY]\nVOLTAB=t32\nVOLTAB.t16=" + t16 + "\nVOLTAB.t32=" + t32 + "\n");
  read_volume_table(v);
  for (int i = 0; i < 32; i++) EXPECT_EQ(v[i], i * 0x100) << i;
  // A table of 16 values fills 32 places by using each value twice, so item 3, 3333, lands in
  // places 6 and 7.
  load_ok("[AY]\nVOLTAB=t16\nVOLTAB.t16=" + t16 + "\n");
  read_volume_table(v);
  EXPECT_EQ(v[0], 0x0000);
  EXPECT_EQ(v[1], 0x0000);
  EXPECT_EQ(v[6], 0x3333);
  EXPECT_EQ(v[7], 0x3333);
  EXPECT_EQ(v[31], 0xFFFF);
  // 70 characters hold only 14 items of five, too few for a table of 16. The built-in table
  // replaces it whole; had the items been used, place 2 would hold 1111.
  load_ok("[AY]\nVOLTAB=short\nVOLTAB.short=" + t16.substr(0, 70) + "\n");
  read_volume_table(v);
  EXPECT_EQ(v[2], 0x0340);  // the built-in table
  EXPECT_EQ(v[3], 0x0340);
  EXPECT_EQ(v[31], 0xFFFF);
}

TEST_F(ConfigLoad, PalettesAreReadAndSelected) {
  load_ok("[COLORS]\ncolor=WarmTone\nmono=00,60,A0,C0,E0,D0:55,55,55;55,55,55;55,55,55\n"
          "warm=10,20,30,40,50,60:1FF,0,0;0,100,0;0,0,80\n_skip=00,00,00,00,00,00:0,0,0;0,0,0;0,0,0\n"
          "atari.x=00:00000000\nempty=\n");
  // The three are the built-in palette, mono and warm. The underscore name, the atari. entry and
  // the empty value do not count, nor does the color key itself.
  ASSERT_EQ(conf.palette_count, 3u);
  EXPECT_STREQ(conf.palettes[0].name, "default");
  // Index 0 belongs to the built-in palette, so those of the file start at 1.
  EXPECT_EQ(conf.palettes[0].zb, 0xC8);
  EXPECT_STREQ(conf.palettes[2].name, "warm");
  // The six numbers before the colon are hexadecimal; the first goes to zz and the last to zb.
  EXPECT_EQ(conf.palettes[2].zz, 0x10);
  EXPECT_EQ(conf.palettes[2].zb, 0x60);
  // The matrix is stored row by row, and hex 1FF (511) is cut to 256. Hex 100 is exactly 256 and
  // passes unchanged.
  EXPECT_EQ(conf.palettes[2].matrix[0], 256u);  // clamped
  EXPECT_EQ(conf.palettes[2].matrix[4], 256u);
  EXPECT_EQ(conf.palettes[2].matrix[8], 0x80u);
  EXPECT_EQ(conf.color, 2u);  // "warm" is a prefix of "WarmTone"
  load_ok("[COLORS]\ncolor=nothing\nmono=00,60,A0,C0,E0,D0:55,55,55;55,55,55;55,55,55\n");
  // An unknown name selects the built-in palette even though the file offers another.
  EXPECT_EQ(conf.color, 0u);
}

TEST_F(ConfigLoad, PalettesAreLimitedTo32) {
  std::string body = "[COLORS]\n";
  for (int i = 0; i < 40; i++) {
    body += 'p';
    body += std::to_string(i);
    body += "=00,00,00,00,00,00:0,0,0;0,0,0;0,0,0\n";
  }
  load_ok(body);
  EXPECT_EQ(conf.palette_count, MAX_PALETTES);
  // The built-in palette takes one of the 32 places, so the file's entries p0 to p30 fill the
  // rest.
  EXPECT_STREQ(conf.palettes[31].name, "p30");
}

TEST_F(ConfigLoad, AtariPaletteIsParsed) {
  uint32_t table[256];
  load_ok("[VIDEO]\nAtariPreset=game\n[COLORS]\n"
          "atari.game=07:00112233,38:DEADBEEF,4x:00000000,FF:11111111\n");
  // Each item is a hexadecimal index and a colour. The items before the broken 4x are kept, and
  // places not set read as 0.
  read_atari_palette(table);
  EXPECT_EQ(table[0x07], 0x00112233u);
  EXPECT_EQ(table[0x38], 0xDEADBEEFu);
  EXPECT_EQ(table[0xFF], 0u);  // parsing stopped at the broken item
  load_ok("[VIDEO]\nAtariPreset=one\n[COLORS]\natari.one=01:00000001\n");
  read_atari_palette(table);
  EXPECT_EQ(table[1], 1u);
  load_ok("[VIDEO]\nAtariPreset=gone\n");
  // A nonzero mark shows that a preset without an entry clears the table instead of leaving it
  // alone.
  table[5] = 5;
  read_atari_palette(table);
  EXPECT_EQ(table[5], 0u);
  // The unknown name is dropped from the record too.
  EXPECT_STREQ(conf.atari_preset, "");
}

TEST_F(ConfigLoad, ArchiveSection) {
  load_ok("[ARC]\nSkipFiles=*.txt;*.nfo\nzip=unzip -o %s\nSKIPFILES=x\nrar=unrar x %s\n");
  // The masks are split at semicolons and closed with an empty string. The second SKIPFILES
  // neither replaces them nor appears among the unpackers below.
  EXPECT_EQ(conf.skip_files, (std::vector<std::string>{"*.txt", "*.nfo", ""}));
  EXPECT_EQ(conf.arc_unpackers, (std::vector<std::string>{"zip=unzip -o %s", "rar=unrar x %s"}));
  load_ok("");
  // The closing empty string is there even without the key.
  EXPECT_EQ(conf.skip_files, (std::vector<std::string>{""}));
}

// The [NGS] card needs GSTYPE=Z80 and the [ZC] card needs ZC=1. The first text has neither, so
// both paths stay empty although the keys are given.
TEST_F(ConfigLoad, SdCardsAreReadOnlyWithTheirInterface) {
  load_ok("[NGS]\nSDCARD=ngs.img\n[ZC]\nSDCARD=zc.img\n");
  EXPECT_STREQ(conf.ngs_sdcard, "");
  EXPECT_STREQ(conf.zc_sdcard, "");
  load_ok("[SOUND]\nGSTYPE=Z80\n[MISC]\nZC=1\n[NGS]\nSDCARD=ngs.img\n[ZC]\nSDCARD=/x/zc.img\n");
  EXPECT_EQ(std::string(conf.ngs_sdcard), file("ngs.img"));
  EXPECT_STREQ(conf.zc_sdcard, "/x/zc.img");
  EXPECT_TRUE(said("NGS SDCARD=`" + file("ngs.img") + "'\n"));
  EXPECT_TRUE(said("ZC SDCARD=`/x/zc.img'\n"));
}

TEST_F(ConfigLoad, RomSetsAreListed) {
  load_ok("[ROM]\nROMSET=mine\n[ROM.mine]\nsos=a.rom\n128=/b.rom\ntitle=My ROMs\n"
          "[rom.other]\nsos=c.rom\n[ROMX]\nsos=d.rom\n");
  EXPECT_EQ(std::string(conf.sos_rom), file("a.rom"));
  EXPECT_STREQ(conf.basic128_rom, "/b.rom");
  // A ROM the set does not name is left empty.
  EXPECT_STREQ(conf.dos_rom, "");
  auto sets = list_romsets();
  // [ROM] itself and [ROMX] are not sets: the name must follow "ROM." in any case.
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].title, "My ROMs");
  EXPECT_EQ(sets[1].name, "other");
  // A set without a title is shown under its name.
  EXPECT_EQ(sets[1].title, "other");
  // A set can be switched after loading: the paths now come from [rom.other] instead of the
  // configured one.
  read_romset("other");
  EXPECT_EQ(std::string(conf.sos_rom), file("c.rom"));
}

TEST_F(ConfigLoad, GarbageAroundValidKeysIsIgnored) {
  std::string body = "[ULA\nFrame=1\n[ULA]\n\x01\x02\x03\n==\n;Frame=2\nFrame = 69000 \n"
                     "Paper\n[]\n=x\n[VIDEO]\nscale=3\n" + std::string(5000, '[') + "\n" +
                     std::string(100000, 'k') + "=v\n[SOUND]\nFq=48000";
  load_ok(body);
  // Neither the Frame after the unclosed header nor the one commented out counts, so 69000 is the
  // first valid value.
  EXPECT_EQ(conf.frame_tstates, 69000u);
  // Paper without an equals sign is no key, so the default stays.
  EXPECT_EQ(conf.paper, 17989u);
  EXPECT_EQ(conf.scale, 3);
  // This key follows lines of 5000 and 100000 characters and has no line end, so long lines must
  // not hide what comes after them.
  EXPECT_EQ(conf.sound_fq, 48000u);
}

namespace {
// Both loaders write to one list so that their order relative to each other can be checked. It
// outlives a single call and must be cleared before each autoload.
std::vector<std::string> loads;
// A path containing "bad" returns 0, which autoload takes as a failure. The drive number becomes a
// letter, 0 being A.
int disk_loader(int drive, const char* path) {
  loads.push_back(std::string(1, char('A' + drive)) + ":" + path);
  return std::string(path).find("bad") == std::string::npos;
}
int file_loader(const char* path) {
  loads.push_back(path);
  return std::string(path).find("bad") == std::string::npos;
}
}  // namespace

TEST_F(ConfigLoad, AutoloadLoadsDisksThenTheSnapshot) {
  // diskB is missing, so no call is made for it. The failure of C must not keep D or the snapshot
  // from loading.
  load_ok("[AUTOLOAD]\ndiskA=/a.trd\ndiskC=/bad.scl\ndiskD=d.fdi\nsnapshot=/bad.sna\n");
  loads.clear();
  autoload(disk_loader, file_loader);
  EXPECT_EQ(loads, (std::vector<std::string>{"A:/a.trd", "C:/bad.scl", "D:" + file("d.fdi"),
                                             "/bad.sna"}));
  // The whole list is compared, so the two disks that load must add no message of their own.
  EXPECT_EQ(config_messages, (std::vector<std::string>{"failed to autoload </bad.scl>",
                                                       "failed to start snapshot </bad.sna>\n"}));
  // With no [AUTOLOAD] keys, neither loader may be called with an empty path.
  load_ok("");
  loads.clear();
  autoload(disk_loader, file_loader);
  EXPECT_TRUE(loads.empty());
}
