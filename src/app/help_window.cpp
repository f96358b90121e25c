/*
 * Builds the help window's text from the live action table, the configuration and the current
 * paths, so it follows changed key bindings. show_help_window() opens a form sheet whose callback
 * asks help_lines() for the current page and turns the lines into labels. The action table is
 * captured by pointer and has to stay valid while the sheet is open.
 */
#include "app/help_window.h"

#include <sys/stat.h>

#include <cstdio>

#include "app/actions.h"
#include "app/file_dialogs.h"
#include "app/menu.h"
#include "app/session.h"
#include "config/config.h"
#include "config/load.h"
#include "config/paths.h"
#include "host/host.h"

namespace {

const char* const page_names[HELP_PAGES] = {"Keys", "Menus", "Files"};

// Fills up to the width but does not cut, then adds two spaces, so even an overlong text stays
// apart from the next column. Width 14 gives "F1" 16 characters in total.
std::string padded(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text + "  ";
}

// An empty help setting falls back to help_eng.html. The test is whether stat succeeds, not
// whether the file can be read.
bool help_page_exists() {
  struct stat st;
  return stat(resolve_path(conf.help[0] ? conf.help : "help_eng.html").c_str(), &st) == 0;
}

}  // namespace

std::vector<std::string> help_lines(const ActionEntry* actions, int page) {
  std::vector<std::string> lines;
  std::vector<MenuCommand> items = menu_commands(actions);
  if (page == HELP_KEYS) {
    lines.push_back("The PC keyboard is the ZX keyboard: letters, digits, Enter and Space as they are; "
                    "Shift is CAPS SHIFT, Control is SYMBOL SHIFT, the cursor keys are CAPS SHIFT + 5-8. "
                    "The numeric pad and a game controller are a Kempston joystick.");
    lines.push_back("The emulator's own keys ([SYSTEM.KEYS] of the configuration):");
    lines.push_back("");
    for (const MenuCommand& c : items)
      if (!c.item.shortcut.empty())
        lines.push_back(padded(c.item.shortcut, 14) + c.item.menu + ": " +
                        (c.item.group.empty() ? "" : c.item.group + ", ") + c.item.label);
  } else if (page == HELP_MENUS) {
    // The table must hold "main.menu": find_action gives null for an absent name, and the result
    // is dereferenced here.
    lines.push_back("The menu bar opens with the pointer at the window's top edge, or with its key (" +
                    hotkey_text(*find_action(actions, "main.menu")) + ").");
    std::string menu, group;
    for (const MenuCommand& c : items) {
      // A heading is written when the menu name changes, so commands of one menu have to stand
      // together in the list. Clearing the group lets the new menu print a group name equal to the
      // last one.
      if (c.item.menu != menu) {
        menu = c.item.menu;
        group.clear();
        lines.push_back("");
        lines.push_back(menu);
      }
      // An entry without a label adds no line of its own, but the menu heading above has been
      // written by then.
      if (c.item.label.empty()) continue;
      if (!c.item.group.empty() && c.item.group != group) lines.push_back("  " + c.item.group + " >");
      // Also stored when empty, so a group that resumes after an ungrouped command gets its
      // heading again.
      group = c.item.group;
      lines.push_back((group.empty() ? "  " : "    ") + padded(c.item.label, 30) + c.item.shortcut);
    }
  } else {
    std::string open, save;
    dialog_folders(open, save);
    lines.push_back("Settings: " + display_path(config_path));
    lines.push_back("  The settings sheet, the window's size and place and the recent files are kept there.");
    lines.push_back("Quick saves, screenshots, video and the CMOS and NVRAM images: " + display_path(write_dir));
    lines.push_back("The open dialog starts in " + display_path(open));
    lines.push_back("The save dialog starts in " + display_path(save));
    lines.push_back("");
    lines.push_back("Recent files:");
    for (const std::string& f : recent_files) lines.push_back("  " + display_path(f));
    if (recent_files.empty()) lines.push_back("  none yet");
  }
  return lines;
}

void show_help_window(const ActionEntry* actions) {
  FormSheet sheet;
  sheet.title = "VelmorTrisko help";
  sheet.pages.assign(page_names, page_names + HELP_PAGES);
  // Looked up once before the sheet opens, so the button row does not change while it is shown.
  bool page_file = help_page_exists();
  sheet.buttons = {"Close"};
  if (page_file) sheet.buttons.push_back("Help page");
  sheet.escape_button = 0;
  sheet.enter_button = 0;
  // Each frame: the page's lines.
  sheet.controls = [actions](int page) {
    std::vector<UiControl> out;
    for (const std::string& line : help_lines(actions, page)) out.push_back(ui_label(line));
    return out;
  };
  // Close ends the window; "Help page" opens the configured page in the desktop's viewer.
  sheet.pressed = [](int button) {
    // Button 1 exists only when the page file was found. Returning false for it keeps the window
    // open behind the viewer.
    if (button == 1) show_help(nullptr);
    return button == 0;
  };
  host.dialogs->form_sheet(sheet);
}
