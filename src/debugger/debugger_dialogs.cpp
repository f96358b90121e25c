/*
 * Builds the debugger's dialogs as form sheets whose callbacks work directly on the debugger's
 * state. A sheet's `controls` function makes the whole control list from the current marks,
 * conditions, watches or search results, so lists and enabled states follow earlier changes. Edit
 * texts and selections live in a dialog record that the callbacks hold by reference, while rows
 * and runs are copied into the callbacks that index them. The breakpoint groups share one pattern:
 * an edit with Add, a list whose activated row returns to the edit, and Del.
 */
#include "debugger/debugger_dialogs.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "debugger/breakpoints.h"
#include "debugger/labels.h"
#include "debugger/memsearch.h"
#include "debugger/monitor.h"
#include "debugger/watches.h"

namespace {

// Shows the sheet `make` builds over a dialog state of its own.
template <typename Dialog>
void show_sheet(FormSheet (*make)(Dialog&)) {
  // The sheet's callbacks refer to this local record, so they may be used only until form_sheet
  // returns.
  Dialog dialog;
  FormSheet sheet = make(dialog);
  host.dialogs->form_sheet(sheet);
}

// A sheet whose buttons (the last one also Escape's) only close it; a sheet that checks
// before it closes sets its own `pressed`.
FormSheet closing_sheet(const char* title, std::vector<std::string> buttons) {
  FormSheet sheet;
  sheet.title = title;
  // Taken before the move below, which may leave `buttons` empty and the index at -1.
  sheet.escape_button = int(buttons.size()) - 1;
  sheet.buttons = std::move(buttons);
  sheet.pressed = [](int) { return true; };
  return sheet;
}

const char* const range_hints[2] = {"enter breakpoint address", "or range like 4000-7FFF"};

std::string run_text(const AddressRange& r) {
  char text[16];
  if (r.start == r.end) snprintf(text, sizeof text, "%04X", r.start);
  else snprintf(text, sizeof text, "%04X-%04X", r.start, r.end);
  return text;
}

// Expects at least one of the two bits: without BP_READ the answer is "W".
std::string memory_text(const AddressRange& r, uint8_t bits) {
  const char* kind = (bits & BP_READ) && (bits & BP_WRITE) ? "RW" : bits & BP_READ ? "R" : "W";
  return run_text(r) + " " + kind;
}

// The run that holds `address`, for the selection after an Add.
int run_holding(const std::vector<AddressRange>& runs, uint32_t address) {
  // A new range can merge with a neighbour: adding 5000-5FFF beside 4000-4FFF leaves one run,
  // 4000-5FFF, and looking up 5000 still finds it. -1 means that no run holds the address, which
  // the lists take as no selection.
  for (size_t i = 0; i < runs.size(); i++)
    if (runs[i].start <= address && address <= runs[i].end) return int(i);
  return -1;
}

void alert(const char* title, const std::string& text) {
  host.dialogs->message_box(title, text.c_str(), MSG_OK_ONLY, MSG_ICON_ERROR, MSG_OK);
}

// A one-line edit over `text` of up to `max` characters; Enter in it runs `entered`.
UiControl edit(const char* id, std::string& text, size_t max, std::function<void()> entered = nullptr) {
  UiControl c = ui_field(id, text, max);
  if (entered) c.activated = [entered = std::move(entered)](int, const std::string&) { entered(); };
  return c;
}

// A check box whose change runs `set`.
UiControl check_with(const char* text, bool value, std::function<void(bool)> set, bool enabled = true) {
  UiControl c;
  c.kind = UI_CHECK;
  c.label = text;
  c.value = value;
  c.enabled = enabled;
  c.changed = [set = std::move(set)](int v, const std::string&) { set(v != 0); };
  return c;
}

// The control writes through the reference when it changes, so `value` must outlive it.
UiControl check(const char* text, bool& value, bool enabled = true) {
  return check_with(text, value, [&value](bool v) { value = v; }, enabled);
}

// One radio button, on when `selected`.
UiControl radio(const char* text, bool selected, bool enabled, std::function<void()> chosen) {
  UiControl c;
  c.kind = UI_RADIO;
  c.options = {text};
  c.option_enabled = {enabled};
  // Each button is a control with a single option, so 0 means on and -1 off. Buttons do not switch
  // each other off; that comes from building them again with a new `selected`.
  c.value = selected ? 0 : -1;
  c.changed = [chosen = std::move(chosen)](int, const std::string&) { chosen(); };
  return c;
}

const char* const breakpoints_title = "Breakpoints Manager";

// Lists the processor's conditions and edits them in place. An edited condition is removed and
// compiled again, so it moves to the end of the list.
void condition_group(std::vector<UiControl>& out, BreakpointsDialog& d, Z80& z) {
  auto& conditions = processor_debug[processor_index(z)].conditions;
  out.push_back(ui_group("&Conditional breakpoints"));
  out.push_back(ui_label("please consult emulator's documentation"));
  out.push_back(ui_label("for list of valid operands and operators"));
  // Decided when the controls are built and captured by `add`. The closure tests it again because
  // Enter in the edit runs it too, not only the button that can be disabled.
  bool can_add = !d.condition.empty() && z.cbp_count < MAX_CONDITIONS;
  auto add = [&d, &z, can_add] {
    if (!can_add) return;
    if (add_condition(z, d.condition.c_str())) {
      d.condition.clear();
      // add_condition appends, so the new condition is the last row.
      d.selected[0] = z.cbp_count - 1;
    } else {
      alert(breakpoints_title, "Error in expression\nPlease do RTFM");
    }
  };
  out.push_back(edit("##condition", d.condition, 63, add));
  std::vector<std::string> rows;
  for (unsigned i = 0; i < z.cbp_count; i++) rows.push_back(expression_text(conditions[i]));
  // Activating a row moves its text to the edit and deletes the condition, which stays gone unless
  // it is added again. `rows` is copied into the callback because the local vector ends with this
  // function.
  out.push_back(ui_list("##conditions", rows, d.selected[0], 4, [&d, &z, rows](int row) {
    d.condition = rows[size_t(row)];
    remove_condition(z, unsigned(row));
    d.selected[0] = -1;
  }));
  out.push_back(ui_button("&Add", add, can_add));
  out.push_back(ui_same_line(ui_button("&Del", [&d, &z] {
    remove_condition(z, unsigned(d.selected[0]));
    d.selected[0] = -1;
  }, d.selected[0] >= 0)));
}

// A group's Add button, and its Del button clearing the selected run's marks.
void add_and_delete_buttons(std::vector<UiControl>& out, std::function<void()> add, bool can_add,
                            uint8_t* marks, const std::vector<AddressRange>& runs, uint8_t bits,
                            int& selected) {
  out.push_back(ui_button("&Add", std::move(add), can_add));
  // Clears the whole run as listed, even if it was put together from several additions. The
  // callback keeps its own copy of `runs`, so the index still fits the rows that were shown.
  out.push_back(ui_same_line(ui_button("&Del", [&selected, marks, runs, bits] {
    // A selection of -1 becomes a huge size_t and fails this test, so nothing is cleared.
    if (size_t(selected) < runs.size()) clear_marks(marks, runs[size_t(selected)], bits);
    selected = -1;
  }, selected >= 0)));
}

// Shows the execution marks as merged runs, not as the ranges that were typed: adding 8000 and
// then 8001 gives the single row 8000-8001.
void execution_group(std::vector<UiControl>& out, BreakpointsDialog& d, uint8_t* marks) {
  out.push_back(ui_group("E&xecution breakpoints"));
  out.push_back(ui_label(range_hints[0]));
  out.push_back(ui_label(range_hints[1]));
  bool can_add = !d.execution.empty();
  auto add = [&d, marks, can_add] {
    if (!can_add) return;
    AddressRange range;
    if (parse_address_range(d.execution.c_str(), range)) {
      set_marks(marks, range, BP_EXEC);
      // The runs are computed afresh because set_marks may have joined or extended them.
      d.selected[1] = run_holding(mark_runs(marks, BP_EXEC), range.start);
    } else {
      alert(breakpoints_title, "Invalid breakpoint address / range");
    }
  };
  out.push_back(edit("##execution", d.execution, 16, add));
  std::vector<AddressRange> runs = mark_runs(marks, BP_EXEC);
  std::vector<std::string> rows;
  for (const AddressRange& r : runs) rows.push_back(run_text(r));
  // `rows` and `runs` come from the same scan, so one index serves both: the text goes to the edit
  // and that run loses its marks.
  out.push_back(ui_list("##executions", rows, d.selected[1], 4, [&d, marks, runs, rows](int row) {
    d.execution = rows[size_t(row)];
    clear_marks(marks, runs[size_t(row)], BP_EXEC);
    d.selected[1] = -1;
  }));
  add_and_delete_buttons(out, add, can_add, marks, runs, BP_EXEC, d.selected[1]);
}

// Read and write marks share one list, split where the kind changes. Adding W on 4800-48FF inside
// an R run 4000-4FFF gives three rows: 4000-47FF R, 4800-48FF RW and 4900-4FFF R.
void memory_group(std::vector<UiControl>& out, BreakpointsDialog& d, uint8_t* marks) {
  const uint8_t bits = BP_READ | BP_WRITE;
  out.push_back(ui_group("&Memory access"));
  out.push_back(ui_label(range_hints[0]));
  out.push_back(ui_label(range_hints[1]));
  // At least one box must be ticked, since a range with neither kind would set no bits.
  bool can_add = !d.memory.empty() && (d.read || d.write);
  auto add = [&d, marks, can_add] {
    if (!can_add) return;
    AddressRange range;
    if (parse_address_range(d.memory.c_str(), range)) {
      set_marks(marks, range, uint8_t((d.read ? BP_READ : 0) | (d.write ? BP_WRITE : 0)));
      // Clearing both boxes after an Add also disables the next Add until a kind is ticked again.
      d.read = d.write = false;
      d.selected[2] = run_holding(mark_runs(marks, bits), range.start);
    } else {
      alert(breakpoints_title, "Invalid watch address / range");
    }
  };
  out.push_back(edit("##memory", d.memory, 16, add));
  out.push_back(ui_same_line(check("&R", d.read)));
  out.push_back(ui_same_line(check("&W", d.write)));
  std::vector<AddressRange> runs = mark_runs(marks, bits);
  std::vector<std::string> rows;
  // All addresses of a run carry the same masked value, so the first one speaks for the whole run.
  for (const AddressRange& r : runs) rows.push_back(memory_text(r, marks[r.start] & bits));
  out.push_back(ui_list("##accesses", rows, d.selected[2], 4, [&d, marks, runs, rows](int row) {
    // Takes the row apart again as memory_text built it: "4000-7FFF RW" splits at its only space
    // into the range and the kind, and the letters found set the two boxes.
    const std::string& text = rows[size_t(row)];
    size_t space = text.find(' ');
    std::string kind = text.substr(space + 1);
    d.memory = text.substr(0, space);
    d.read = kind.find('R') != std::string::npos;
    d.write = kind.find('W') != std::string::npos;
    clear_marks(marks, runs[size_t(row)], bits);
    d.selected[2] = -1;
  }));
  add_and_delete_buttons(out, add, can_add, marks, runs, bits, d.selected[2]);
}

}  // namespace

FormSheet breakpoints_sheet(BreakpointsDialog& d) {
  FormSheet sheet = closing_sheet(breakpoints_title, {"OK", "Cancel"});
  // Each change takes effect at once: OK and Cancel only close.
  sheet.controls = [&d](int) {
    // Asked for at each build, so the groups work on whichever processor the monitor has at that
    // moment.
    Z80& z = monitor_processor();
    // The groups' callbacks change marks and conditions without recomputing the checks; building
    // the controls brings them up to date.
    compute_debug_checks(z);
    std::vector<UiControl> out;
    condition_group(out, d, z);
    execution_group(out, d, z.access_marks);
    memory_group(out, d, z.access_marks);
    out.push_back(ui_group(""));
    out.push_back(ui_label("Note: double-click to any list box to edit selected breakpoint"));
    return out;
  };
  return sheet;
}

void breakpoints_dialog() { show_sheet(breakpoints_sheet); }

FormSheet watches_sheet(WatchesDialog& d) {
  // The edits start from the compiled expressions turned back into text. From here on typing
  // changes only d.texts, until closing compiles them.
  for (unsigned i = 0; i < WATCH_COUNT; i++) d.texts[i] = expression_text(watches.tokens[i]);
  FormSheet sheet = closing_sheet("On-screen watches", {"OK"});
  sheet.controls = [&d](int) {
    std::vector<UiControl> out;
    for (unsigned i = 0; i < WATCH_COUNT; i++) {
      char name[16], id[8];
      snprintf(name, sizeof name, "Watch &%u", i + 1);
      snprintf(id, sizeof id, "##w%u", i);
      // Bound to the live flag, so ticking a watch takes effect before the dialog closes.
      out.push_back(check(name, watches.enabled[i]));
      UiControl field = ui_same_line(edit(id, d.texts[i], 63));
      field.focus = d.focus == int(i);
      out.push_back(field);
    }
    // The focus request serves one build; left in place, it would pull the focus back at each
    // later one.
    d.focus = -1;
    // set_bank_trace takes both flags, so each box passes its own new state together with the
    // other's current one.
    out.push_back(check_with("&Trace RAM banks", watches.trace_ram, [](bool on) { set_bank_trace(on, watches.trace_rom); }));
    out.push_back(check_with("Trace R&OM banks", watches.trace_rom, [](bool on) { set_bank_trace(watches.trace_ram, on); }));
    return out;
  };
  // Closing compiles the enabled watches; one that fails is switched off, named, and keeps
  // the dialog open with its edit focused.
  sheet.pressed = [&d](int) {
    for (unsigned i = 0; i < WATCH_COUNT; i++) {
      // The text of a watch that is switched off is not compiled, so its tokens keep the earlier
      // expression.
      if (!watches.enabled[i]) continue;
      // Compiled straight into the live tokens, so the watches before a failing one already have
      // their new expressions. Watches are compiled for the main processor, whichever one the
      // monitor shows.
      if (compile_expression(d.texts[i].c_str(), watches.tokens[i], WATCH_TOKENS, cpu)) continue;
      char text[64];
      snprintf(text, sizeof text, "Watch %u: error in expression\nPlease do RTFM", i + 1);
      alert("On-screen watches", text);
      watches.enabled[i] = false;
      d.focus = int(i);
      return false;
    }
    return true;
  };
  return sheet;
}

void watches_dialog() { show_sheet(watches_sheet); }

FormSheet label_jump_sheet(LabelJumpDialog& d) {
  FormSheet sheet = closing_sheet("Jump to Label", {"Close"});
  // The row chosen: the code pane at its address, and the dialog closes.
  auto jump = [&d](int row) {
    // The lines are fetched again with the same filter that filled the list, so the row number
    // means the same label. The bounds test covers an empty list and a missing selection.
    std::vector<std::string> lines = mapped_label_lines(d.filter);
    if (row < 0 || size_t(row) >= lines.size()) return;
    // Each line begins with the address in hexadecimal, and strtoul stops at the first character
    // that is no such digit.
    code_set(uint32_t(strtoul(lines[size_t(row)].c_str(), nullptr, 16)));
    monitor.pane = PANE_CODE;
    d.jumped = true;
  };
  sheet.controls = [&d, jump](int) {
    std::vector<UiControl> out;
    out.push_back(ui_label("filter: " + d.filter));
    UiControl labels = ui_list("##labels", mapped_label_lines(d.filter), d.selected, 16, jump);
    labels.focus = d.refocus;
    d.refocus = false;
    out.push_back(labels);
    return out;
  };
  // Choosing a row only sets `jumped`; the sheet learns through this function that it is finished.
  sheet.done = [&d] { return d.jumped; };
  // Typing narrows the list to the names that hold the filter: a character no name would
  // match, Backspace on an empty filter and a full filter beep.
  sheet.typed = [&d, jump](const std::vector<unsigned>& keys, const std::string& typed) {
    constexpr size_t FILTER_MAX = 63;
    bool changed = false;
    // Keys come before characters, so Enter uses the filter as it stood before the text typed in
    // the same call.
    for (unsigned key : keys) {
      if (key == MK_ENTER) jump(d.selected);
      if (key != MK_BACK) continue;
      if (d.filter.empty()) host.audio->tone(300, 100);
      else d.filter.pop_back(), changed = true;
    }
    for (char c : typed) {
      // Characters other than letters, digits and the underscore are dropped without a beep.
      if (!isalnum(uint8_t(c)) && c != '_') continue;
      if (d.filter.size() == FILTER_MAX) {
        host.audio->tone(300, 100);
        continue;
      }
      // The character is added on trial: with filter "ST", typing "a" makes "STA", and if no label
      // is listed for that, the filter goes back to "ST".
      d.filter += char(toupper(uint8_t(c)));
      if (mapped_label_lines(d.filter).empty()) {
        d.filter.pop_back();
        host.audio->tone(300, 100);
      } else {
        changed = true;
      }
    }
    // The old row number belonged to the longer or shorter list, so the selection returns to the
    // first row.
    if (changed) d.selected = 0, d.refocus = true;
  };
  return sheet;
}

void label_jump_dialog() { show_sheet(label_jump_sheet); }

// Mode, size and number base live in the global memory_search, so they outlast the dialog; only
// the value text and the selected row belong to the record.
FormSheet memory_search_sheet(MemorySearchDialog& d) {
  FormSheet sheet = closing_sheet("Memory Search", {"Close"});
  sheet.controls = [&d](int) {
    MemorySearch& s = memory_search;
    static const char* const modes[4] = {"Start &new search", "Find exact &value:", "&Increased since last search",
                                         "&Decreased since last search"};
    // The chosen mode may no longer be available; it falls back before the radio buttons are built
    // so that an enabled one is on.
    if (!search_mode_enabled(s, s.mode)) s.mode = SEARCH_NEW;
    std::vector<UiControl> out;
    for (int m = 0; m < 4; m++) {
      // The loop index is the mode's number, so the order of `modes` must match the SEARCH_
      // values. `m` is captured by value, as the loop variable is gone when the button is pressed.
      out.push_back(radio(modes[m], s.mode == m, search_mode_enabled(s, m), [m] { memory_search.mode = m; }));
      if (m == SEARCH_VALUE) {
        out.push_back(ui_same_line(ui_disabled_unless(s.mode == SEARCH_VALUE, edit("##value", d.value, 5))));
        out.push_back(ui_same_line(check("&Hex", s.hex, s.mode == SEARCH_VALUE)));
      }
    }
    out.push_back(radio("&Byte", !s.word, search_size_enabled(s), [] { memory_search.word = false; }));
    out.push_back(ui_same_line(radio("&Word", s.word, search_size_enabled(s), [] { memory_search.word = true; })));
    out.push_back(ui_button("&Search!", [&d] {
      std::string error;
      // Only a failure is reported here; the results of a successful search are picked up when the
      // controls are built next.
      if (!run_memory_search(memory_search, d.value, error)) alert("Memory Search", error);
    }));
    std::vector<SearchResult> results = search_results(s);
    if (results.empty()) {
      out.push_back(ui_label(search_message(s)));
    } else {
      std::vector<std::string> rows;
      // Tabs separate the cells, in the order of the four column titles below.
      for (const SearchResult& r : results) rows.push_back(r.address + '\t' + r.page + '\t' + r.offset + '\t' + r.value);
      UiControl table = ui_list("##results", rows, d.selected, 12);
      table.columns = {"Address", "Page", "Offset", "Value"};
      out.push_back(table);
    }
    return out;
  };
  return sheet;
}

void memory_search_dialog() { show_sheet(memory_search_sheet); }
