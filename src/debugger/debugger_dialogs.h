// The debugger's dialogs in the emulator window: the Breakpoints Manager, the on-screen
// watches, "Jump to Label" and the memory search. Each is a sheet over its state (the record
// must outlive the sheet) and the call that shows it.
#pragma once
#include <string>

#include "host/host.h"

struct BreakpointsDialog {
  std::string condition, execution, memory;  // the three edits
  bool read = false, write = false;          // "&R", "&W"
  int selected[3] = {-1, -1, -1};            // the lists' selections
};
FormSheet breakpoints_sheet(BreakpointsDialog& dialog);
void breakpoints_dialog();

struct WatchesDialog {
  std::string texts[4];
  int focus = -1;  // the watch whose edit takes the focus (one that failed)
};
FormSheet watches_sheet(WatchesDialog& dialog);
void watches_dialog();

struct LabelJumpDialog {
  std::string filter;
  int selected = 0;
  bool refocus = false;  // the filter changed: the list takes the focus
  bool jumped = false;
};
FormSheet label_jump_sheet(LabelJumpDialog& dialog);
void label_jump_dialog();

struct MemorySearchDialog {
  std::string value;
  int selected = -1;  // the results' selection
};
FormSheet memory_search_sheet(MemorySearchDialog& dialog);
void memory_search_dialog();
