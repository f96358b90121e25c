// The settings pages of the machine: MEMORY, ULA, HDD and EFF7.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "app/roms.h"
#include "app/settings_ui.h"
#include "config/load.h"
#include "config/paths.h"
#include "core/machine.h"
#include "core/memory.h"
#include "host/file_browser.h"
#include "media/ide.h"

namespace settings_ui {

namespace {

// Sizes in kilobytes, each a power of two, so that a size is also its own bit in a model's
// ram_sizes mask. The order must match the options of the RAM control.
constexpr uint32_t RAM_SIZES[] = {128, 256, 512, 1024, 4096};

// Runs a reader of the configuration record (the ROM set, a timing preset) on the working
// copy instead of the configuration in force. Meanwhile references to the copy's fields
// see the configuration in force: the reader takes its arguments by value.
void with_copy(SettingsSheet& s, const std::function<void()>& reader) {
  // The first swap puts the working copy where the reader writes its results; the second moves
  // those results into the copy and restores the configuration in force. Both are needed around
  // every call: leaving out the second would put the unsaved edits in force.
  std::swap(conf, s.copy);
  reader();
  std::swap(conf, s.copy);
}

// A file dialog for a path field: the chosen file, or "" when cancelled.
std::string choose_file(const char* title, const std::string& current,
                        std::vector<FileFilter> filters) {
  FileDialogRequest request;
  request.title = title;
  request.directory = current.empty() ? config_base_dir : browser_parent(current);
  // Without a slash find_last_of returns npos, and npos + 1 wraps to 0, so the whole string is
  // taken as the name. "/roms/a.rom" gives "a.rom".
  request.name = current.empty() ? "" : current.substr(current.find_last_of('/') + 1);
  request.filters = std::move(filters);
  return host.dialogs->open_file(request);
}

// The ROM-set file the MEMORY page's path field shows.
char* romset_path(EmulatorConfig& c, int slot) {
  // The slot numbers follow the order of the page's "file" choice. Slot 0, BASIC48, and any other
  // value fall through to sos_rom.
  switch (slot) {
    case 1: return c.basic128_rom;
    case 2: return c.dos_rom;
    case 3: return c.sys_rom;
  }
  return c.sos_rom;
}

// A path with its ":N" page offset put back.
std::string with_offset(const std::string& file, unsigned offset) {
  // Offset 0 is written without a suffix: "a.rom" with 2 becomes "a.rom:2", with 0 it stays
  // "a.rom".
  return offset ? file + ":" + std::to_string(offset) : file;
}

// The path field of a ROM file, its "..." button and its page spinner.
void rom_file_controls(std::vector<UiControl>& out, char* path, size_t size) {
  unsigned offset;
  // The stored path holds file and page in one string. It is split here so that each has its own
  // control, and each handler joins its new half to the other half as it was when the page was
  // built.
  std::string file = split_page_offset(path, offset);
  UiControl f;
  f.kind = UI_FIELD;
  f.label = "ROM file";
  f.text = file;
  f.changed = [path, size, offset](int, const std::string& t) {
    // The path arrives as a plain pointer, so the buffer's size has to travel with it; snprintf
    // cuts a longer text to fit and still ends it with a zero.
    snprintf(path, size, "%s", with_offset(t, offset).c_str());
  };
  out.push_back(f);
  out.push_back(ui_same_line(ui_button("...", [path, size, offset] {
    unsigned ignored;
    // The path is split again at the click, so the dialog starts from the file now stored and gets
    // its name without the page suffix.
    std::string chosen = choose_file("Select ROM", split_page_offset(path, ignored),
                                     {{"ROM image (*.rom)", "*.rom"}, {"All files", "*"}});
    // A cancelled dialog returns an empty string and leaves the path alone. A new file keeps the
    // page offset of the old one.
    if (!chosen.empty()) snprintf(path, size, "%s", with_offset(chosen, offset).c_str());
  })));
  UiControl page;
  page.kind = UI_NUMBER;
  page.label = "page";
  page.value = int(offset);
  page.same_line = true;
  page.tip = "the file is read from this 16K page on (\":N\" after the name)";
  page.changed = [path, size, file](int v, const std::string&) {
    // A negative page counts as 0, which removes the suffix.
    snprintf(path, size, "%s", with_offset(file, unsigned(v < 0 ? 0 : v)).c_str());
  };
  out.push_back(page);
}

// "Loaded ROM size: ..." for the file the page shows.
std::string rom_size_text(const EmulatorConfig& c, const char* path, bool single) {
  const MemoryModelInfo& m = memory_models[c.memory_model % N_MEMORY_MODELS];
  bool prof = single && m.prof_rom;
  unsigned kb = rom_file_size_kb(path, prof ? 16 : 1);
  if (!path[0] || !kb) return "Loaded ROM size: error";
  // A file of a ROM set fills one 16K page; a single-file ROM may fill as many pages as the model
  // reads.
  unsigned pages = single ? m.rom_file_pages : 1;
  // What lies beyond the pages read does not count: a 32K file in a ROM set is treated as 16K and
  // passes the test below.
  if (kb > pages * 16) kb = pages * 16;
  // A single file must be a power of two and one of the sizes in the model's mask. 48 & 47 is 32,
  // so 48K is refused; 64 & 63 is 0, so 64K goes on to the mask test. A ROM-set file must give
  // exactly 16K.
  bool valid = single ? !(kb & (kb - 1)) && (kb & m.rom_file_sizes) : kb == 16;
  if (!valid) return "Invalid ROM size";
  char text[64];
  // Whole multiples of 256K are shown as a count: 512 gives "2*256K".
  if (prof && kb >= 256) snprintf(text, sizeof text, "Loaded ROM size: %u*256K", kb / 256);
  else snprintf(text, sizeof text, "Loaded ROM size: %uK", kb);
  return text;
}

}  // namespace

std::vector<UiControl> memory_page(SettingsSheet& s) {
  EmulatorConfig& c = s.copy;
  std::vector<UiControl> out;
  std::vector<std::string> models;
  for (const MemoryModelInfo& m : memory_models) models.push_back(m.name);
  out.push_back(choice("memory model", int(c.memory_model), models, "[MISC] HIMEM", [&c](int v) {
    c.memory_model = uint32_t(v);
    const MemoryModelInfo& m = memory_models[v];
    // Sizes are mask bits, so a zero result means the new model cannot have the RAM now set, and
    // its default replaces it. A size that it supports is kept.
    if (!(c.ram_size & m.ram_sizes)) c.ram_size = m.default_ram;
    // A model without a single-file ROM needs a ROM set.
    if (!m.rom_key && !c.romset[0]) {
      std::vector<RomsetEntry> sets = list_romsets();
      // With no ROM set in the configuration the name stays empty, and the page ends up showing
      // the label that asks for one.
      if (!sets.empty()) copy_field(c.romset, sets[0].name);
    }
  }));
  // The remainder keeps a configured model number inside the table.
  const MemoryModelInfo& model = memory_models[c.memory_model % N_MEMORY_MODELS];
  UiControl ram = coded("RAM", c.ram_size, {"128K", "256K", "512K", "1024K", "4096K"},
                        {128, 256, 512, 1024, 4096}, "[MISC] RamSize", true);
  // One flag is added per option, in the options' order. A mask of 128 + 512 enables the first and
  // the third size and greys the others.
  for (uint32_t kb : RAM_SIZES) ram.option_enabled.push_back(kb & model.ram_sizes);
  out.push_back(ram);
  out.push_back(ui_separator());

  // The handlers below copy this list, so an index they receive refers to the entries the page
  // showed.
  std::vector<RomsetEntry> sets = list_romsets();
  UiControl kind = choice("ROM", c.romset[0] ? 1 : 0, {"Single file ROM image", "Custom ROMSET"},
                          "[ROM] ROMSET", [&s, &c, sets](int v) {
                            // An empty name is the whole switch between the two modes: clearing
                            // its first character selects the single file, and the ROM set's file
                            // paths are left as they are.
                            if (v == 0) c.romset[0] = 0;
                            else if (!c.romset[0] && !sets.empty()) {
                              copy_field(c.romset, sets[0].name);
                              // The lambda carries its own copy of the name. During the call the
                              // working copy has changed places with conf, so a pointer into
                              // c.romset would see the other configuration's name.
                              with_copy(s, [name = sets[0].name] { read_romset(name.c_str()); });
                            }
                          });
  kind.kind = UI_RADIO;
  // Single file needs a model with a ROM key of its own, and a ROM set needs at least one section
  // to choose from.
  kind.option_enabled = {model.rom_key != nullptr, !sets.empty()};
  out.push_back(kind);
  if (c.romset[0]) {
    UiControl list;
    list.kind = UI_LIST;
    list.label = "ROM sets";
    list.min = 4;
    // Nothing is highlighted when the configured name matches none of the sections.
    list.value = -1;
    for (size_t i = 0; i < sets.size(); i++) {
      list.options.push_back(sets[i].title);
      if (iequals(sets[i].name, c.romset)) list.value = int(i);
    }
    list.tip = "sections [ROM.<name>] of the configuration";
    list.changed = [&s, &c, sets](int v, const std::string&) {
      copy_field(c.romset, sets[size_t(v)].name);
      with_copy(s, [name = sets[size_t(v)].name] { read_romset(name.c_str()); });
    };
    out.push_back(list);
    out.push_back(choice("file", s.rom_slot, {"BASIC48", "BASIC128", "TR-DOS", "SERVICE"},
                         "[ROM.<name>] sos, 128, dos, sys", [&s](int v) { s.rom_slot = v; }));
    // The controls keep this pointer, so they write to the slot that was selected when the page
    // was built.
    char* path = romset_path(c, s.rom_slot);
    rom_file_controls(out, path, PATH_CHARS);
    out.push_back(ui_label(rom_size_text(c, path, false)));
  } else if (model.rom_file) {
    // The model holds a pointer to a member, which picks its path buffer inside the working copy.
    // That buffer must hold PATH_CHARS characters, the size passed on to the handlers.
    char* path = c.*model.rom_file;
    rom_file_controls(out, path, PATH_CHARS);
    // The last control pushed is the page spinner, so it is the spinner's tip that is replaced by
    // the configuration key. A control added at the end of rom_file_controls would take the tip
    // instead.
    out.back().tip = std::string("[ROM] ") + model.rom_key;
    out.push_back(ui_label(rom_size_text(c, path, true)));
  } else {
    out.push_back(ui_label("This model needs a ROM set."));
  }
  out.push_back(ui_separator());
  out.push_back(coded("cache", c.cache_size, {"none", "16K", "32K"}, {0, 16, 32}, "[MISC] Cache", true));
  out.push_back(coded("CMOS", c.cmos, {"none", "DALLAS", "512Bu1"},
                      {CMOS_NONE, CMOS_DALLAS, CMOS_512BU1}, "[MISC] CMOS", true));
  out.push_back(check("SMUC NVRAM + CMOS RTC", c.smuc, "[MISC] SMUC"));
  return out;
}

std::vector<UiControl> ula_page(SettingsSheet& s) {
  EmulatorConfig& c = s.copy;
  std::vector<UiControl> out;
  std::vector<std::string> presets = c.preset.names;
  presets.push_back("<custom>");
  // "<custom>" stands after the real presets and has no index of its own in the configuration:
  // with 3 presets it is option 3, while the stored value is -1.
  int shown = c.preset.selected >= 0 ? c.preset.selected : int(presets.size()) - 1;
  out.push_back(choice("Load Preset", shown, presets, "[ULA] preset", [&s, &c](int v) {
    // Choosing "<custom>" only drops the link to the preset; the timing values stay as they are
    // and serve as the start for editing.
    if (size_t(v) >= c.preset.names.size()) {
      c.preset.selected = -1;
      return;
    }
    c.preset.selected = v;
    with_copy(s, [v] { read_timing_preset(v); });
  }));
  // Any of the preset's ten values edited by hand: no preset any more.
  auto custom = [&c] { c.preset.selected = -1; };
  // Each control writes its field first and then runs the callback, so the new value and the loss
  // of the preset go together. A field added to the presets needs the callback too.
  out.push_back(number("t-states per int", c.frame_tstates, "[ULA] Frame", custom));
  out.push_back(number("t-states per line", c.line, "[ULA] Line", custom));
  out.push_back(number("start of paper", c.paper, "[ULA] Paper", custom));
  out.push_back(number("int fq", c.int_rate, "[ULA] int", custom));
  out.push_back(number("int len", c.int_length, "[ULA] intlen", custom));
  out.push_back(check("Even M1", c.even_m1, "[ULA] EvenM1", custom));
  out.push_back(check("4T border", c.border_4t, "[ULA] 4TBorder", custom));
  out.push_back(check("Unstable data bus", c.float_bus, "[ULA] FloatBus", custom));
  out.push_back(check("Unstable DB (in DOS)", c.float_dos, "[ULA] FloatDOS", custom));
  out.push_back(check("Port FF", c.port_ff, "[ULA] PortFF", custom));
  out.push_back(ui_separator());
  // These three settings are not part of a preset, so they change without the callback and leave
  // the selection alone.
  out.push_back(check("Use palette", c.use_palette, "[ULA] UsePalette"));
  out.push_back(check("Swap A5-A7, A8-A10 on ATM RG0", c.atm_mem_swap, "[ULA] AtmMemSwap"));
  out.push_back(check("Profi monochrome", c.profi_monochrome, "[ULA] ProfiMonochrome"));
  return out;
}

std::vector<UiControl> hdd_page(SettingsSheet& s) {
  EmulatorConfig& c = s.copy;
  std::vector<UiControl> out;
  out.push_back(coded("interface", c.hdd_scheme,
                      {"NONE", "ATM", "NEMO", "NEMO (A8)", "NEMO (DIVIDE)", "SMUC", "PROFI", "DIVIDE"},
                      {IDE_NONE, IDE_ATM, IDE_NEMO, IDE_NEMO_A8, IDE_NEMO_DIVIDE, IDE_SMUC,
                       IDE_PROFI, IDE_DIVIDE},
                      "[HDD] SCHEME"));
  bool on = c.hdd_scheme != IDE_NONE;
  for (int n = 0; n < 2; n++) {
    // The reference is to an element of the sheet's copy, not to a local of the loop, so the
    // handlers may keep it after the loop ends.
    HardDiskRecord& hd = c.ide[n];
    std::string i = std::to_string(n);
    out.push_back(ui_separator());
    out.push_back(ui_label(n ? "Slave" : "Master"));
    UiControl image = field("image", hd.image, "");
    image.tip = "[HDD] Image" + i;
    out.push_back(ui_disabled_unless(on, image));
    out.push_back(ui_disabled_unless(on, ui_same_line(ui_button("...", [&hd] {
      std::string chosen = choose_file("Select image file for HDD emulator", hd.image,
                                       {{"Hard disk drive image (*.HDD)", "*.hdd"}, {"All files", "*"}});
      if (chosen.empty()) return;
      copy_field(hd.image, chosen);
      // As the reader does for an image given without a size: the sectors of the file.
      struct stat st;
      // Only a regular file gives a size; for a CD, or when stat fails, the old sector count
      // stays. The division drops an incomplete last sector: 1,049,000 bytes give 2048 sectors.
      if (!hd.cd && stat(hd.image, &st) == 0 && S_ISREG(st.st_mode)) hd.lba = uint32_t(st.st_size / 512);
    }))));
    out.push_back(ui_disabled_unless(on && hd.image[0], ui_same_line(ui_button("Remove device", [&hd] {
      // The geometry is cleared with the name, so that the next image does not inherit it.
      hd.image[0] = 0;
      hd.lba = hd.c = hd.h = hd.s = 0;
    }))));
    // The host's own disks and CD drives, named "<model,serial>"; one in use by the host
    // (a partition mounted) is refused when it is opened, nothing is unmounted.
    if (!host_drive_list.empty()) {
      // Entry 0 is no drive, so drive i of the list stands at option i + 1; the handler subtracts
      // the 1 again.
      std::vector<std::string> names = {"(an image file)"};
      int current = 0, disks = 0, cds = 0;
      for (const HostDriveInfo& drive : host_drive_list) {
        char text[300];
        // Disks and CD drives are numbered separately, each from 0. The CD format has no place for
        // the size, and printf ignores the surplus argument. Shifting by 20 turns bytes into
        // megabytes.
        snprintf(text, sizeof text, drive.cd ? "CD-ROM %d: %s" : "HDD %d: %s, %d Mb", drive.cd ? cds++ : disks++,
                 (drive.model + " " + drive.serial + " (" + drive.path + ")").c_str(), int(drive.bytes >> 20));
        names.push_back(text);
        // The stored name must match this "<model,serial>" form exactly, the same form the handler
        // below writes. The drive's text was pushed just before, so its index is the size less
        // one.
        if (!strcmp(hd.image, ("<" + drive.model + "," + drive.serial + ">").c_str())) current = int(names.size()) - 1;
      }
      UiControl host_device = choice("host device", current, names, "", [&hd](int v) {
        // The first entry changes nothing: an image file is named in the field above.
        if (v == 0) return;
        const HostDriveInfo& drive = host_drive_list[size_t(v - 1)];
        copy_field(hd.image, "<" + drive.model + "," + drive.serial + ">");
        hd.cd = drive.cd;
        // The sector count of the earlier image does not apply to a device.
        hd.lba = 0;
      });
      host_device.tip = "a device in use by the host (a partition mounted) is refused";
      out.push_back(ui_disabled_unless(on, host_device));
    }
    UiControl ro = check("RO", hd.readonly, "");
    ro.tip = "[HDD] HD" + i + "RO";
    out.push_back(ui_disabled_unless(on, ro));
    UiControl cd = ui_same_line(check("CD-ROM", hd.cd, ""));
    cd.tip = "[HDD] CD" + i;
    out.push_back(ui_disabled_unless(on, cd));
    UiControl chs;
    chs.kind = UI_FIELD;
    chs.label = "CHS";
    char text[48];
    snprintf(text, sizeof text, "%u/%u/%u", hd.c, hd.h, hd.s);
    chs.text = text;
    chs.tip = "[HDD] CHS" + i + ": cylinders/heads/sectors";
    chs.changed = [&hd](int, const std::string& t) {
      unsigned cyl = 0, heads = 0, sectors = 0;
      // The fields change only when all three numbers are read. A half-typed "1024/16" yields 2
      // and leaves the old geometry whole.
      if (sscanf(t.c_str(), "%u/%u/%u", &cyl, &heads, &sectors) == 3)
        hd.c = cyl, hd.h = heads, hd.s = sectors;
    };
    out.push_back(ui_disabled_unless(on, chs));
    UiControl lba = ui_same_line(number("LBA", hd.lba, ""));
    lba.tip = "[HDD] LBA" + i + ": total sectors";
    out.push_back(ui_disabled_unless(on, lba));
    // Widened before multiplying, since 8,388,608 sectors already make 4 GB, one more than 32 bits
    // can hold.
    out.push_back(ui_same_line(ui_label(std::to_string(uint64_t(hd.lba) * 512) + " bytes")));
  }
  return out;
}

std::vector<UiControl> eff7_page(SettingsSheet& s) {
  EmulatorConfig& c = s.copy;
  std::vector<UiControl> out;
  out.push_back(ui_label("Locked bits keep their value whatever programs write to port EFF7."));
  for (int bit = 0; bit < 8; bit++) {
    char text[48];
    // The text shows the bit in the running machine, while the box shows the lock in the working
    // copy. The shift binds tighter than &, so bit 0 of the shifted value is what is taken.
    snprintf(text, sizeof text, "lock bit %d (now %d)", bit, machine.pEFF7 >> bit & 1);
    UiControl lock;
    lock.kind = UI_CHECK;
    lock.label = text;
    lock.value = c.eff7_mask >> bit & 1;
    lock.tip = "[MISC] EFF7mask";
    lock.changed = [&c, bit](int v, const std::string&) {
      // Only this bit changes: setting bit 3 turns 0x04 into 0x0C, and clearing it gives 0x04
      // back. The arithmetic is done in int, hence the cast back to 8 bits.
      c.eff7_mask = uint8_t(v ? c.eff7_mask | 1 << bit : c.eff7_mask & ~(1 << bit));
    };
    out.push_back(lock);
  }
  return out;
}

}  // namespace settings_ui
