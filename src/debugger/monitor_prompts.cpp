// The monitor's prompts: framed boxes over the panes with hexadecimal fields, a line of
// text, a menu or a message, and the editors that work in place inside a pane.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "debugger/monitor.h"

namespace {

// Shows a screen and waits; Escape when nobody can answer or the monitor must close.
MonitorKey next_key(const TextScreen& screen) {
  // A key with code 0 turns into Escape even if its ch is set, so a key source must give typed
  // characters a code as well. This is also what ends the endless loops below when no key source
  // is installed.
  MonitorKey key = monitor_key_source ? monitor_key_source(screen) : MonitorKey{0, 0};
  return key.code ? key : MonitorKey{MK_ESC, 0};
}

bool enter_key(const MonitorKey& key) { return key.code == MK_ENTER || key.code == MK_PAD_ENTER; }

// Returns -1 for anything else, including the ch of 0, so such keys go on to the tests of their
// code.
int hex_digit(char c) { return isxdigit(uint8_t(c)) ? (isdigit(uint8_t(c)) ? c - '0' : toupper(c) - 'A' + 10) : -1; }

// A box of `width` x `height` cells at (column, row), or centred when column is -1.
void place_box(int& column, int& row, int width, int height) {
  // Column and row are centred independently, and the results go back to the caller, which places
  // its fields relative to them.
  if (column < 0) column = (MON_COLUMNS - width) / 2;
  if (row < 0) row = (MON_ROWS - height) / 2;
  // One cell stays free on each side for the border and, above, for the title. std::clamp needs
  // ordered bounds, so a box may be at most MON_COLUMNS - 2 wide and MON_ROWS - 2 high.
  column = std::clamp(column, 1, MON_COLUMNS - width - 1);
  row = std::clamp(row, 1, MON_ROWS - height - 1);
}

// value is read when editing starts and written only once all fields are accepted.
struct HexField {
  int column, row;
  unsigned digits;
  uint32_t* value;
};

// Edits hexadecimal fields one after the other over `base`: digits overwrite and advance,
// Enter goes to the next field (and ends after the last), Escape cancels. `accept` may
// refuse the values, which keeps the last field open.
template <typename Accept>
bool edit_fields(const TextScreen& base, std::vector<HexField> fields, char first, Accept accept) {
  std::vector<uint32_t> values;
  // Bits beyond the field are dropped, or the value would print wider than its field. Eight digits
  // skip the mask because shifting a 32-bit value by 32 is undefined.
  for (const HexField& f : fields) values.push_back(f.digits >= 8 ? *f.value : *f.value & ((1u << (4 * f.digits)) - 1));
  size_t current = 0;
  unsigned position = 0;
  // The key that opened the editor can already be its first digit. It is handled without drawing
  // or waiting and does not pass through next_key, so its code of 0 is not taken for Escape.
  MonitorKey pending = {0, first};
  while (true) {
    const HexField& f = fields[current];
    MonitorKey key = pending;
    if (!key.ch) {
      // A new copy for each key, so the old cursor and old digits do not remain.
      TextScreen screen = base;
      for (size_t i = 0; i < fields.size(); i++) {
        char text[12];
        snprintf(text, sizeof text, "%0*X", int(fields[i].digits), values[i]);
        screen_text(screen, fields[i].column, fields[i].row, text, i == current ? ATTR_EDIT : ATTR_PROMPT);
      }
      screen_attr(screen, f.column + int(position), f.row, 1, ATTR_CURSOR_ACTIVE);
      key = next_key(screen);
    }
    pending = {0, 0};
    int digit = hex_digit(key.ch);
    if (key.code == MK_ESC) return false;
    if (digit >= 0) {
      // Position 0 is the leftmost digit. In a field of four, position 1 gives a shift of 8, so
      // typing F turns 1234 into 1F34.
      unsigned shift = 4 * (f.digits - 1 - position);
      values[current] = (values[current] & ~(0xFu << shift)) | uint32_t(digit) << shift;
      // The cursor stops on the last digit, and further digits overwrite that one.
      if (position + 1 < f.digits) position++;
    } else if (key.code == MK_LEFT || key.code == MK_BACK) {
      if (position) position--;
    } else if (key.code == MK_RIGHT) {
      if (position + 1 < f.digits) position++;
    } else if (enter_key(key)) {
      if (current + 1 < fields.size()) {
        current++;
        position = 0;
      } else if (accept(values)) {
        // The caller's variables change only here; Escape returns with all of them untouched, even
        // after earlier fields were completed.
        for (size_t i = 0; i < fields.size(); i++) *fields[i].value = values[i];
        return true;
      } else {
        position = 0;  // refused: the last field is typed again
      }
    }
  }
}

bool accept_all(const std::vector<uint32_t>&) { return true; }

// The monitor with a prompt box holding a title and one line of text at its top.
TextScreen prompt_screen(const char* title, const std::string& line, int width, int height, int& column,
                         int& row) {
  // Draws on a copy, so monitor_background stays as it is for the next prompt.
  TextScreen screen = monitor_background;
  place_box(column, row, width, height);
  screen_box(screen, column, row, width, height, title);
  screen_text(screen, column + 1, row, line, ATTR_PROMPT);
  return screen;
}

}  // namespace

// Draws no box: the digits appear over the background at the given cell. A first of 0 waits for a
// key before anything changes.
bool edit_hex_at(int column, int row, unsigned digits, uint32_t& value, char first) {
  return edit_fields(monitor_background, {{column, row, digits, &value}}, first, accept_all);
}

bool prompt_hex(const char* title, const char* label, unsigned digits, uint32_t& value, int column, int row) {
  std::string text = label;
  // The box fits the label with its digits, or the title, plus a cell on each side. For "goto" and
  // "address: " with 4 digits that is max(9 + 4, 4 + 1) + 2 = 15.
  int width = int(std::max(text.size() + digits, std::string(title).size() + 1)) + 2;
  TextScreen screen = prompt_screen(title, text, width, 1, column, row);
  return edit_fields(screen, {{column + 1 + int(text.size()), row, digits, &value}}, 0, accept_all);
}

bool prompt_range(const char* title, uint32_t& start, uint32_t& end) {
  int column = -1, row = -1;
  TextScreen screen = prompt_screen(title, "start: 0000 end: 0000", 23, 1, column, row);
  // The offsets follow the text, which begins at column + 1: the first zeros come 7 characters
  // into it, the second 17. An end below the start is refused and equal values pass. The cursor
  // cannot return to the start field, so changing it then takes Escape and a new prompt.
  return edit_fields(screen, {{column + 8, row, 4, &start}, {column + 18, row, 4, &end}}, 0,
                     [](const std::vector<uint32_t>& v) { return v[1] >= v[0]; });
}

bool prompt_text(const char* title, const char* label, unsigned length, std::string& text) {
  int column = -1, row = -1;
  std::string line = label;
  int width = int(std::max(line.size() + length, std::string(title).size() + 1)) + 2;
  TextScreen screen = prompt_screen(title, line, width, 1, column, row);
  // An offered text longer than the field is cut, which keeps the length test for insertion valid.
  std::string edited = text.substr(0, length);
  size_t caret = edited.size();
  bool fresh = true;  // the first character typed replaces the text offered
  while (true) {
    TextScreen shown = screen;
    screen_text(shown, column + 1 + int(line.size()), row, edited, ATTR_EDIT, int(length));
    // In a full field the caret stands one past the last character; it is drawn on the last cell
    // instead of outside the field.
    screen_attr(shown, column + 1 + int(line.size() + std::min<size_t>(caret, length - 1)), row, 1, ATTR_CURSOR_ACTIVE);
    MonitorKey key = next_key(shown);
    if (key.code == MK_ESC) return false;
    if (enter_key(key)) {
      text = edited;
      return true;
    }
    if (uint8_t(key.ch) >= 32 && fresh) edited.clear(), caret = 0;
    // Any first key ends the offer to replace, so moving the caret first lets the old text be
    // edited.
    fresh = false;
    if (key.code == MK_BACK && caret) edited.erase(--caret, 1);
    else if (key.code == MK_LEFT && caret) caret--;
    else if (key.code == MK_RIGHT && caret < edited.size()) caret++;
    else if (uint8_t(key.ch) >= 32 && edited.size() < length) edited.insert(caret++, 1, key.ch);
  }
}

// Returns the index of the chosen item, or -1 on Escape. enabled needs an entry for each item.
int prompt_menu(const char* title, const std::vector<std::string>& items, const std::vector<bool>& enabled) {
  size_t width = std::string(title).size() + 1;
  for (const std::string& item : items) width = std::max(width, item.size());
  int column = -1, row = -1, w = int(width) + 2, h = int(items.size());
  TextScreen base = monitor_background;
  place_box(column, row, w, h);
  screen_box(base, column, row, w, h, title);
  auto usable = [&](int i) { return i >= 0 && i < int(items.size()) && enabled[size_t(i)]; };
  // Narrows first and last to the outermost usable items, where Home and End land.
  int first = 0, last = int(items.size()) - 1;
  while (first <= last && !usable(first)) first++;
  while (last >= first && !usable(last)) last--;
  // With no usable item this equals items.size(): nothing is highlighted, Enter does nothing and
  // only Escape leaves.
  int current = first;
  while (true) {
    TextScreen screen = base;
    for (size_t i = 0; i < items.size(); i++)
      screen_text(screen, column + 1, row + int(i), items[i], int(i) == current ? ATTR_CURSOR_ACTIVE
                                                                : enabled[i] ? ATTR_PROMPT : 0x38, w - 2);
    MonitorKey key = next_key(screen);
    if (key.code == MK_ESC) return -1;
    if ((enter_key(key) || key.code == MK_SPACE) && usable(current)) return current;
    if (key.code == MK_UP || key.code == MK_DOWN) {
      int step = key.code == MK_UP ? -1 : 1;
      // Skips disabled items and stops at the ends without wrapping; if none follows, the
      // selection stays.
      for (int i = current + step; i >= 0 && i < int(items.size()); i += step)
        if (usable(i)) {
          current = i;
          break;
        }
    }
    if (key.code == MK_HOME || key.code == MK_PGUP) current = first;
    if (key.code == MK_END || key.code == MK_PGDN) current = last;
  }
}

void prompt_message(const char* title, const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Runs at least once, so an empty text still gives one blank line, and a newline at the end adds
  // another.
  while (true) {
    size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  size_t width = std::string(title).size() + 1;
  for (const std::string& line : lines) width = std::max(width, line.size());
  int column = -1, row = -1;
  TextScreen screen = monitor_background;
  place_box(column, row, int(width) + 2, int(lines.size()));
  screen_box(screen, column, row, int(width) + 2, int(lines.size()), title);
  for (size_t i = 0; i < lines.size(); i++) screen_text(screen, column + 1, row + int(i), lines[i], ATTR_PROMPT);
  // Whatever key arrives closes the message.
  next_key(screen);
}

// Edits one line in place without a length limit; text changes only on Enter. Lines longer than
// width scroll sideways.
bool edit_line_at(int column, int row, int width, std::string& text, bool replace_on_type) {
  const TextScreen& base = monitor_background;
  std::string edited = text;
  size_t caret = edited.size();
  bool fresh = replace_on_type;
  while (true) {
    TextScreen screen = base;
    // Scrolls just enough to keep the caret in the last cell: with width 10 and the caret at 12,
    // the text is shown from character 3 and the caret falls on cell 9.
    size_t from = caret >= size_t(width) ? caret - size_t(width) + 1 : 0;
    screen_text(screen, column, row, edited.substr(from), ATTR_EDIT, width);
    screen_attr(screen, column + int(caret - from), row, 1, ATTR_CURSOR_ACTIVE);
    MonitorKey key = next_key(screen);
    if (key.code == MK_ESC) return false;
    if (enter_key(key)) {
      text = edited;
      return true;
    }
    if (key.code == MK_BACK && caret) edited.erase(--caret, 1);
    else if (key.code == MK_DEL && caret < edited.size()) edited.erase(caret, 1);
    else if (key.code == MK_LEFT && caret) caret--;
    else if (key.code == MK_RIGHT && caret < edited.size()) caret++;
    else if (key.code == MK_HOME) caret = 0;
    else if (key.code == MK_END) caret = edited.size();
    else if (uint8_t(key.ch) >= 32) {
      // With replace_on_type, a character typed as the very first key discards the old text; any
      // other first key keeps it for editing.
      if (fresh) edited.clear(), caret = 0;
      edited.insert(caret++, 1, key.ch);
    }
    fresh = false;
  }
}
