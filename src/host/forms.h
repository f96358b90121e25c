// Dialogs described as data: a sheet of pages of controls, and the menu bar. The emulator
// builds the controls from its own state; the host draws them and reports each edit back
// through the control's callback, so the logic runs (and is tested) without a window.
#pragma once
#include <functional>
#include <string>
#include <vector>

enum UiKind : unsigned char {
  UI_LABEL,      // a line of text
  UI_CHECK,      // check box: value 0 or 1
  UI_CHOICE,     // drop-down list: value = index into options (-1 shows `text`)
  UI_RADIO,      // one button per option in a row: value = index; option_enabled per option
  UI_NUMBER,     // integer field: value
  UI_SLIDER,     // integer slider: value in min..max
  UI_FIELD,      // text field: text; with options, a list of proposals beside it
  UI_BUTTON,     // push button
  UI_LIST,       // list box: options, value = selected index (-1 none), min = rows shown
  UI_SEPARATOR,  // a line between groups
};

struct UiControl {
  UiKind kind = UI_LABEL;
  std::string label;
  int value = 0;
  std::string text;
  std::vector<std::string> options;
  std::vector<bool> option_enabled;  // UI_RADIO; empty: all enabled
  int min = 0, max = 0;              // UI_SLIDER range; UI_LIST rows
  bool enabled = true;
  bool same_line = false;            // placed right of the previous control
  std::string tip;                   // shown when the pointer rests on the control
  // Called after the frame in which the user changed the control (a button: pressed),
  // with the new value or text.
  std::function<void(int value, const std::string& text)> changed;
};

// A modal sheet of pages, drawn over the paused emulation.
struct FormSheet {
  std::string title;
  std::vector<std::string> pages;  // tab names; one page shows no tabs
  int page = 0;                    // the page shown first; on return the last one shown
  std::vector<std::string> buttons;  // along the bottom, e.g. "OK", "Cancel", "Apply"
  int escape_button = -1;          // the button Escape (or closing the window) presses
  int enter_button = -1;           // the button Return presses outside text fields (-1: none)
  // Once a frame: the controls of `page` from the current state.
  std::function<std::vector<UiControl>(int page)> controls;
  // When another page is chosen (before its controls are asked for).
  std::function<void(int from, int to)> page_changed;
  // A button was pressed; true ends the sheet.
  std::function<bool(int button)> pressed;
  // Once a frame: a message shown beside the buttons (a refused value), "" for none.
  std::function<std::string()> message;
};

// One entry of the menu bar.
struct UiMenuItem {
  std::string menu;      // the top-level menu it belongs to ("File")
  std::string label;     // empty: a separator
  std::string shortcut;  // the hotkey shown beside it ("F2", "Alt+P")
  std::string group;     // non-empty: shown in a submenu of this name
  bool checked = false;
  bool enabled = true;
};

// How the menu bar was opened: by the pointer at the window's top edge (it closes again when
// the pointer leaves it with no menu open) or by its key (the first menu opens at once).
enum UiMenuOpen : unsigned char { MENU_BY_POINTER, MENU_BY_KEY };
