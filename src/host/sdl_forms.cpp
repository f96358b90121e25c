// The sheet of controls and the menu bar, drawn with Dear ImGui over the paused emulation.
// Edits are handed to the controls' callbacks after the frame that saw them, so a callback
// may open another dialog.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/sdl_window.h"

namespace {

using Deferred = std::vector<std::function<void()>>;

// "&Name##id" as ImGui takes it: the shortcut mark dropped, the id kept.
std::string shown(const std::string& text) {
  // Every & is dropped, a doubled one too, and what follows ## stays in the string: "&Save##2"
  // becomes "Save##2", which ImGui draws as "Save" while hashing the rest into the id.
  std::string out;
  for (char c : text)
    if (c != '&') out += c;
  return out;
}

// A list of rows, in columns when the control has headers; a click selects, a double click
// or Enter activates.
void draw_list(const UiControl& c, const std::function<void(int, const std::string&)>& report,
               const std::function<void(int, const std::string&)>& activate) {
  // A list takes c.min as the number of rows in view, 8 when it is not positive. The header row
  // comes on top of that: c.min 5 with headers gives 6 line heights plus 4 pixels.
  int rows = c.min > 0 ? c.min : 8;
  size_t columns = c.columns.empty() ? 1 : c.columns.size();
  std::string label = shown(c.label);
  // The label is plain text above the table, so the id part has to be cut off here: "Files##a"
  // shows "Files", and a label that starts with ## shows nothing.
  if (!label.empty() && label.compare(0, 2, "##") != 0) ImGui::TextUnformatted(label.substr(0, label.find("##")).c_str());
  ImVec2 size(0, ImGui::GetTextLineHeightWithSpacing() * float(rows + (c.columns.empty() ? 0 : 1)) + 4);
  if (c.focus) ImGui::SetKeyboardFocusHere();
  // EndTable() may only follow a BeginTable() that returned true, hence the early return. The id
  // is the same for each list; the index pushed by draw_control() keeps two lists on a page apart.
  if (!ImGui::BeginTable("##list", int(columns), ImGuiTableFlags_BordersOuter | ImGuiTableFlags_ScrollY, size))
    return;
  for (const std::string& header : c.columns) ImGui::TableSetupColumn(header.c_str());
  if (!c.columns.empty()) ImGui::TableHeadersRow();
  for (size_t k = 0; k < c.options.size(); k++) {
    ImGui::TableNextRow();
    const std::string& row = c.options[k];
    size_t from = 0;
    for (size_t column = 0; column < columns; column++) {
      // Cells are separated by tabs, but only when there are several columns; otherwise the row is
      // one cell, tabs included. With two columns "a\tb\tc" gives "a" and "b" and drops "c". A row
      // with too few cells leaves `from` at its end, where substr() yields an empty cell.
      size_t tab = columns > 1 ? row.find('\t', from) : std::string::npos;
      std::string cell = row.substr(from, tab == std::string::npos ? std::string::npos : tab - from);
      from = tab == std::string::npos ? row.size() : tab + 1;
      ImGui::TableSetColumnIndex(int(column));
      // Only the first cell is a widget: its selectable spans all the columns, so the other cells
      // are text drawn in the same row.
      if (column) {
        ImGui::TextUnformatted(cell.c_str());
        continue;
      }
      // Rows may have equal or empty first cells; the row number keeps their ids distinct.
      ImGui::PushID(int(k));
      bool selected = int(k) == c.value;
      if (ImGui::Selectable(cell.c_str(), selected,
                            ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick)) {
        // A double click queues the selection before the activation, so `changed` has run with
        // this row by the time `activated` is called.
        report(int(k), row);
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) activate(int(k), row);
      }
      if (ImGui::IsItemFocused() && ImGui::IsKeyPressed(ImGuiKey_Enter)) activate(int(k), row);
      // Scrolls to the selected row only in the frame the list appears; doing it in each frame
      // would undo the user's own scrolling.
      if (selected && ImGui::IsWindowAppearing()) ImGui::SetScrollHereY();
      ImGui::PopID();
    }
  }
  ImGui::EndTable();
}

// Draws one control; an edit queues its callback.
void draw_control(const UiControl& c, int index, Deferred& later, bool& choice_open, int& group) {
  // `group` tells whether an indent is still open. A new group first closes the previous one, and
  // a group with an empty label only closes it. The caller has to unindent once more after the
  // last control when `group` is left set.
  if (c.kind == UI_GROUP) {
    if (group) ImGui::Unindent();
    group = !c.label.empty();
    if (group) {
      ImGui::Separator();
      ImGui::TextColored(ImVec4(0.6f, 0.8f, 1, 1), "%s", shown(c.label).c_str());
      ImGui::Indent();
    }
    return;
  }
  // Ids hang on the control's position in the sheet, so equal labels do not clash. From here on
  // the function must run to its end, because PushID() and BeginDisabled() need their counterparts
  // there; the cases leave by break for that reason.
  ImGui::PushID(index);
  if (c.same_line) ImGui::SameLine();
  ImGui::BeginDisabled(!c.enabled);
  // Wraps a callback so that calling it during drawing only stores the call. The stored closure
  // copies the function, the value and the text, since the UiControl belongs to a vector that is
  // gone when the queue runs. An empty callback queues nothing.
  auto queue = [&later](const std::function<void(int, const std::string&)>& f) {
    return [&later, &f](int value, const std::string& text) {
      if (f) later.push_back([f, value, text] { f(value, text); });
    };
  };
  auto report = queue(c.changed);
  auto activate = queue(c.activated);
  const float field_width = ImGui::GetFontSize() * 16;
  const std::string label = shown(c.label);
  // The widgets edit local copies and c itself stays as it is. The sheet asks for its controls
  // anew in each frame, so an edit lasts only if the callback stores it where the next list of
  // controls is made from.
  switch (c.kind) {
    case UI_GROUP:
      break;
    case UI_LABEL:
      ImGui::TextWrapped("%s", label.c_str());
      break;
    case UI_SEPARATOR:
      ImGui::Separator();
      break;
    case UI_CHECK: {
      bool on = c.value != 0;
      if (ImGui::Checkbox(label.c_str(), &on)) report(on, c.text);
      break;
    }
    case UI_CHOICE: {
      ImGui::SetNextItemWidth(field_width);
      // A value outside the options, such as -1, shows c.text in the closed box instead of an
      // option.
      const char* current = c.value >= 0 && size_t(c.value) < c.options.size()
                                ? c.options[size_t(c.value)].c_str() : c.text.c_str();
      if (ImGui::BeginCombo(label.c_str(), current)) {
        // Set while the list is unfolded; sdl_form_sheet() reads it to leave Escape and Enter to
        // the list.
        choice_open = true;
        for (size_t k = 0; k < c.options.size(); k++) {
          ImGui::PushID(int(k));
          if (ImGui::Selectable(c.options[k].c_str(), int(k) == c.value)) report(int(k), c.options[k]);
          ImGui::PopID();
        }
        ImGui::EndCombo();
      }
      break;
    }
    case UI_RADIO:
      if (!label.empty()) {
        ImGui::TextUnformatted(label.c_str());
        ImGui::SameLine();
      }
      for (size_t k = 0; k < c.options.size(); k++) {
        // An empty option_enabled means that all the options are usable; otherwise it needs an
        // entry for each option, as it is indexed without a check.
        bool usable = c.option_enabled.empty() || c.option_enabled[k];
        ImGui::PushID(int(k));
        if (k) ImGui::SameLine();
        ImGui::BeginDisabled(!usable);
        // The button shows the option without its shortcut mark, but the callback gets the option
        // text unchanged.
        if (ImGui::RadioButton(shown(c.options[k]).c_str(), int(k) == c.value)) report(int(k), c.options[k]);
        ImGui::EndDisabled();
        ImGui::PopID();
      }
      break;
    case UI_NUMBER: {
      int v = c.value;
      ImGui::SetNextItemWidth(ImGui::GetFontSize() * 8);
      // The two zero steps remove the + and - buttons. The number is passed on as typed; c.min and
      // c.max are not applied to it.
      if (ImGui::InputInt(label.c_str(), &v, 0, 0)) report(v, c.text);
      break;
    }
    case UI_SLIDER: {
      int v = c.value;
      ImGui::SetNextItemWidth(field_width);
      if (ImGui::SliderInt(label.c_str(), &v, c.min, c.max)) report(v, c.text);
      break;
    }
    case UI_FIELD: {
      // Room for 1023 characters and the terminator, or for the whole text if it is longer: 2000
      // characters give 2001 bytes. copy() writes no terminator; the zero fill supplies it.
      std::vector<char> buffer(std::max<size_t>(c.text.size() + 1, 1024), 0);
      c.text.copy(buffer.data(), buffer.size() - 1);
      ImGui::SetNextItemWidth(c.options.empty() ? field_width * 1.6f : field_width);
      // With options, the field is followed by a combo reduced to its arrow. The combo then
      // carries the label, so that it is drawn once, to the right of both.
      std::string id = c.options.empty() ? label : "##field";
      if (c.focus) ImGui::SetKeyboardFocusHere();
      if (ImGui::InputText(id.c_str(), buffer.data(), buffer.size())) report(c.value, buffer.data());
      // Enter ends the editing of a single-line field, so the key together with the deactivation
      // means it was confirmed. Leaving the field by a click does not activate it.
      if (ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGuiKey_Enter)) activate(c.value, buffer.data());
      if (!c.options.empty()) {
        ImGui::SameLine(0, 0);
        ImGui::SetNextItemWidth(ImGui::GetFrameHeight());
        if (ImGui::BeginCombo(label.c_str(), "", ImGuiComboFlags_NoPreview)) {
          choice_open = true;
          for (size_t k = 0; k < c.options.size(); k++)
            if (ImGui::Selectable(c.options[k].c_str(), c.options[k] == c.text)) report(c.value, c.options[k]);
          ImGui::EndCombo();
        }
      }
      break;
    }
    case UI_BUTTON:
      if (ImGui::Button(label.c_str())) report(0, c.text);
      break;
    case UI_LIST:
      draw_list(c, report, activate);
      break;
  }
  if (!c.tip.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", c.tip.c_str());
  ImGui::EndDisabled();
  ImGui::PopID();
}

// The keys of the key-name table a sheet's `typed` hears, pressed in this frame.
std::vector<unsigned> keys_pressed() {
  // Both Enter keys report the same code. A held key is reported again at ImGui's repeat rate, and
  // the codes come out in the order of this table, not in the order of pressing.
  static const struct {
    unsigned code;
    ImGuiKey key;
  } keys[] = {{14, ImGuiKey_Backspace}, {28, ImGuiKey_Enter}, {28, ImGuiKey_KeyPadEnter},
              {200, ImGuiKey_UpArrow}, {208, ImGuiKey_DownArrow}};
  std::vector<unsigned> out;
  for (const auto& k : keys)
    if (ImGui::IsKeyPressed(k.key)) out.push_back(k.code);
  return out;
}

// The top-level menus in the order of their first items.
std::vector<std::string> menu_names(const std::vector<UiMenuItem>& items) {
  std::vector<std::string> names;
  for (const UiMenuItem& i : items)
    if (std::find(names.begin(), names.end(), i.menu) == names.end()) names.push_back(i.menu);
  return names;
}

// One row of an open menu: an item, or a submenu standing for the items of its group.
struct MenuRow {
  int item = -1;          // index into the items; for a submenu its first item
  bool submenu = false;
  // An item with an empty label becomes a row with item -1: it is drawn as a separator, and the
  // keys and the pointer pass over it.
  bool selectable() const { return item >= 0; }
};

// The rows of menu `menu` (group empty) or of the submenu `group` in it.
std::vector<MenuRow> menu_rows(const std::vector<UiMenuItem>& items, const std::string& menu,
                               const std::string& group) {
  // For example, the items Open, A and B of group Recent, an empty label and Quit give four rows:
  // item 0, a submenu with item 1, a separator, and item 4. Asked for the group Recent, the same
  // items give rows for items 1 and 2.
  std::vector<MenuRow> rows;
  std::vector<std::string> groups_seen;
  for (size_t n = 0; n < items.size(); n++) {
    const UiMenuItem& i = items[n];
    if (i.menu != menu) continue;
    if (!group.empty()) {
      if (i.group == group) rows.push_back({i.label.empty() ? -1 : int(n), false});
      continue;
    }
    if (i.group.empty()) {
      rows.push_back({i.label.empty() ? -1 : int(n), false});
    } else if (std::find(groups_seen.begin(), groups_seen.end(), i.group) == groups_seen.end()) {
      groups_seen.push_back(i.group);
      rows.push_back({int(n), true});
    }
  }
  return rows;
}

bool row_usable(const std::vector<UiMenuItem>& items, const MenuRow& r) {
  // A submenu can be opened even if the item that stands for it, the first of its group, is
  // disabled. The test of selectable() comes first because a separator's -1 must not be used as an
  // index.
  return r.selectable() && (r.submenu || items[size_t(r.item)].enabled);
}

// The next usable row from `from` in direction `step` (wrapping); `from` when none.
int next_row(const std::vector<UiMenuItem>& items, const std::vector<MenuRow>& rows, int from,
             int step) {
  int n = int(rows.size());
  for (int k = 1; k <= n; k++) {
    // The remainder of a negative number is negative in C++, so n is added before the second one:
    // from 0 upwards in 5 rows, -1 becomes 4. Starting at -1 with step 1 tries row 0 first. The
    // last k comes back to `from` itself, and no rows means no division.
    int r = ((from + step * k) % n + n) % n;
    if (row_usable(items, rows[size_t(r)])) return r;
  }
  return from;
}

// Draws the rows of a menu in a window at `pos`; `hot` follows the pointer. Returns the row
// clicked, -1 when none.
int draw_menu_window(const char* id, ImVec2 pos, const std::vector<UiMenuItem>& items,
                     const std::vector<MenuRow>& rows, int& hot, ImVec2& row_pos) {
  ImGui::SetNextWindowPos(pos);
  ImGui::Begin(id, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                                ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
  // A first pass measures the widest label and shortcut, so that all the rows get one width and
  // the shortcuts line up at the right.
  float label_width = 0, shortcut_width = 0;
  for (const MenuRow& r : rows) {
    if (!r.selectable()) continue;
    const UiMenuItem& i = items[size_t(r.item)];
    label_width = std::max(label_width, ImGui::CalcTextSize((r.submenu ? i.group : i.label).c_str()).x);
    shortcut_width = std::max(shortcut_width, ImGui::CalcTextSize(r.submenu ? ">" : i.shortcut.c_str()).x);
  }
  float check = ImGui::GetFontSize();
  float gap = ImGui::GetFontSize() * 2;
  float width = check + label_width + gap + shortcut_width;
  int clicked = -1;
  for (size_t k = 0; k < rows.size(); k++) {
    const MenuRow& r = rows[k];
    if (!r.selectable()) {
      ImGui::Separator();
      continue;
    }
    const UiMenuItem& i = items[size_t(r.item)];
    ImGui::PushID(int(k));
    ImGui::BeginDisabled(!row_usable(items, r));
    ImVec2 start = ImGui::GetCursorScreenPos();
    // The selectable has no visible text; label, shortcut and check mark are drawn over it
    // afterwards. Its start was saved above because the cursor has moved on by the time the check
    // mark is drawn.
    if (ImGui::Selectable("##row", hot == int(k), 0, ImVec2(width, 0))) clicked = int(k);
    // A disabled item does not count as hovered, so the pointer cannot highlight an unusable row.
    if (ImGui::IsItemHovered()) hot = int(k);
    // The top right corner of the highlighted row, where the caller places the submenu. It is left
    // untouched when no row is highlighted.
    if (hot == int(k)) row_pos = ImVec2(ImGui::GetItemRectMax().x, ImGui::GetItemRectMin().y);
    // SameLine() counts its offset from the window's edge, not from the row's, hence the added
    // padding.
    ImGui::SameLine(check + ImGui::GetStyle().WindowPadding.x);
    ImGui::TextUnformatted((r.submenu ? i.group : i.label).c_str());
    const char* shortcut = r.submenu ? ">" : i.shortcut.c_str();
    if (*shortcut) {
      ImGui::SameLine(ImGui::GetStyle().WindowPadding.x + width - ImGui::CalcTextSize(shortcut).x);
      ImGui::TextDisabled("%s", shortcut);
    }
    if (!r.submenu && i.checked)
      ImGui::RenderCheckMark(ImGui::GetWindowDrawList(),
                             ImVec2(start.x + check * 0.15f, start.y + check * 0.1f),
                             ImGui::GetColorU32(ImGuiCol_CheckMark), check * 0.7f);
    ImGui::EndDisabled();
    ImGui::PopID();
  }
  ImGui::End();
  return clicked;
}

}  // namespace

// Runs the sheet as a modal loop and returns the button that closed it, or -1 when it could not be
// shown or sheet.done ended it. Drawing only queues callbacks; MODAL_AFTER runs them outside the
// drawing step, where they may start a loop of their own.
int sdl_form_sheet(FormSheet& sheet) {
  // `controls` and `pressed` are called without a test later on, so they are required here. The
  // sheet's other callbacks are optional and tested where they are used.
  if (!sdl.window || !sdl.renderer || !sdl_imgui_start() || !sheet.controls || !sheet.pressed)
    return -1;
  int result = -1;
  Deferred later;
  bool choice_open = false;
  // A negative button stands for none, so a sheet may have no Escape or Enter button. If `pressed`
  // returns false, the sheet stays open.
  auto press = [&](int button) {
    if (button >= 0 && sheet.pressed(button)) result = button;
  };
  sdl_modal_loop("##velmor_sheet", 0.94f, true, [&](ModalStep step, int key) {
    if (step == MODAL_CANCEL) {
      // Escape closes an open list first, which ImGui does itself.
      if (!(key && choice_open)) press(sheet.escape_button);
      return result >= 0;
    }
    if (step == MODAL_ENTER) {
      // While a text field has the keyboard, Enter belongs to it and must not press the sheet's
      // button as well.
      if (!ImGui::GetIO().WantTextInput && !choice_open) press(sheet.enter_button);
      return result >= 0;
    }
    if (step == MODAL_AFTER) {
      // The queue is emptied before its calls run, so each runs once. They run in the order drawn:
      // edits first, then typed keys, then the button, which therefore finds the edits of its own
      // frame already applied.
      Deferred run;
      run.swap(later);
      for (auto& f : run) f();
      return result >= 0 || (sheet.done && sheet.done());
    }
    if (step != MODAL_DRAW) return false;
    // Cleared here and set again by an open list, so the Escape and Enter steps see the state of
    // the last frame drawn.
    choice_open = false;
    ImGui::TextUnformatted(sheet.title.c_str());
    ImGui::Separator();
    // The pages as a row of tabs; another page takes effect from the next frame.
    if (sheet.pages.size() > 1) {
      int chosen = sheet.page;
      for (size_t p = 0; p < sheet.pages.size(); p++) {
        if (p) ImGui::SameLine();
        // This local hides the function shown() inside the loop; the page names are drawn as they
        // are, with any & in them.
        bool shown = int(p) == sheet.page;
        ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(shown ? ImGuiCol_ButtonActive : ImGuiCol_Tab));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImGui::GetStyleColorVec4(ImGuiCol_TabHovered));
        if (ImGui::Button(sheet.pages[p].c_str())) chosen = int(p);
        ImGui::PopStyleColor(2);
      }
      if (chosen != sheet.page) {
        // Called at once rather than queued, with the old and the new page, while sheet.page still
        // holds the old one. The controls further down are then already those of the new page;
        // only the highlighted tab lags by a frame.
        if (sheet.page_changed) sheet.page_changed(sheet.page, chosen);
        sheet.page = chosen;
      }
    }
    // A negative child height leaves that much free below it for the row of buttons: a frame of 20
    // with a spacing of 4 reserves 28 pixels.
    float buttons_height = ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y;
    if (ImGui::BeginChild("##page", ImVec2(0, -buttons_height), true)) {
      std::vector<UiControl> controls = sheet.controls(sheet.page);
      int group = 0;
      for (size_t n = 0; n < controls.size(); n++) draw_control(controls[n], int(n), later, choice_open, group);
      if (group) ImGui::Unindent();
    }
    // Unlike EndTable() and EndCombo(), EndChild() is due even when BeginChild() returned false.
    ImGui::EndChild();
    if (sheet.typed && !ImGui::GetIO().WantTextInput) {
      std::vector<unsigned> keys = keys_pressed();
      // Only printable ASCII is kept: 'A' (65) passes, 'é' (233) does not. Keys such as Backspace
      // travel in `keys` instead.
      std::string typed;
      for (ImWchar c : ImGui::GetIO().InputQueueCharacters)
        if (c >= 32 && c < 127) typed += char(c);
      if (!keys.empty() || !typed.empty())
        later.push_back([&sheet, keys, typed] { sheet.typed(keys, typed); });
    }
    for (size_t b = 0; b < sheet.buttons.size(); b++) {
      if (b) ImGui::SameLine();
      if (ImGui::Button(shown(sheet.buttons[b]).c_str(), ImVec2(ImGui::GetFontSize() * 6, 0)))
        later.push_back([&press, b] { press(int(b)); });
    }
    std::string message = sheet.message ? sheet.message() : std::string();
    if (!message.empty()) {
      ImGui::SameLine();
      ImGui::TextColored(ImVec4(1, 0.35f, 0.35f, 1), "%s", message.c_str());
    }
    return false;
  });
  return result;
}

// Returns the index in `items` of the chosen item, or -1. Opened by key, it starts with the first
// menu unfolded; opened by the pointer, it starts with the bar alone.
int sdl_menu_bar(const std::vector<UiMenuItem>& items, UiMenuOpen how) {
  if (!sdl.window || !sdl.renderer || !sdl_imgui_start() || items.empty()) return -1;
  std::vector<std::string> names = menu_names(items);
  int open = how == MENU_BY_KEY ? 0 : -1;  // the open menu
  int hot = -1, sub_hot = -1;              // the highlighted rows of the menu and submenu
  bool sub_open = false;
  int chosen = -1;
  bool leave = false;
  std::vector<MenuRow> rows, sub_rows;
  // Derives both row lists from open, hot and sub_open. A submenu stays open only while the
  // highlighted row is one; sub_rows is read only while sub_open is set.
  auto refresh = [&] {
    rows = open >= 0 ? menu_rows(items, names[size_t(open)], "") : std::vector<MenuRow>();
    std::string group = sub_open && hot >= 0 && rows[size_t(hot)].submenu
                            ? items[size_t(rows[size_t(hot)].item)].group : "";
    if (group.empty()) sub_open = false;
    sub_rows = sub_open ? menu_rows(items, names[size_t(open)], group) : std::vector<MenuRow>();
  };
  auto open_menu = [&](int m) {
    open = m;
    // Cleared before refresh() because `hot` still counts rows of the previous menu; it is set
    // from the new rows afterwards.
    sub_open = false;
    sub_hot = -1;
    refresh();
    hot = rows.empty() ? -1 : next_row(items, rows, -1, 1);
  };
  if (open >= 0) open_menu(open);
  // Enter on a row: an item is chosen, a submenu opens.
  auto activate = [&](const std::vector<MenuRow>& list, int row, bool in_sub) {
    // `list` may be `rows` itself, which refresh() replaces, so it must not be read after that
    // call.
    if (row < 0 || size_t(row) >= list.size() || !row_usable(items, list[size_t(row)])) return;
    if (!in_sub && list[size_t(row)].submenu) {
      sub_open = true;
      refresh();
      sub_hot = next_row(items, sub_rows, -1, 1);
    } else {
      chosen = list[size_t(row)].item;
    }
  };
  sdl_modal_loop(nullptr, 0, false, [&](ModalStep step, int key) {
    if (step == MODAL_CANCEL) {
      // Without a key the whole bar closes. Escape goes back one level at a time: the submenu,
      // then the menu if the pointer opened the bar, then the bar.
      if (!key) leave = true;
      else if (sub_open) sub_open = false;
      else if (open >= 0 && how == MENU_BY_POINTER) open = -1;
      else leave = true;
      refresh();
    } else if (step == MODAL_ENTER) {
      if (sub_open) activate(sub_rows, sub_hot, true);
      else activate(rows, hot, false);
    } else if (step == MODAL_KEY) {
      int n = int(names.size());
      if (key == SDL_SCANCODE_DOWN || key == SDL_SCANCODE_UP) {
        int dir = key == SDL_SCANCODE_DOWN ? 1 : -1;
        if (open < 0) open_menu(0);
        else if (sub_open) sub_hot = next_row(items, sub_rows, sub_hot, dir);
        else hot = next_row(items, rows, hot, dir);
      } else if (key == SDL_SCANCODE_RIGHT) {
        // Right enters a submenu from its row; anywhere else, an open submenu included, it goes on
        // to the next menu, the last wrapping to the first.
        if (!sub_open && hot >= 0 && rows[size_t(hot)].submenu) activate(rows, hot, false);
        else open_menu(open < 0 ? 0 : (open + 1) % n);
      } else if (key == SDL_SCANCODE_LEFT) {
        if (sub_open) sub_open = false;
        else open_menu(open <= 0 ? n - 1 : open - 1);
      }
    } else if (step == MODAL_DRAW) {
      ImGuiIO& io = ImGui::GetIO();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(io.DisplaySize.x, 0));
      ImGui::Begin("##velmor_menubar", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                       ImGuiWindowFlags_NoNav);
      ImVec2 menu_pos;
      for (size_t m = 0; m < names.size(); m++) {
        if (m) ImGui::SameLine();
        ImVec2 size = ImGui::CalcTextSize(names[m].c_str());
        if (ImGui::Selectable(names[m].c_str(), open == int(m), 0, size)) {
          if (open == int(m) && how == MENU_BY_POINTER) {
            open = -1;
            refresh();
          } else {
            open_menu(int(m));
          }
        }
        // Once a menu is open, passing over another name switches to it. This comes before the
        // position is taken, so the new menu appears under its own name in the same frame.
        if (ImGui::IsItemHovered() && open >= 0 && open != int(m)) open_menu(int(m));
        if (open == int(m)) menu_pos = ImVec2(ImGui::GetItemRectMin().x - ImGui::GetStyle().WindowPadding.x,
                                              ImGui::GetWindowPos().y + ImGui::GetWindowSize().y);
      }
      float bar_bottom = ImGui::GetWindowPos().y + ImGui::GetWindowSize().y;
      bool over_bar = ImGui::IsWindowHovered();
      ImGui::End();
      if (open >= 0) {
        ImVec2 row_pos;
        // Keys move `hot` in a step of their own, so a difference after drawing means that the
        // pointer moved it. Hovering thus opens a submenu, while reaching its row by key waits for
        // Right or Enter.
        int before = hot;
        int clicked = draw_menu_window("##velmor_menu", menu_pos, items, rows, hot, row_pos);
        if (hot != before && !(hot >= 0 && rows[size_t(hot)].submenu)) sub_open = false;
        if (hot >= 0 && rows[size_t(hot)].submenu && hot != before && !sub_open) {
          sub_open = true;
          refresh();
          // Opened by hovering, the submenu starts without a highlight; activate() highlights its
          // first usable row.
          sub_hot = -1;
        }
        if (clicked >= 0) activate(rows, clicked, false);
        if (sub_open) {
          ImVec2 sub_pos;
          int sub_clicked = draw_menu_window("##velmor_submenu", row_pos, items, sub_rows, sub_hot, sub_pos);
          if (sub_clicked >= 0) activate(sub_rows, sub_clicked, true);
        }
        // A click beside the menus closes them.
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !over_bar &&
            !ImGui::IsWindowHovered(ImGuiHoveredFlags_AnyWindow)) {
          open = -1;
          refresh();
          if (how == MENU_BY_KEY) leave = true;
        }
      }
      // Opened by the pointer: the bar goes when the pointer leaves it with no menu open.
      if (how == MENU_BY_POINTER && open < 0 && io.MousePos.y > bar_bottom + 4) leave = true;
    }
    return chosen >= 0 || leave;
  });
  return chosen;
}
