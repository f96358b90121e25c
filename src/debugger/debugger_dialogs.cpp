#include "debugger/debugger_dialogs.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "debugger/breakpoints.h"
#include "debugger/labels.h"
#include "debugger/memsearch.h"
#include "debugger/monitor.h"
#include "debugger/watches.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

const char* const range_hints[2] = {"enter breakpoint address", "or range like 4000-7FFF"};

std::string run_text(const AddressRange& r) {
  char text[16];
  if (r.start == r.end) snprintf(text, sizeof text, "%04X", r.start);
  else snprintf(text, sizeof text, "%04X-%04X", r.start, r.end);
  return text;
}

std::string memory_text(const AddressRange& r, uint8_t bits) {
  const char* kind = (bits & BP_READ) && (bits & BP_WRITE) ? "RW" : bits & BP_READ ? "R" : "W";
  return run_text(r) + " " + kind;
}

// The run that holds `address`, for the selection after an Add.
int run_holding(const std::vector<AddressRange>& runs, uint32_t address) {
  for (size_t i = 0; i < runs.size(); i++)
    if (runs[i].start <= address && address <= runs[i].end) return int(i);
  return -1;
}

// Add when the button is pressed, or Enter in the group that has the focus.
bool add_pressed(HostForm& form, BreakpointsDialog& d, int group, bool enabled) {
  bool pressed = form.button("&Add", enabled);
  return enabled && (pressed || (d.focus == group && form.key_pressed(MK_ENTER)));
}

void condition_group(HostForm& form, BreakpointsDialog& d, Z80& z) {
  auto& conditions = processor_debug[processor_index(z)].conditions;
  form.begin_group("&Conditional breakpoints");
  form.label("please consult emulator's documentation");
  form.label("for list of valid operands and operators");
  bool focused = false;
  form.edit("condition", d.condition, 63, d.focus == 0, &focused);
  if (focused) d.focus = 0;
  Rows rows;
  for (unsigned i = 0; i < z.cbp_count; i++) rows.push_back({expression_text(conditions[i])});
  if (form.list("conditions", {}, {}, rows, d.selected[0], 4) && d.selected[0] >= 0) {
    d.condition = rows[size_t(d.selected[0])][0];
    remove_condition(z, unsigned(d.selected[0]));
    d.selected[0] = -1;
  }
  if (add_pressed(form, d, 0, !d.condition.empty() && z.cbp_count < MAX_CONDITIONS)) {
    if (add_condition(z, d.condition.c_str())) {
      d.condition.clear();
      d.selected[0] = z.cbp_count - 1;
    } else {
      form.alert("Error in expression\nPlease do RTFM");
    }
  }
  form.same_line();
  if (form.button("&Del", d.selected[0] >= 0) && d.selected[0] >= 0) {
    remove_condition(z, unsigned(d.selected[0]));
    d.selected[0] = -1;
  }
  form.end_group();
}

void execution_group(HostForm& form, BreakpointsDialog& d, uint8_t* marks) {
  form.begin_group("E&xecution breakpoints");
  form.label(range_hints[0]);
  form.label(range_hints[1]);
  bool focused = false;
  form.edit("execution", d.execution, 16, d.focus == 1, &focused);
  if (focused) d.focus = 1;
  std::vector<AddressRange> runs = mark_runs(marks, BP_EXEC);
  Rows rows;
  for (const AddressRange& r : runs) rows.push_back({run_text(r)});
  if (form.list("executions", {}, {}, rows, d.selected[1], 4) && d.selected[1] >= 0) {
    d.execution = rows[size_t(d.selected[1])][0];
    clear_marks(marks, runs[size_t(d.selected[1])], BP_EXEC);
    d.selected[1] = -1;
  }
  if (add_pressed(form, d, 1, !d.execution.empty())) {
    AddressRange range;
    if (parse_address_range(d.execution.c_str(), range)) {
      set_marks(marks, range, BP_EXEC);
      d.selected[1] = run_holding(mark_runs(marks, BP_EXEC), range.start);
    } else {
      form.alert("Invalid breakpoint address / range");
    }
  }
  form.same_line();
  if (form.button("&Del", d.selected[1] >= 0) && d.selected[1] >= 0 && size_t(d.selected[1]) < runs.size()) {
    clear_marks(marks, runs[size_t(d.selected[1])], BP_EXEC);
    d.selected[1] = -1;
  }
  form.end_group();
}

void memory_group(HostForm& form, BreakpointsDialog& d, uint8_t* marks) {
  form.begin_group("&Memory access");
  form.label(range_hints[0]);
  form.label(range_hints[1]);
  bool focused = false;
  form.edit("memory", d.memory, 16, d.focus == 2, &focused);
  if (focused) d.focus = 2;
  form.same_line();
  form.checkbox("&R", d.read);
  form.same_line();
  form.checkbox("&W", d.write);
  const uint8_t bits = BP_READ | BP_WRITE;
  std::vector<AddressRange> runs = mark_runs(marks, bits);
  Rows rows;
  for (const AddressRange& r : runs) rows.push_back({memory_text(r, marks[r.start] & bits)});
  if (form.list("accesses", {}, {}, rows, d.selected[2], 4) && d.selected[2] >= 0) {
    std::string text = rows[size_t(d.selected[2])][0];
    size_t space = text.find(' ');
    std::string kind = text.substr(space + 1);
    d.memory = text.substr(0, space);
    d.read = kind.find('R') != std::string::npos;
    d.write = kind.find('W') != std::string::npos;
    clear_marks(marks, runs[size_t(d.selected[2])], bits);
    d.selected[2] = -1;
  }
  if (add_pressed(form, d, 2, !d.memory.empty() && (d.read || d.write))) {
    AddressRange range;
    if (parse_address_range(d.memory.c_str(), range)) {
      set_marks(marks, range, uint8_t((d.read ? BP_READ : 0) | (d.write ? BP_WRITE : 0)));
      d.read = d.write = false;
      d.selected[2] = run_holding(mark_runs(marks, bits), range.start);
    } else {
      form.alert("Invalid watch address / range");
    }
  }
  form.same_line();
  if (form.button("&Del", d.selected[2] >= 0) && d.selected[2] >= 0 && size_t(d.selected[2]) < runs.size()) {
    clear_marks(marks, runs[size_t(d.selected[2])], bits);
    d.selected[2] = -1;
  }
  form.end_group();
}

}  // namespace

bool breakpoints_frame(HostForm& form, BreakpointsDialog& d) {
  Z80& z = monitor_processor();
  condition_group(form, d, z);
  execution_group(form, d, z.access_marks);
  memory_group(form, d, z.access_marks);
  compute_debug_checks(z);
  form.label("Note: double-click to any list box to edit selected breakpoint");
  bool ok = form.button("OK");
  form.same_line();
  bool cancel = form.button("Cancel");
  return !(ok || cancel || form.close_requested());
}

void breakpoints_dialog() {
  BreakpointsDialog dialog;
  host.dialogs->run_form("Breakpoints Manager", [&](HostForm& form) { return breakpoints_frame(form, dialog); });
}

bool watches_frame(HostForm& form, WatchesDialog& d) {
  if (!d.opened) {
    for (unsigned i = 0; i < WATCH_COUNT; i++) d.texts[i] = expression_text(watches.tokens[i]);
    d.opened = true;
  }
  for (unsigned i = 0; i < WATCH_COUNT; i++) {
    char name[16], id[8];
    snprintf(name, sizeof name, "Watch &%u", i + 1);
    snprintf(id, sizeof id, "w%u", i);
    form.checkbox(name, watches.enabled[i]);
    form.same_line();
    if (d.focus == int(i)) form.focus_next();
    form.edit(id, d.texts[i], 63);
  }
  bool ram = watches.trace_ram, rom = watches.trace_rom;
  form.checkbox("&Trace RAM banks", ram);
  form.checkbox("Trace R&OM banks", rom);
  set_bank_trace(ram, rom);
  d.focus = -1;
  bool closing = form.button("OK") || form.close_requested();
  if (!closing) return true;
  for (unsigned i = 0; i < WATCH_COUNT; i++) {
    if (!watches.enabled[i]) continue;
    if (compile_expression(d.texts[i].c_str(), watches.tokens[i], WATCH_TOKENS, cpu)) continue;
    char text[64];
    snprintf(text, sizeof text, "Watch %u: error in expression\nPlease do RTFM", i + 1);
    form.alert(text);
    watches.enabled[i] = false;
    d.focus = int(i);
    return true;
  }
  return false;
}

void watches_dialog() {
  WatchesDialog dialog;
  host.dialogs->run_form("On-screen watches", [&](HostForm& form) { return watches_frame(form, dialog); });
}

bool label_jump_frame(HostForm& form, LabelJumpDialog& d) {
  constexpr size_t FILTER_MAX = 63;
  bool changed = false;
  if (form.key_pressed(MK_BACK)) {
    if (d.filter.empty()) form.beep(300, 100);
    else d.filter.pop_back(), changed = true;
  }
  for (char c : form.typed()) {
    if (!isalnum(uint8_t(c)) && c != '_') continue;
    if (d.filter.size() == FILTER_MAX) {
      form.beep(300, 100);
      continue;
    }
    d.filter += char(toupper(uint8_t(c)));
    if (mapped_label_lines(d.filter).empty()) {
      d.filter.pop_back();
      form.beep(300, 100);
    } else {
      changed = true;
    }
  }
  std::vector<std::string> lines = mapped_label_lines(d.filter);
  if (changed) d.selected = 0;
  form.label("filter: " + d.filter);
  Rows rows;
  for (const std::string& line : lines) rows.push_back({line});
  if (changed) form.focus_next();
  bool activated = form.list("labels", {}, {}, rows, d.selected, 16);
  if ((activated || form.key_pressed(MK_ENTER)) && d.selected >= 0 && size_t(d.selected) < lines.size()) {
    code_set(uint32_t(strtoul(lines[size_t(d.selected)].c_str(), nullptr, 16)));
    monitor.pane = PANE_CODE;
    d.jumped = true;
    return false;
  }
  return !form.close_requested();
}

void label_jump_dialog() {
  LabelJumpDialog dialog;
  host.dialogs->run_form("Jump to Label", [&](HostForm& form) { return label_jump_frame(form, dialog); });
}

bool memory_search_frame(HostForm& form, MemorySearchDialog& d) {
  MemorySearch& s = memory_search;
  static const char* const modes[4] = {"Start &new search", "Find exact &value:", "&Increased since last search",
                                       "&Decreased since last search"};
  for (int m = 0; m < 4; m++) {
    if (form.radio(modes[m], s.mode == m, search_mode_enabled(s, m))) s.mode = m;
    if (m == SEARCH_VALUE) {
      form.same_line();
      form.edit("value", d.value, 5, s.mode == SEARCH_VALUE);
      form.same_line();
      form.checkbox("&Hex", s.hex, s.mode == SEARCH_VALUE);
    }
  }
  if (!search_mode_enabled(s, s.mode)) s.mode = SEARCH_NEW;
  if (form.radio("&Byte", !s.word, search_size_enabled(s))) s.word = false;
  form.same_line();
  if (form.radio("&Word", s.word, search_size_enabled(s))) s.word = true;
  if (form.button("&Search!")) {
    std::string error;
    if (!run_memory_search(s, d.value, error)) form.alert(error);
  }
  std::vector<SearchResult> results = search_results(s);
  if (results.empty()) {
    form.label(search_message(s));
  } else {
    Rows rows;
    for (const SearchResult& r : results) rows.push_back({r.address, r.page, r.offset, r.value});
    int selected = -1;
    form.list("results", {"Address", "Page", "Offset", "Value"}, {50, 40, 50, 50}, rows, selected, 12);
  }
  return !form.close_requested();
}

void memory_search_dialog() {
  MemorySearchDialog dialog;
  host.dialogs->run_form("Memory Search", [&](HostForm& form) { return memory_search_frame(form, dialog); });
}
