/*
 * Runs the debugger's monitor while the emulation is stopped, and connects it to the emulator at
 * start and exit. debugger_startup() installs enter_monitor() as the break handler; a break then
 * draws the screen, waits in wait_key() and either runs the action bound to the held keys or
 * passes the key on as typing. The loop lasts while break_request is set, and actions that let the
 * program continue end it through monitor_resume(). Bindings live in three tables, one for each
 * pane, which load_monitor_keys() fills from the configuration and run_monitor_action() searches
 * by name.
 */
#include "app/monitor_loop.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/actions.h"
#include "app/cmdline.h"
#include "app/gs_dialog.h"
#include "app/input.h"
#include "config/config.h"
#include "config/load.h"
#include "config/paths.h"
#include "core/memory.h"
#include "debugger/breakpoints.h"
#include "debugger/debugger_dialogs.h"
#include "debugger/labels.h"
#include "debugger/monitor.h"
#include "debugger/trace.h"
#include "host/console.h"
#include "host/host.h"
#include "sound/gs.h"
#include "sound/sound.h"
#include "video/filters.h"

namespace {

// An emulator action run from the monitor; those that reset or load leave it.
void emulator_action(const char* name, bool leaves = false) {
  // Looked up by name at each call, because load_system_keys() may reorder a table. An unknown
  // name runs nothing, yet `leaves` still ends the monitor.
  if (const ActionEntry* e = find_action(main_actions, name)) e->handler();
  if (leaves) monitor_resume();
}

// Actions available in all panes. The key lists are empty here and stay so: load_monitor_keys()
// binds the copies made by table_of(). Panes are stepped modulo 3, with +2 standing for one back,
// so pane 0 goes to 2 without a negative number.
const ActionEntry common_rows[] = {
  {"mon.exit", [] { exit_action(); }, {}},
  {"mon.emul", monitor_resume, {}},
  {"mon.gs", gs_dialog, {}},
  {"mon.saveblock", blocks_save, {}},
  {"mon.loadblock", blocks_load, {}},
  {"mon.fillblock", tools_fill_block, {}},
  {"mon.bpdialog", breakpoints_dialog, {}},
  {"mon.osw", watches_dialog, {}},
  {"mon.pokedialog", [] { emulator_action("main.pokedialog"); }, {}},
  {"mon.tapebrowser", [] { emulator_action("main.tapebrowser"); }, {}},
  {"mon.reset", [] { emulator_action("main.reset", true); }, {}},
  {"mon.reset128", [] { emulator_action("main.reset128", true); }, {}},
  {"mon.resetsys", [] { emulator_action("main.resetsys", true); }, {}},
  {"mon.reset48", [] { emulator_action("main.reset48", true); }, {}},
  {"mon.resetbasic", [] { emulator_action("main.resetbasic", true); }, {}},
  {"mon.resetdos", [] { emulator_action("main.resetdos", true); }, {}},
  {"mon.resetcache", [] { emulator_action("main.resetcache", true); }, {}},
  {"mon.nmi", [] { emulator_action("main.nmi", true); }, {}},
  {"mon.nmidos", [] { emulator_action("main.nmidos", true); }, {}},
  {"mon.nmicache", [] { emulator_action("main.nmicache", true); }, {}},
  {"mon.settings", [] { emulator_action("main.settings"); }, {}},
  {"mon.save", [] { emulator_action("main.save"); }, {}},
  {"mon.load", [] { emulator_action("main.load", true); }, {}},
  {"mon.savesound", [] { emulator_action("main.savesound"); }, {}},
  {"mon.qsave1", [] { emulator_action("main.qsave1"); }, {}},
  {"mon.qsave2", [] { emulator_action("main.qsave2"); }, {}},
  {"mon.qsave3", [] { emulator_action("main.qsave3"); }, {}},
  {"mon.qload1", [] { emulator_action("main.qload1", true); }, {}},
  {"mon.qload2", [] { emulator_action("main.qload2", true); }, {}},
  {"mon.qload3", [] { emulator_action("main.qload3", true); }, {}},
  {"mon.help", [] { show_help("monitor_keys"); }, {}},
  {"mon.screen", [] { tools_show_screen(0); }, {}},
  {"mon.altscreen", [] { tools_show_screen(1); }, {}},
  {"mon.rayscreen", [] { tools_show_screen(2); }, {}},
  {"mon.step", monitor_step, {}},
  {"mon.stepover", monitor_step_over, {}},
  {"mon.exitsub", monitor_exit_sub, {}},
  {"mon.setbank", tools_set_bank, {}},
  {"mon.sethimem", tools_set_high_memory, {}},
  {"mon.dump", [] { monitor.text_dump = !monitor.text_dump; }, {}},
  {"mon.switchdump", memory_next_source, {}},
  {"mon.next", [] { monitor.pane = MonitorPane((monitor.pane + 1) % 3); }, {}},
  {"mon.prev", [] { monitor.pane = MonitorPane((monitor.pane + 2) % 3); }, {}},
  {"mon.rip", tools_ripper, {}},
  {"mon.scrshot", [] { monitor.upper = UpperPane((monitor.upper + 1) % UPPER_COUNT); }, {}},
  {"mon.setwatch", tools_set_watches, {}},
  {"mon.switchay", [] { monitor.ay ^= 1; }, {}},
  {"mon.memsearch", memory_search_dialog, {}},
  {"mon.labels", label_jump_dialog, {}},
  {"mon.cpu", tools_switch_processor, {}},
};

// Actions for the register pane alone. The flag rows pass the bit of the Z80's F register, from
// 0x80 for sign down to 0x01 for carry.
const ActionEntry register_rows[] = {
  {"reg.left", [] { reg_move(-1, 0); }, {}},
  {"reg.right", [] { reg_move(1, 0); }, {}},
  {"reg.up", [] { reg_move(0, -1); }, {}},
  {"reg.down", [] { reg_move(0, 1); }, {}},
  {"reg.edit", reg_edit, {}},
  {"reg.a", [] { reg_edit_named("a"); }, {}},
  {"reg.f", [] { reg_edit_named("f"); }, {}},
  {"reg.bc", [] { reg_edit_named("bc"); }, {}},
  {"reg.de", [] { reg_edit_named("de"); }, {}},
  {"reg.hl", [] { reg_edit_named("hl"); }, {}},
  {"reg.pc", [] { reg_edit_named("pc"); }, {}},
  {"reg.sp", [] { reg_edit_named("sp"); }, {}},
  {"reg.ix", [] { reg_edit_named("ix"); }, {}},
  {"reg.iy", [] { reg_edit_named("iy"); }, {}},
  {"reg.i", [] { reg_edit_named("i"); }, {}},
  {"reg.r", [] { reg_edit_named("r"); }, {}},
  {"reg.im", [] { reg_edit_named("im"); }, {}},
  {"reg.iff1", [] { reg_edit_named("iff1"); }, {}},
  {"reg.iff2", [] { reg_edit_named("iff2"); }, {}},
  {"reg.SF", [] { reg_toggle_flag(0x80); }, {}},
  {"reg.ZF", [] { reg_toggle_flag(0x40); }, {}},
  {"reg.F5", [] { reg_toggle_flag(0x20); }, {}},
  {"reg.HF", [] { reg_toggle_flag(0x10); }, {}},
  {"reg.F3", [] { reg_toggle_flag(0x08); }, {}},
  {"reg.PF", [] { reg_toggle_flag(0x04); }, {}},
  {"reg.NF", [] { reg_toggle_flag(0x02); }, {}},
  {"reg.CF", [] { reg_toggle_flag(0x01); }, {}},
  {"reg.codejump", reg_code_jump, {}},
  {"reg.datajump", reg_data_jump, {}},
};

// Actions for the code pane. The searches get true here and false in memory_rows, which tells them
// the pane they serve. Bookmark names count from 1 and their indexes from 0, so "cpu.save8" uses
// place 7.
const ActionEntry code_rows[] = {
  {"cpu.findpc", code_find_pc, {}},
  {"cpu.here", monitor_run_to_cursor, {}},
  {"cpu.findtext", [] { find_text(true); }, {}},
  {"cpu.findcode", [] { find_code(true); }, {}},
  {"cpu.goto", code_goto, {}},
  {"cpu.bpx", code_toggle_breakpoint, {}},
  {"cpu.asm", code_assemble_line, {}},
  {"cpu.setpc", code_set_pc, {}},
  {"cpu.up", code_up, {}},
  {"cpu.down", code_down, {}},
  {"cpu.left", [] { code_column(-1); }, {}},
  {"cpu.right", [] { code_column(1); }, {}},
  {"cpu.pgup", [] { code_page(-1); }, {}},
  {"cpu.pgdn", [] { code_page(1); }, {}},
  {"cpu.save1", [] { code_bookmark_save(0); }, {}},
  {"cpu.save2", [] { code_bookmark_save(1); }, {}},
  {"cpu.save3", [] { code_bookmark_save(2); }, {}},
  {"cpu.save4", [] { code_bookmark_save(3); }, {}},
  {"cpu.save5", [] { code_bookmark_save(4); }, {}},
  {"cpu.save6", [] { code_bookmark_save(5); }, {}},
  {"cpu.save7", [] { code_bookmark_save(6); }, {}},
  {"cpu.save8", [] { code_bookmark_save(7); }, {}},
  {"cpu.rest1", [] { code_bookmark_restore(0); }, {}},
  {"cpu.rest2", [] { code_bookmark_restore(1); }, {}},
  {"cpu.rest3", [] { code_bookmark_restore(2); }, {}},
  {"cpu.rest4", [] { code_bookmark_restore(3); }, {}},
  {"cpu.rest5", [] { code_bookmark_restore(4); }, {}},
  {"cpu.rest6", [] { code_bookmark_restore(5); }, {}},
  {"cpu.rest7", [] { code_bookmark_restore(6); }, {}},
  {"cpu.rest8", [] { code_bookmark_restore(7); }, {}},
  {"cpu.back", code_back, {}},
  {"cpu.context", code_context, {}},
  {"cpu.datajump", code_data_jump, {}},
  {"cpu.labels", [] { monitor.show_labels = !monitor.show_labels; }, {}},
  {"cpu.importl", tools_import_labels, {}},
};

// Actions for the memory pane. The register rows call monitor_processor() when they run, so they
// use the processor and the values current at that moment.
const ActionEntry memory_rows[] = {
  {"mem.left", memory_left, {}},
  {"mem.right", memory_right, {}},
  {"mem.up", [] { memory_line(-1); }, {}},
  {"mem.down", [] { memory_line(1); }, {}},
  {"mem.pgup", [] { memory_page(-1); }, {}},
  {"mem.pgdn", [] { memory_page(1); }, {}},
  {"mem.stline", memory_line_start, {}},
  {"mem.endline", memory_line_end, {}},
  {"mem.switch", [] { monitor.edit_text = !monitor.edit_text; }, {}},
  {"mem.findtext", [] { find_text(false); }, {}},
  {"mem.findcode", [] { find_code(false); }, {}},
  {"mem.goto", memory_goto, {}},
  {"mem.mem", [] { memory_select(SOURCE_MEMORY); }, {}},
  {"mem.diskphys", [] { memory_select(SOURCE_DISK_PHYSICAL); }, {}},
  {"mem.disklog", [] { memory_select(SOURCE_DISK_LOGICAL); }, {}},
  {"mem.diskgo", memory_disk_go, {}},
  {"mem.pc", [] { memory_set(monitor_processor().pc); }, {}},
  {"mem.sp", [] { memory_set(monitor_processor().sp); }, {}},
  {"mem.bc", [] { memory_set(monitor_processor().bc); }, {}},
  {"mem.de", [] { memory_set(monitor_processor().de); }, {}},
  {"mem.hl", [] { memory_set(monitor_processor().hl); }, {}},
  {"mem.ix", [] { memory_set(monitor_processor().ix); }, {}},
  {"mem.iy", [] { memory_set(monitor_processor().iy); }, {}},
};

// The table of each pane: its own rows, then the common ones, then the end entry.
std::vector<ActionEntry> tables[3];

// Returns a reference to one lasting vector, not a copy, since load_system_keys() writes the
// bindings into it and sorts it.
std::vector<ActionEntry>& table_of(MonitorPane pane) {
  // One test serves all three tables, because they are built together on first use.
  if (tables[0].empty()) {
    auto build = [](std::vector<ActionEntry>& t, const ActionEntry* rows, size_t count) {
      t.assign(rows, rows + count);
      t.insert(t.end(), std::begin(common_rows), std::end(common_rows));
      // The loops of load_system_keys() and run_monitor_action() stop at this null name.
      t.push_back(ActionEntry{nullptr, nullptr, {}});
    };
    build(tables[PANE_REGS], register_rows, std::size(register_rows));
    build(tables[PANE_CODE], code_rows, std::size(code_rows));
    build(tables[PANE_MEMORY], memory_rows, std::size(memory_rows));
  }
  return tables[pane];
}

// Puts the text screen on the display, changing to the monitor's 32-bit mode only when another is
// set. If the mode or the frame cannot be had, the picture is skipped and wait_key() still takes
// keys.
void show(const TextScreen& screen) {
  const DisplayMode& mode = host.display->mode();
  if (mode.width != MON_WIDTH || mode.height != MON_HEIGHT || mode.format != HOST_PIX_32) {
    DisplayMode monitor_mode;
    monitor_mode.width = MON_WIDTH;
    monitor_mode.height = MON_HEIGHT;
    monitor_mode.format = HOST_PIX_32;
    monitor_mode.full_screen = conf.full_scr;
    monitor_mode.scale = 1;
    if (!host.display->set_mode(monitor_mode)) return;
  }
  FrameSurface surface = host.display->lock_frame();
  // render_text_screen() gets just a pointer and a pitch, so size and depth have to be checked
  // here, or it could write outside the frame.
  if (!surface.pixels || surface.width != MON_WIDTH || surface.height != MON_HEIGHT || surface.bpp != 32) return;
  render_text_screen(screen, surface.pixels, surface.pitch);
  host.display->present_frame();
}

// Shows the screen and waits for a key press, polling every 20 ms; code 0 once the run
// must end (the window closes while the monitor holds the loop).
MonitorKey wait_key(const TextScreen& screen) {
  show(screen);
  while (!exit_pending()) {
    if (monitor.show_labels) poll_user_labels();
    unsigned code = pump_input_events();
    uint8_t keys[256];
    host.input->read_keyboard(keys);
    // key_state has to be current when the code is returned, since held_action() needs it to
    // recognise combinations.
    memcpy(key_state, keys, sizeof keys);
    if (code && code < 256) {
      // The high bit marks a held key; 42 and 54 are left and right Shift.
      bool shift = (key_state[42] | key_state[54]) & 0x80;
      return {code, key_character(code, shift)};
    }
    host_sleep_ms(20);
  }
  return {0, 0};
}

}  // namespace

// Prints the registers to standard output without entering the monitor's key loop. The flush makes
// the text appear at once even when the output is a pipe or a file.
void print_stop(Z80& z) {
  monitor_enter(z);
  fputs(register_pane_text().c_str(), stdout);
  fflush(stdout);
}

// Holds the emulation until break_request is cleared. Input is flushed on the way in and again on
// the way out, so keys meant for the machine do not act in the monitor, nor the other way round.
void enter_monitor(Z80& z) {
  monitor_enter(z);
  flush_input();
  while (break_request) {
    draw_monitor(monitor_background);
    MonitorKey key = wait_key(monitor_background);
    // Code 0 comes from a pending exit; monitor_resume() is called so that the emulator's own loop
    // can go on and finish.
    if (!key.code) {
      monitor_resume();
      break;
    }
    // The table is fetched afresh for each key, as the last action may have changed the pane. A
    // binding wins over typing, so a bound letter is not entered as text.
    if (const ActionEntry* action = held_action(table_of(monitor.pane).data()))
      action->handler();
    else
      monitor_type(key);
  }
  monitor_leave();
  flush_input();
  // show() may have changed the display mode, so the emulator's own is applied again; the sound
  // timing restarts because time has passed without emulation.
  apply_video_settings();
  reset_sound_timings();
}

int load_monitor_keys() {
  KeyReader keys = config_section_reader("SYSTEM.KEYS", true);
  // There is no early stop: errors in one pane do not keep the others from being bound. An error
  // in a common action is reported once for each pane, as each table has its own copy.
  int ok = 1;
  for (MonitorPane pane : {PANE_REGS, PANE_CODE, PANE_MEMORY})
    if (!load_system_keys(table_of(pane).data(), keys)) ok = 0;
  return ok;
}

// Searches the current pane's table alone: with the register pane active, "reg.edit" and the
// "mon." names are found, but "cpu.goto" returns false.
bool run_monitor_action(const char* name) {
  for (const ActionEntry* e = table_of(monitor.pane).data(); e->name; e++)
    if (!strcmp(e->name, name)) {
      e->handler();
      return true;
    }
  return false;
}

// Returns 0 when a --break expression or the start of the trace fails. The saved breakpoints are
// loaded first, then the command line's conditions are added.
int debugger_startup() {
  debug_check_hook = debug_check;
  break_handler = enter_monitor;
  monitor_key_source = wait_key;
  load_breakpoints(write_path("bpx.ini"));
  for (const std::string& text : run_options.breaks) {
    if (!add_condition(cpu, text.c_str())) {
      con_error("--break %s: error in expression", text.c_str());
      return 0;
    }
  }
  // Has to follow the breakpoints and conditions, so that it takes them all into account.
  compute_debug_checks(cpu);
  std::string error;
  if (!run_options.trace.empty() && !start_trace(run_options.trace, error)) {
    con_error("can't write the trace <%s>: %s", run_options.trace.c_str(), error.c_str());
    return 0;
  }
  return 1;
}

// Failing to save the breakpoints gives a warning and does not stop the trace from being finished;
// the trace alone decides the result.
int debugger_exit() {
  std::string error;
  std::string path = write_path("bpx.ini");
  if (!save_breakpoints(path, error)) con_warning("can't save the breakpoints to %s: %s\n", path.c_str(), error.c_str());
  if (finish_trace(error)) return 1;
  con_error("can't write the trace <%s>: %s", run_options.trace.c_str(), error.c_str());
  return 0;
}
