// "main.help": a window of our own with the keys, the menus and where the files go; the
// help page of the configuration ("Help"), when there is one, opens from it.
#pragma once
#include <string>
#include <vector>

#include "app/input.h"
#include "host/forms.h"

enum HelpPage { HELP_KEYS, HELP_MENUS, HELP_FILES, HELP_PAGES };

// The lines of a page of the help window, with the keys of `actions`.
std::vector<std::string> help_lines(const ActionEntry* actions, int page);
// Shows the help window.
void show_help_window(const ActionEntry* actions);
