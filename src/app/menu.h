// The menu bar: the emulator's actions by menu, each beside the hotkey bound to it, with the
// recent files, the machine models and the filters. It opens over the paused emulation when
// the pointer rests at the window's top edge or by "main.menu", and never covers the picture
// otherwise.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "app/input.h"
#include "host/forms.h"

// One item of the bar and what choosing it does.
struct MenuCommand {
  UiMenuItem item;
  std::function<void()> run;  // null for a separator
};

// The bar's items for the emulator's state now, the actions' from `actions`.
std::vector<MenuCommand> menu_commands(const ActionEntry* actions);
// "Alt+F4" for an action's binding; "" when it is unbound.
std::string hotkey_text(const ActionEntry& action);
// Shows the bar and runs the item chosen.
void run_menu_bar(const ActionEntry* actions, UiMenuOpen how);
// Once a frame: the pointer come to the top edge of the window opens the bar (again only
// after it left the edge).
void check_menu_edge(const ActionEntry* actions);
