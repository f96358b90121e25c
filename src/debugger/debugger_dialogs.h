// The debugger's dialogs in the emulator window: the Breakpoints Manager, the on-screen
// watches, "Jump to Label" and the memory search. Each is a frame function over the host's
// form (called once a frame, false to close) and its state, and the call that shows it.
#pragma once
#include <string>

#include "host/host.h"

struct BreakpointsDialog {
  std::string condition, execution, memory;  // the three edits
  bool read = false, write = false;          // "&R", "&W"
  int selected[3] = {-1, -1, -1};            // the lists' selections
  int focus = 0;                             // the group whose edit is writable
};
bool breakpoints_frame(HostForm& form, BreakpointsDialog& dialog);
void breakpoints_dialog();

struct WatchesDialog {
  std::string texts[4];
  bool opened = false;
  int focus = -1;  // the watch whose edit takes the focus (one that failed)
};
bool watches_frame(HostForm& form, WatchesDialog& dialog);
void watches_dialog();

struct LabelJumpDialog {
  std::string filter;
  int selected = 0;
  bool jumped = false;
};
bool label_jump_frame(HostForm& form, LabelJumpDialog& dialog);
void label_jump_dialog();

struct MemorySearchDialog {
  std::string value;
};
bool memory_search_frame(HostForm& form, MemorySearchDialog& dialog);
void memory_search_dialog();
