// Dialogs described as data: a sheet of pages of controls, and the menu bar. The emulator
// builds the controls from its own state; the host draws them and reports each edit back
// through the control's callback, so the logic runs (and is tested) without a window.
// Labels may hold one '&', which the host drops (it marks the shortcut), and a "##" suffix,
// which it does not show (it tells apart controls of the same text).
#pragma once
#include <functional>
#include <string>
#include <utility>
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
  UI_LIST,       // list box: options, value = selected index (-1 none), min = rows shown;
                 // with columns, each option's cells are separated by '\t'
  UI_SEPARATOR,  // a line between groups
  UI_GROUP,      // a heading over the controls after it, up to the next group (an empty label ends it)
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
  std::vector<std::string> columns;  // UI_LIST: the column headers (empty: one column, none)
  bool focus = false;                // takes the keyboard focus in this frame
  // Called after the frame in which the user changed the control (a button: pressed),
  // with the new value or text.
  std::function<void(int value, const std::string& text)> changed;
  // Called after the frame in which a UI_LIST row was double-clicked or had Enter (the row
  // and its text), or Enter was pressed in a UI_FIELD (its value and text).
  std::function<void(int value, const std::string& text)> activated;
};

// The controls every sheet uses.
inline UiControl ui_label(std::string text) {
  UiControl c;
  c.kind = UI_LABEL;
  c.label = std::move(text);
  return c;
}

inline UiControl ui_separator() {
  UiControl c;
  c.kind = UI_SEPARATOR;
  return c;
}

inline UiControl ui_group(std::string title) {
  UiControl c;
  c.kind = UI_GROUP;
  c.label = std::move(title);
  return c;
}

// A text field over `text`, kept to `max` characters.
inline UiControl ui_field(std::string label, std::string& text, size_t max) {
  UiControl c;
  c.kind = UI_FIELD;
  c.label = std::move(label);
  c.text = text;
  c.changed = [&text, max](int, const std::string& t) { text = t.substr(0, max); };
  return c;
}

inline UiControl ui_button(std::string text, std::function<void()> pressed, bool enabled = true) {
  UiControl c;
  c.kind = UI_BUTTON;
  c.label = std::move(text);
  c.enabled = enabled;
  c.changed = [pressed = std::move(pressed)](int, const std::string&) { pressed(); };
  return c;
}

// A list of `rows`, `height` rows tall; `selected` follows the user's choice, `activated`
// (when given) takes the row double-clicked or with Enter.
inline UiControl ui_list(std::string label, std::vector<std::string> rows, int& selected, int height,
                         std::function<void(int row)> activated = nullptr) {
  UiControl c;
  c.kind = UI_LIST;
  c.label = std::move(label);
  c.options = std::move(rows);
  c.value = selected;
  c.min = height;
  c.changed = [&selected](int row, const std::string&) { selected = row; };
  if (activated) c.activated = [activated = std::move(activated)](int row, const std::string&) { activated(row); };
  return c;
}

inline UiControl ui_same_line(UiControl c) {
  c.same_line = true;
  return c;
}

inline UiControl ui_disabled_unless(bool on, UiControl c) {
  c.enabled = c.enabled && on;
  return c;
}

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
  // After the callbacks of a frame, when set: true ends the sheet (as no button: -1).
  std::function<bool()> done;
  // Once a frame: a message shown beside the buttons (a refused value), "" for none.
  std::function<std::string()> message;
  // After a frame in which keys were pressed outside the text fields: their codes (of the
  // key-name table: Backspace, Enter, the arrows) and the characters typed.
  std::function<void(const std::vector<unsigned>& keys, const std::string& typed)> typed;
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
