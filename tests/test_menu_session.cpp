// The menu bar's items and what they run; the session kept for the next run and the title.
#include <fstream>
#include <set>
#include <sstream>

#include "app/emul.h"
#include "app/file_dialogs.h"
#include "app/help_window.h"
#include "app/menu.h"
#include "app/session.h"
#include "config/ini_edit.h"
#include "config/load.h"
#include "media/fileload.h"
#include "media/sd_slots.h"
#include "test_actions_util.h"
#include "test_util.h"
#include "video/filters.h"

namespace {

using namespace actions_test;

const char* const kRom = "/usr/share/spectrum-roms/opense.rom";

// The emulator on a private copy of the shipped configuration.
class MenuSession : public MachineFixture {
 protected:
  void SetUp() override {
    MachineFixture::SetUp();
    if (!fs::exists(kRom)) GTEST_SKIP() << "OpenSE BASIC ROM not installed";
    std::ofstream(dir / "velmor.ini", std::ios::binary)
        << read_text(fs::path(VELMOR_SOURCE_DIR) / "data" / "velmor.ini");
    std::string error;
    ASSERT_EQ(read_config((dir / "velmor.ini").string(), error), 1) << error;
    apply_config();
    ASSERT_EQ(load_action_keys(), 1);
    last_loaded_file.clear();
    session_start();
  }
  void TearDown() override {
    recent_files.clear();
    last_loaded_file.clear();
    MachineFixture::TearDown();
  }
  static const MenuCommand* find(const std::vector<MenuCommand>& items, const std::string& menu,
                                 const std::string& label) {
    for (const MenuCommand& c : items)
      if (c.item.menu == menu && c.item.label == label) return &c;
    return nullptr;
  }
};

}  // namespace

// Every menu, each item beside its action's hotkey; items that run an action run that one.
TEST_F(MenuSession, MenusAndTheirHotkeys) {
  std::vector<MenuCommand> items = menu_commands(main_actions);
  std::vector<std::string> menus;
  for (const MenuCommand& c : items)
    if (menus.empty() || menus.back() != c.item.menu) menus.push_back(c.item.menu);
  EXPECT_EQ(menus, (std::vector<std::string>{"File", "Machine", "Drives and tape", "View", "Tools", "Help"}));
  struct Row {
    const char* menu;
    const char* label;
    const char* shortcut;
  } rows[] = {
      {"File", "Open...", "F3"},          {"File", "Save...", "F2"},
      {"File", "Screenshot", "F9"},       {"File", "Exit", "Alt+F4"},
      {"Machine", "Reset", "F12"},        {"Machine", "Maximum speed", "Scroll Lock"},
      {"View", "Full screen", "Alt+Enter"}, {"Tools", "Settings...", "F4"},
      {"Tools", "POKEs...", "Alt+P"},     {"Help", "Keys and help", "F1"},
  };
  for (const Row& r : rows) {
    const MenuCommand* c = find(items, r.menu, r.label);
    ASSERT_NE(c, nullptr) << r.label;
    EXPECT_EQ(c->item.shortcut, r.shortcut) << r.label;
    EXPECT_TRUE(c->run) << r.label;
  }
  // Every item with a hotkey runs the action bound to that hotkey.
  for (const MenuCommand& c : items) {
    if (c.item.shortcut.empty()) continue;
    const ActionEntry* bound = nullptr;
    for (const ActionEntry* e = main_actions; e->name; e++)
      if (hotkey_text(*e) == c.item.shortcut) bound = e;
    ASSERT_NE(bound, nullptr) << c.item.label;
    auto* target = c.run.target<void (*)()>();
    if (c.item.label == "1x" || c.item.label == "2x") continue;  // the scale set directly
    ASSERT_NE(target, nullptr) << c.item.label;
    EXPECT_EQ(*target, bound->handler) << c.item.label << " runs another action than " << bound->name;
  }
  // The shipped ROM set has no service ROM to reset into.
  EXPECT_FALSE(find(items, "Machine", "service ROM")->item.enabled);
  // Checked states follow the emulator.
  EXPECT_FALSE(find(items, "Machine", "Maximum speed")->item.checked);
  find(items, "Machine", "Maximum speed")->run();
  EXPECT_TRUE(find(menu_commands(main_actions), "Machine", "Maximum speed")->item.checked);
  const MenuCommand* pentagon = find(items, "Machine", "PENTAGON");
  ASSERT_NE(pentagon, nullptr);
  EXPECT_EQ(pentagon->item.group, "Model");
  EXPECT_TRUE(pentagon->item.checked);
}

// A model chosen in the menu goes the settings' way: the machine restarts as that model and
// the file says so.
TEST_F(MenuSession, ModelFromTheMenuIsWrittenBack) {
  std::vector<MenuCommand> items = menu_commands(main_actions);
  const MenuCommand* scorpion = find(items, "Machine", "ZS SCORPION");
  ASSERT_NE(scorpion, nullptr);
  cpu.pc = 0x8000;
  scorpion->run();
  EXPECT_EQ(conf.memory_model, unsigned(SCORPION));
  EXPECT_EQ(cpu.pc, 0u);
  IniFile file;
  ASSERT_EQ(ini_load((dir / "velmor.ini").string(), file), 1);
  EXPECT_EQ(ini_string(file, "MISC", "HIMEM"), "SCORPION");
  EXPECT_EQ(window_title(), "VelmorTrisko \u2014 Scorpion " + std::to_string(conf.ram_size));
}

// Loaded files join the recent list (newest first, once each); the list, the dialogs'
// folders and the window scale are there again after a save and a new start.
// An SD card image chosen in the menu is a new card at once and is written back; removing it
// leaves no card.
TEST_F(MenuSession, SdCardImageFromTheMenu) {
  struct PickFile final : HostDialogs {
    std::string answer;
    MsgAnswer message_box(const char*, const char*, MsgButtons, MsgIcon, MsgAnswer d) override { return d; }
    std::string open_file(FileDialogRequest&) override { return answer; }
  } dialogs;
  dialogs.answer = (dir / "card.img").string();
  std::ofstream(dialogs.answer, std::ios::binary) << std::string(8192, '\0');
  HostDialogs* saved = host.dialogs;
  host.dialogs = &dialogs;
  sd_attach_devices();
  auto cmd0 = [] {
    for (uint8_t b : {0x40, 0, 0, 0, 0, 0x95}) port_out(0x57, b);
    return port_in(0x57);
  };
  ASSERT_EQ(conf.zc, 0) << "the shipped configuration has no Z-Controller";
  std::vector<MenuCommand> items = menu_commands(main_actions);
  find(items, "Drives and tape", "SD card image...")->run();
  EXPECT_EQ(cmd0(), 0x01);
  IniFile file;
  ASSERT_EQ(ini_load((dir / "velmor.ini").string(), file), 1);
  EXPECT_EQ(ini_string(file, "MISC", "ZC"), "1");
  EXPECT_EQ(ini_string(file, "ZC", "SDCARD"), "card.img");

  items = menu_commands(main_actions);
  const MenuCommand* remove = find(items, "Drives and tape", "Remove SD card");
  ASSERT_TRUE(remove->item.enabled);
  remove->run();
  EXPECT_EQ(cmd0(), 0xFF);
  ASSERT_EQ(ini_load((dir / "velmor.ini").string(), file), 1);
  EXPECT_EQ(ini_string(file, "ZC", "SDCARD"), "");
  items = menu_commands(main_actions);
  EXPECT_FALSE(find(items, "Drives and tape", "Remove SD card")->item.enabled);
  host.dialogs = saved;
}

TEST_F(MenuSession, SessionKeepsRecentFilesFoldersAndScale) {
  std::vector<std::string> files;
  for (const char* name : {"a.tap", "b.tap", "c.tap"}) {
    fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << std::string("\x13\x00\x00\x00", 4);
    files.push_back(p.string());
  }
  for (const std::string& f : {files[0], files[1], files[0], files[2]}) {
    last_loaded_file = f;
    files_loaded++;
    session_frame();
  }
  EXPECT_EQ(recent_files, (std::vector<std::string>{files[2], files[0], files[1]}));
  EXPECT_EQ(window_title(), "VelmorTrisko \u2014 Pentagon 128 \u2014 c.tap");
  fs::create_directories(dir / "saves");
  set_dialog_folders(dir.string(), (dir / "saves").string());
  conf.winscale = 3;
  session_save();
  IniFile file;
  ASSERT_EQ(ini_load((dir / "velmor.ini").string(), file), 1);
  EXPECT_EQ(ini_string(file, "SESSION", "Recent1"), files[2]);
  EXPECT_EQ(ini_string(file, "SESSION", "Recent3"), files[1]);
  EXPECT_EQ(ini_find(file, "SESSION", "Recent4"), nullptr) << "empty slots are not written";
  EXPECT_EQ(ini_string(file, "SESSION", "SaveDir"), (dir / "saves").string());
  EXPECT_EQ(ini_string(file, "VIDEO", "winscale"), "3");

  recent_files.clear();
  std::string error;
  ASSERT_EQ(read_config((dir / "velmor.ini").string(), error), 1) << error;
  session_start();
  EXPECT_EQ(recent_files, (std::vector<std::string>{files[2], files[0], files[1]}));
  std::string open, save;
  dialog_folders(open, save);
  EXPECT_EQ(save, (dir / "saves").string());
  EXPECT_EQ(conf.winscale, 3u);
  // The recent files are items of File > Recent files.
  std::vector<MenuCommand> items = menu_commands(main_actions);
  const MenuCommand* first = find(items, "File", files[2]);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->item.group, "Recent files");
}

// Shortcut texts of bindings, and none for an unbound action.
TEST(MenuHotkeys, BindingTexts) {
  ActionEntry unbound{"main.x", nullptr, {254, 255, 253, 0}};
  EXPECT_EQ(hotkey_text(unbound), "");
  ActionEntry two{"main.y", nullptr, {KEY_CONTROL, 88, 0, 0}};  // CONTROL F12
  EXPECT_EQ(hotkey_text(two), "Ctrl+F12");
}

// The help window: the keys as bound, the menus, and where the files are.
TEST_F(MenuSession, HelpWindowNamesKeysMenusAndFiles) {
  auto has = [](const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  };
  std::vector<std::string> keys = help_lines(main_actions, HELP_KEYS);
  EXPECT_TRUE(has(keys, "F4              Tools: Settings..."));
  EXPECT_TRUE(has(keys, "Alt+2           View: Window scale, 2x"));
  std::vector<std::string> menus = help_lines(main_actions, HELP_MENUS);
  EXPECT_TRUE(has(menus, "(F10)"));
  EXPECT_TRUE(has(menus, "  Reset to >"));
  std::vector<std::string> files = help_lines(main_actions, HELP_FILES);
  EXPECT_TRUE(has(files, "Settings: " + (dir / "velmor.ini").string()));
  EXPECT_TRUE(has(files, "none yet"));
}

// Every item runs headless (its dialogs cancelled), and those with a visible effect have it.
TEST_F(MenuSession, EveryItemRuns) {
  struct Effect {
    const char* menu;
    const char* label;
    bool (*seen)();
  } effects[] = {
      {"Machine", "Maximum speed", [] { return conf.sound_enabled == 0; }},
      {"View", "Indicators", [] { return conf.leds == 0; }},
      {"View", "Full screen", [] { return conf.full_scr == 1; }},
      {"Tools", "Sticky keys", [] { return input.mode == INPUT_STICKY; }},
      {"Tools", "Autofire", [] { return input.autofire != 0; }},
      {"Machine", "Reset", [] { return cpu.pc == 0; }},
      {"View", "Double size", [] { return find_filter(conf.video) == F_DOUBLE; }},
  };
  std::vector<MenuCommand> items = menu_commands(main_actions);
  unsigned ran = 0, checked = 0;
  for (const MenuCommand& c : items) {
    if (!c.run || !c.item.enabled) continue;
    // These wait for a key, leave the program or stop in the monitor at the next frame.
    if (c.item.label == "Pause" || c.item.label == "Exit" || c.item.label == "Monitor") continue;
    SCOPED_TRACE(c.item.menu + ": " + c.item.label);
    cpu.pc = 0x8000;
    c.run();
    ran++;
    for (const Effect& e : effects)
      if (c.item.menu == e.menu && c.item.label == e.label) {
        EXPECT_TRUE(e.seen());
        checked++;
      }
  }
  EXPECT_GT(ran, 50u);
  EXPECT_EQ(checked, std::size(effects));
  EXPECT_EQ(exit_requested, 0);
}
