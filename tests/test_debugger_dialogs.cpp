// The debugger's dialogs, frame by frame over a scripted form: what they list, what the
// buttons do, the messages of refused entries.
#include <gtest/gtest.h>

#include "debugger/breakpoints.h"
#include "debugger/debugger_dialogs.h"
#include "debugger/labels.h"
#include "debugger/memsearch.h"
#include "debugger/monitor.h"
#include "debugger/watches.h"
#include "machine_fixture.h"
#include "scripted_form.h"

namespace {

// Plays the debugger's dialogs without a window. A sheet function ties a frame to its dialog
// state, and form.run draws that frame once with the queued typing, ticks and presses, records
// lists, enabled controls, labels and alerts, and returns false once the dialog closes. Text gets
// a pass of its own before its button is pressed, because buttons are enabled by what the edit
// already holds. A further pass is run before a changed list is compared. The dialogs act on
// global debugger state, which the fixture or the test itself resets.
class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    setup_machine();
    monitor = MonitorState{};
    while (cpu.cbp_count) remove_condition(cpu, 0);
  }
  void TearDown() override {
    while (cpu.cbp_count) remove_condition(cpu, 0);
    labels = LabelTable{};
    memory_search = MemorySearch{};
  }
  ScriptedForm form;
};

TEST_F(Dialogs, BreakpointsManagerConditions) {
  BreakpointsDialog d;
  FormSheet frame = breakpoints_sheet(d);
  form.run(frame);
  EXPECT_FALSE(form.enabled["Conditional breakpoints/Add"]);  // the edit is empty
  EXPECT_FALSE(form.enabled["Conditional breakpoints/Del"]);
  // FF reads as register F twice, not as a number, so it fails to compile.
  form.type["Conditional breakpoints/condition"] = "FF";
  form.run(frame);
  form.press.insert("Conditional breakpoints/Add");
  form.run(frame);
  EXPECT_EQ(form.alerts, (std::vector<std::string>{"Error in expression\nPlease do RTFM"}));
  EXPECT_EQ(cpu.cbp_count, 0);
  form.type["Conditional breakpoints/condition"] = "a=1&&pc>8000";
  form.run(frame);
  form.activate["Conditional breakpoints/condition"] = 0;  // Enter in the edit: its group's Add
  form.run(frame);
  form.run(frame);
  EXPECT_EQ(form.lists["Conditional breakpoints/conditions"],
            (std::vector<std::vector<std::string>>{{"((A=1)&&(PC>8000))"}}));
  EXPECT_TRUE(d.condition.empty());
  // Nothing here calls compute_debug_checks, so the dialog itself has to switch checking on;
  // without that the new condition would not be tested while running.
  EXPECT_EQ(cpu.debug_checks, 1);
  // A double click takes the entry back into the edit.
  form.activate["Conditional breakpoints/conditions"] = 0;
  form.run(frame);
  EXPECT_EQ(d.condition, "((A=1)&&(PC>8000))");
  // Taking an entry back for editing removes it, so it is inactive until it is added again.
  EXPECT_EQ(cpu.cbp_count, 0);
  // Equal conditions are not merged, so these fill all sixteen slots. The edit still holds the
  // text taken back above, which means Add is disabled by the count and not by an empty edit.
  for (int i = 0; i < 16; i++) add_condition(cpu, "B=1");
  form.run(frame);
  EXPECT_FALSE(form.enabled["Conditional breakpoints/Add"]);  // sixteen exist
  form.closing = true;
  EXPECT_FALSE(form.run(frame));
}

TEST_F(Dialogs, BreakpointsManagerRanges) {
  BreakpointsDialog d;
  FormSheet frame = breakpoints_sheet(d);
  // Each group's edit takes text; the others keep theirs.
  form.type["Execution breakpoints/execution"] = "4000-3FFF";
  form.run(frame);
  EXPECT_EQ(d.execution, "4000-3FFF");
  EXPECT_TRUE(d.condition.empty());
  // A range that ends below its start is accepted while typing and refused only on Add.
  form.press.insert("Execution breakpoints/Add");
  form.run(frame);
  ASSERT_EQ(form.alerts.size(), 1u);
  EXPECT_EQ(form.alerts.back(), "Invalid breakpoint address / range");
  form.type["Execution breakpoints/execution"] = "4000-7FFF";
  form.run(frame);
  form.press.insert("Execution breakpoints/Add");
  form.run(frame);
  form.type["Execution breakpoints/execution"] = "FFFF";
  form.run(frame);
  form.press.insert("Execution breakpoints/Add");
  form.run(frame);
  form.run(frame);
  EXPECT_EQ(form.lists["Execution breakpoints/executions"],
            (std::vector<std::vector<std::string>>{{"4000-7FFF"}, {"FFFF"}}));
  EXPECT_EQ(d.selected[1], 1);  // the entry just added
  // Del acts on the selected entry. An Add selects what it added, so FFFF goes without being
  // picked first.
  form.press.insert("Execution breakpoints/Del");
  form.run(frame);
  EXPECT_FALSE(cpu.access_marks[0xFFFF] & BP_EXEC);

  form.type["Memory access/memory"] = "8000";
  form.run(frame);
  EXPECT_FALSE(form.enabled["Memory access/Add"]);  // neither R nor W
  form.tick["Memory access/R"] = true;
  form.run(frame);
  form.press.insert("Memory access/Add");
  form.run(frame);
  EXPECT_FALSE(d.read);  // the boxes are cleared after an Add
  form.type["Memory access/memory"] = "8001-8002";
  form.tick["Memory access/W"] = true;
  form.run(frame);
  form.press.insert("Memory access/Add");
  form.run(frame);
  form.type["Memory access/memory"] = "8002";
  form.tick["Memory access/R"] = true;
  form.run(frame);
  form.press.insert("Memory access/Add");
  form.run(frame);
  form.run(frame);
  // Adding R at 8002 joins the W already there instead of replacing it. The former run 8001-8002
  // then splits, since its two addresses now differ in kind.
  EXPECT_EQ(form.lists["Memory access/accesses"],
            (std::vector<std::vector<std::string>>{{"8000 R"}, {"8001 W"}, {"8002 RW"}}));
  form.activate["Memory access/accesses"] = 2;
  form.run(frame);
  EXPECT_EQ(d.memory, "8002");
  EXPECT_TRUE(d.read && d.write);
  EXPECT_FALSE(cpu.access_marks[0x8002] & (BP_READ | BP_WRITE));
  // The double click left both R and W ticked, so Add is enabled and the refusal comes from the
  // five-digit address.
  form.type["Memory access/memory"] = "12345";
  form.run(frame);
  form.press.insert("Memory access/Add");
  form.run(frame);
  ASSERT_EQ(form.alerts.size(), 2u);
  EXPECT_EQ(form.alerts.back(), "Invalid watch address / range");
  EXPECT_NE(std::find(form.labels.begin(), form.labels.end(),
                      "Note: double-click to any list box to edit selected breakpoint"),
            form.labels.end());
}

TEST_F(Dialogs, WatchesRefuseBadExpressionsOnClosing) {
  WatchesDialog d;
  FormSheet frame = watches_sheet(d);
  form.run(frame);
  form.tick["Watch 1"] = true;
  form.tick["Watch 2"] = true;
  form.type["w0"] = "hl";
  form.type["w1"] = "FF";
  form.run(frame);
  form.closing = true;
  EXPECT_TRUE(form.run(frame));  // stays open
  EXPECT_EQ(form.alerts, (std::vector<std::string>{"Watch 2: error in expression\nPlease do RTFM"}));
  // A refused watch is switched off while the good one stays on, which is why the OK below can
  // close the dialog with the bad text still in place.
  EXPECT_FALSE(watches.enabled[1]);
  EXPECT_TRUE(watches.enabled[0]);
  form.tick["Trace RAM banks"] = true;
  form.press.insert("OK");
  EXPECT_FALSE(form.run(frame));
  EXPECT_TRUE(watches.trace_ram);
  cpu.hl = 0xBEEF;
  // The lines are evaluated when asked for, so the value set just above appears. The disabled
  // second watch gives no line.
  EXPECT_EQ(watch_lines(), (std::vector<std::string>{"    BEEF"}));
  // TearDown does not reset the watches or the bank trace, so this test does it itself.
  watches = Watches{};
  set_bank_trace(false, false);
}

TEST_F(Dialogs, JumpToLabelFiltersAndJumps) {
  // A label address is a RAM page times 16384 plus an offset. Page 5 is seen at 4000 and page 2 at
  // 8000, so 5 * 16384 + 0x10 lists as 4010.
  add_label(5 * 16384 + 0x10, "SCREEN_TOP", 10);
  add_label(2 * 16384 + 0x20, "START", 5);
  add_label(2 * 16384 + 0x30, "SCROLL", 6);
  add_label(7 * 16384, "HIDDEN", 6);  // page 7 is not mapped
  sort_labels();
  LabelJumpDialog d;
  FormSheet frame = label_jump_sheet(d);
  form.run(frame);
  EXPECT_EQ(form.lists["labels"].size(), 3u);
  form.keys.insert(MK_BACK);  // an empty filter: a beep
  form.run(frame);
  EXPECT_EQ(form.beeps, 1);
  // Typed letters are turned into capitals before they are matched, so this keeps SCREEN_TOP and
  // SCROLL and drops START.
  form.typed_text = "sc";
  form.run(frame);
  form.run(frame);
  EXPECT_EQ(d.filter, "SC");
  EXPECT_EQ(form.lists["labels"], (std::vector<std::vector<std::string>>{{"4010 SCREEN_TOP"}, {"8030 SCROLL"}}));
  form.typed_text = "x";  // no name holds "SCX": refused with a beep
  form.run(frame);
  EXPECT_EQ(d.filter, "SC");
  EXPECT_EQ(form.beeps, 2);
  // The index counts within the filtered list, so 1 is SCROLL at 8030. Jumping also closes the
  // dialog and puts the focus on the code pane.
  form.activate["labels"] = 1;
  EXPECT_FALSE(form.run(frame));
  EXPECT_EQ(monitor_view().cursor, 0x8030u);
  EXPECT_EQ(monitor.pane, PANE_CODE);
}

TEST_F(Dialogs, MemorySearchEnablesWhatApplies) {
  MemorySearchDialog d;
  FormSheet frame = memory_search_sheet(d);
  form.run(frame);
  EXPECT_FALSE(form.enabled["Increased since last search"]);  // nothing to compare with yet
  EXPECT_TRUE(form.enabled["Byte"]);
  EXPECT_EQ(form.labels.back(), "no active search");
  form.press.insert("Find exact value:");
  form.run(frame);
  form.press.insert("Search!");
  form.run(frame);
  EXPECT_EQ(form.alerts.size(), 1u);  // no value typed: refused
  memory_array[0x4321] = 0x77;
  // The value is typed in decimal, 119 being 0x77. Offset 0x4321 in memory_array is page 1, offset
  // 0321, which the result row shows with the address C321.
  form.type["value"] = "119";
  form.run(frame);
  form.press.insert("Search!");
  form.run(frame);
  form.run(frame);
  EXPECT_EQ(form.lists["results"], (std::vector<std::vector<std::string>>{{"C321", "01", "0321", "77"}}));
  EXPECT_FALSE(form.enabled["Word"]);  // the size is fixed while a search runs
  EXPECT_TRUE(form.enabled["Decreased since last search"]);
  form.closing = true;
  EXPECT_FALSE(form.run(frame));
}

}  // namespace
