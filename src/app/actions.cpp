// The action table and the handlers of the emulator's named actions.
#include "app/actions.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/display.h"
#include "app/file_dialogs.h"
#include "app/help_window.h"
#include "app/menu.h"
#include "app/overlay.h"
#include "app/recording_dialog.h"
#include "app/rewind.h"
#include "app/session.h"
#include "app/settings.h"
#include "app/sound_output.h"
#include "config/companion.h"
#include "config/config.h"
#include "config/load.h"
#include "config/status.h"
#include "core/memory.h"
#include "core/z80.h"
#include "debugger/debugger_dialogs.h"
#include "debugger/monitor.h"
#include "host/console.h"
#include "host/dialogs.h"
#include "host/host.h"
#include "media/disk.h"
#include "media/disk_files.h"
#include "media/fileload.h"
#include "media/free_dos.h"
#include "media/tape.h"
#include "sound/recorder.h"
#include "video/capture.h"
#include "video/filters.h"
#include "video/painter.h"
#include "video/screenshot.h"

// Carries out the emulator's named commands: each handler changes the configuration or machine
// state, or runs a dialog, and mostly reports through the status line. Once per call,
// process_hotkeys picks the full table or the short ATM keyboard table and dispatches from it;
// load_action_keys must have read the bindings before that. Handlers that wait for the user stop
// the sound output first and restart it afterwards. Leaving goes through exit_requested, which the
// exit command or a break signal sets and exit_pending reports.
uint8_t paused;

// Starts TR-DOS only if drive A went from empty to filled, so adding a disk to a machine already
// using one does not reset it. The caller must note the empty state before loading.
void boot_opened_disk(bool drive_a_was_empty) {
  if (drive_a_was_empty && has_disk(drives[0]) && free_dos_present()) reset_to(RT_TRDOS);
}

void open_dropped_file(const char* path) {
  bool drive_a_was_empty = !has_disk(drives[0]);
  load_dropped_file(path);
  boot_opened_disk(drive_a_was_empty);
}

namespace {

// The format must hold exactly one %s. Text beyond 127 characters is cut off.
void status(const char* format, const char* value, int frames) {
  char text[128];
  snprintf(text, sizeof text, format, value);
  set_status(text, frames);
}

// Modal work between a stopped and a restarted sound output, with queued presses dropped.
template <typename Fn>
void with_sound_stopped(Fn fn) {
  // The work runs between stop and restart, so a return inside the passed lambda leaves only the
  // lambda and the sound still comes back.
  sound_output_stop();
  fn();
  flush_input();
  sound_output_restart();
}


void act_exit() { exit_action(); }
void act_monitor() { monitor_request(); }

// The host shows every render driver in a window or full screen, so the switch works
// for all of them.
void act_fullscreen() {
  conf.full_scr ^= 1;
  // Changing conf alone has no effect on the window; this call puts it into force.
  apply_video_settings();
}

void act_pause() {
  // No frames are emulated during the pause, so the word is drawn and shown here by hand.
  draw_text(int(video.width) - 32, 1, "pause", 15);
  show_frame();
  paused = 1;
  sound_output_stop();
  // Remembers whether the mouse was locked, so that it is freed for the pause and locked again
  // only if it was before.
  bool relock = host.display->mouse_locked();
  if (relock) host.display->lock_mouse(false);
  // A window close during the pause ends it too, so that the exit can follow.
  while (!pump_input_events() && !exit_requested && !break_signalled) host_sleep_ms(10);
  // Drops the key press that ended the pause, which could otherwise trigger a hotkey.
  flush_input();
  if (relock) host.display->lock_mouse(true);
  sound_output_restart();
  paused = 0;
}

// If the sound items were being adjusted, the first press only switches back to the timing item
// last used; further presses step through the five items, from 4 back to 0. Item 0 moves in steps
// of 100 and 1000, the others in steps of 1 and 10.
void act_selectfix() {
  if (adjust_mode == 0) timing_item = uint8_t((timing_item + 1) % 5);
  adjust_mode = 0;
  step_small = timing_item ? 1 : 100;
  step_large = timing_item ? 10 : 1000;
  // A change of zero leaves the value as it is.
  adjust(0);
}
// Works like act_selectfix, with mode 1 and four items.
void act_selectsnd() {
  if (adjust_mode == 1) sound_item = uint8_t((sound_item + 1) % 4);
  adjust_mode = 1;
  adjust(0);
}
void act_incfix() { adjust(step_small); }
void act_decfix() { adjust(-step_small); }
void act_incfix10() { adjust(step_large); }
void act_decfix10() { adjust(-step_large); }

void act_leds() {
  conf.leds ^= 1;
  status("leds %s", conf.leds ? "on" : "off", 50);
}

// Maximum speed is simply sound turned off, hence the reversed wording: sound enabled reads as
// "NO". The flag is changed before the output is stopped or restarted and before the process
// priority is applied.
void act_maxspeed() {
  if (conf.sound_enabled) {
    conf.sound_enabled = 0;
    sound_output_stop();
  } else {
    conf.sound_enabled = 1;
    sound_output_restart();
  }
  status("Max speed: %s", conf.sound_enabled ? "NO" : "YES", 50);
  apply_process_priority();
}

// Hidden filters are left out unless one is in use, so a list position is not a filter number and
// the index vector maps it back. With filter 1 hidden, choice 1 means filter 2.
void act_selectfilter() {
  std::vector<std::string> names;
  std::vector<unsigned> index;
  for (unsigned f = 0; f < N_FILTERS; f++) {
    if (filter_hidden[f] && f != current_filter) continue;
    names.push_back(video_filters[f].name);
    index.push_back(f);
  }
  sound_output_stop();
  int choice = host_choose_from_list("Select video filter", names);
  sound_output_restart();
  // A negative choice means the list was cancelled; the sound already runs again and nothing has
  // been changed.
  if (choice < 0 || unsigned(choice) >= index.size()) return;
  const VideoFilter& filter = video_filters[index[choice]];
  // The configuration keeps the filter's key, while the list and the status line show its name.
  snprintf(conf.video, sizeof conf.video, "%s", filter.key);
  apply_video_settings();
  flush_input();
  status("Video: %s", filter.name, 50);
}

void act_selectdriver() {
  // Only filters with this flag let the user choose a driver.
  if (!(video_flags & FILTER_DRIVER)) {
    set_status("Not available for this filter", 50);
    return;
  }
  std::vector<std::string> names;
  for (const RenderDriver& d : render_drivers) names.push_back(d.name);
  sound_output_stop();
  int choice = host_choose_from_list("Select driver for rendering", names);
  sound_output_restart();
  // The list holds all drivers in table order, so the choice is the driver number itself.
  if (choice < 0 || unsigned(choice) >= N_DRIVERS) return;
  conf.driver = uint8_t(choice);
  apply_video_settings();
  flush_input();
  status("Render to: %s", render_drivers[choice].name, 50);
}

void act_pokedialog() {
  with_sound_stopped([] {
    static const char hint[] =
        "Enter POKEs, delimited by (semi)colon, space or comma; as they are usually given in "
        "cheat manuals; e.g: 63481,201:63585,201";
    std::string text;
    size_t caret = 0;
    // Text and caret live outside the loop, so after an error the dialog opens again with what was
    // typed.
    while (host.dialogs->text_input("Enter POKEs", hint, text, caret)) {
      if (text.size() > LOAD_BUFFER_SIZE) text.resize(LOAD_BUFFER_SIZE);
      // The first pass only checks the text: a negative result means it is good, otherwise it is
      // the position of the error. Pokes are written in a second pass, so a list with a mistake in
      // it changes no memory.
      int bad = apply_pokes(text.c_str(), false);
      if (bad < 0) {
        apply_pokes(text.c_str(), true);
        return;
      }
      host.dialogs->message_box("", "Incorrect format", MSG_OK_ONLY, MSG_ICON_ERROR, MSG_OK);
      caret = size_t(bad);
    }
  });
}

void act_starttape() { tape_start_stop(tape_now()); }
void act_screenshot() { take_screenshot(); }
void act_savevideo() { toggle_video_capture(); }

void act_reset() { reset_to(ResetTarget(conf.reset_target)); }
void act_reset128() { reset_to(RT_BASIC128); }
// Does nothing unless a service ROM is loaded.
void act_resetsys() {
  if (service_rom_loaded) reset_to(RT_SERVICE);
}
void act_reset48() {
  reset_to(RT_BASIC48);
  // Goes further than act_resetbasic by also setting the paging ports. In 0x30 written to 7FFD,
  // bit 4 selects the 48K BASIC ROM and bit 5 locks paging.
  machine.pEFF7 |= 0x04;
  machine.p7FFD = 0x30;
  // Needed because the port values were stored directly, not through a port write.
  set_banks();
}
void act_resetbasic() { reset_to(RT_BASIC48); }
void act_resetdos() {
  if (conf.beta128) reset_to(RT_TRDOS);
}
void act_resetcache() {
  if (conf.cache_size) reset_to(RT_CACHE);
}

// Models that take the NMI at the start of a frame are only given the pending delay; the others
// get the NMI at once.
void act_nmi() {
  nmi_delay = 1;
  if (current_model().nmi != NMI_AT_FRAME_START) nmi(RT_NONE);
}
void act_nmidos() {
  // On such a model the NMI has to wait while the program counter is in the ROM area below 0x4000
  // and TR-DOS is not active. It is then put off by up to 50 frames' worth of t-states, and the
  // status line announces it.
  if (current_model().nmi == NMI_TRDOS_OUTSIDE_ROM && !(machine.flags & MF_TRDOS) && (cpu.pc & 0xFFFF) < 0x4000) {
    nmi_delay = frame_tstates * 50;
    status("NMI to %s", reset_target_name(RT_TRDOS), 50);
  } else {
    nmi(RT_TRDOS);
  }
}
void act_nmicache() { nmi(RT_CACHE); }

void act_tapebrowser() { run_settings_sheet(PAGE_TAPE); }
void act_settings() { run_settings_sheet(-1); }
void act_save() { with_sound_stopped([] { save_dialog(-1); }); }
void act_load() { with_sound_stopped([] { open_dialog(0); }); }

void act_savesound() { sound_recording_dialog(); }

void act_qsave1() { quick_save(1); }
void act_qsave2() { quick_save(2); }
void act_qsave3() { quick_save(3); }
void act_qload1() { quick_load(1); }
void act_qload2() { quick_load(2); }
void act_qload3() { quick_load(3); }

void act_keystick() { toggle_sticky_keys(); }
void act_autofire() {
  toggle_autofire();
  input.autofire_count = 1;
  status("autofire %s", input.autofire ? "on" : "off", 30);
}

// No disk drives exist yet, so none can be left changed.
void act_saveall() {
  sound_output_stop();
  std::string error;
  // A failed CMOS write ends the command before any disk question is asked.
  if (conf.cmos != CMOS_NONE && !save_cmos_nvram(error)) {
    con_error("can't write CMOS/NVRAM");
    con_host_error_text(error.c_str());
    sound_output_restart();
    return;
  }
  for (int drive = 0; drive < 4; drive++) {
    // A false answer abandons the command, leaving the remaining drives unasked.
    if (!ask_to_save(drive, false)) {
      sound_output_restart();
      return;
    }
  }
  sound_output_restart();
  // A disk can still be marked changed after its question, so success is reported only when none
  // is.
  for (const FloppyDrive& d : drives)
    if (d.changed) return;
  set_status("all saved", 30);
}

void act_lockmouse() {
  bool lock = !host.display->mouse_locked();
  host.display->lock_mouse(lock);
  status("mouse %slocked", lock ? "" : "un", 30);
}

// While this mode is on, process_hotkeys uses atm_actions, which leaves the keys to the emulated
// machine. The keyboard is reset only on switching it on.
void act_xtkbd() {
  conf.atm_keyboard ^= 1;
  if (conf.atm_keyboard) atm_keyboard_reset();
  set_status(conf.atm_keyboard ? "ATM mode on. emulator hotkeys disabled" : "ATM mode off", 50);
}

void act_pastetext() { paste_clipboard(); }
void act_size1() { scale_window(1); }
void act_size2() { scale_window(2); }
void act_sizem() {
  // A full-screen picture has no window to resize, so this is refused with a message.
  if (host.display->mode().full_screen) {
    set_status("impossible in fullscreen mode", 50);
    return;
  }
  scale_window(0);
}
void act_memsearch() { with_sound_stopped(memory_search_dialog); }
void act_rewind() { rewind_step(); }

void act_menu() { run_menu_bar(main_actions, MENU_BY_KEY); }
void act_help() {
  with_sound_stopped([] { show_help_window(main_actions); });
}

}  // namespace

// Every action starts unbound (codes 254, 255, 253 are never held together) until its
// [SYSTEM.KEYS] binding is read.
ActionEntry main_actions[] = {
  {"main.exit", act_exit, {254, 255, 253, 0}},
  {"main.monitor", act_monitor, {254, 255, 253, 0}},
  {"main.fullscreen", act_fullscreen, {254, 255, 253, 0}},
  {"main.pause", act_pause, {254, 255, 253, 0}},
  {"main.selectfix", act_selectfix, {254, 255, 253, 0}},
  {"main.selectsnd", act_selectsnd, {254, 255, 253, 0}},
  {"main.incfix", act_incfix, {254, 255, 253, 0}},
  {"main.decfix", act_decfix, {254, 255, 253, 0}},
  {"main.incfix10", act_incfix10, {254, 255, 253, 0}},
  {"main.decfix10", act_decfix10, {254, 255, 253, 0}},
  {"main.leds", act_leds, {254, 255, 253, 0}},
  {"main.maxspeed", act_maxspeed, {254, 255, 253, 0}},
  {"main.selectfilter", act_selectfilter, {254, 255, 253, 0}},
  {"main.selectdriver", act_selectdriver, {254, 255, 253, 0}},
  {"main.pokedialog", act_pokedialog, {254, 255, 253, 0}},
  {"main.starttape", act_starttape, {254, 255, 253, 0}},
  {"main.screenshot", act_screenshot, {254, 255, 253, 0}},
  {"main.savevideo", act_savevideo, {254, 255, 253, 0}},
  {"main.reset", act_reset, {254, 255, 253, 0}},
  {"main.reset128", act_reset128, {254, 255, 253, 0}},
  {"main.resetsys", act_resetsys, {254, 255, 253, 0}},
  {"main.reset48", act_reset48, {254, 255, 253, 0}},
  {"main.resetbasic", act_resetbasic, {254, 255, 253, 0}},
  {"main.resetdos", act_resetdos, {254, 255, 253, 0}},
  {"main.resetcache", act_resetcache, {254, 255, 253, 0}},
  {"main.nmi", act_nmi, {254, 255, 253, 0}},
  {"main.nmidos", act_nmidos, {254, 255, 253, 0}},
  {"main.nmicache", act_nmicache, {254, 255, 253, 0}},
  {"main.tapebrowser", act_tapebrowser, {254, 255, 253, 0}},
  {"main.settings", act_settings, {254, 255, 253, 0}},
  {"main.save", act_save, {254, 255, 253, 0}},
  {"main.load", act_load, {254, 255, 253, 0}},
  {"main.savesound", act_savesound, {254, 255, 253, 0}},
  {"main.qsave1", act_qsave1, {254, 255, 253, 0}},
  {"main.qsave2", act_qsave2, {254, 255, 253, 0}},
  {"main.qsave3", act_qsave3, {254, 255, 253, 0}},
  {"main.qload1", act_qload1, {254, 255, 253, 0}},
  {"main.qload2", act_qload2, {254, 255, 253, 0}},
  {"main.qload3", act_qload3, {254, 255, 253, 0}},
  {"main.keystick", act_keystick, {254, 255, 253, 0}},
  {"main.autofire", act_autofire, {254, 255, 253, 0}},
  {"main.saveall", act_saveall, {254, 255, 253, 0}},
  {"main.lockmouse", act_lockmouse, {254, 255, 253, 0}},
  {"main.xtkbd", act_xtkbd, {254, 255, 253, 0}},
  {"main.pastetext", act_pastetext, {254, 255, 253, 0}},
  {"main.size1", act_size1, {254, 255, 253, 0}},
  {"main.size2", act_size2, {254, 255, 253, 0}},
  {"main.sizem", act_sizem, {254, 255, 253, 0}},
  {"main.memsearch", act_memsearch, {254, 255, 253, 0}},
  {"main.help", act_help, {254, 255, 253, 0}},
  {"main.rewind", act_rewind, {254, 255, 253, 0}},
  {"main.menu", act_menu, {254, 255, 253, 0}},
  {nullptr, nullptr, {}},
};

// Must keep main.xtkbd, or the keyboard could not leave ATM mode. The null entry ends the table.
ActionEntry atm_actions[] = {
  {"main.xtkbd", act_xtkbd, {254, 255, 253, 0}},
  {nullptr, nullptr, {}},
};

// Reads the bindings for both tables from one section, so main.xtkbd has the same key in either
// mode, and installs the handler for dropped files.
int load_action_keys() {
  drop_file_handler = open_dropped_file;
  auto section = config_section_reader("SYSTEM.KEYS", true);
  int ok = load_system_keys(main_actions, section);
  hotkey_table = conf.atm_keyboard ? atm_actions : main_actions;
  // The call stands before the && so that the second table is loaded even if the first one failed;
  // the result is true only if both succeeded.
  return load_system_keys(atm_actions, section) && ok;
}

void process_hotkeys() {
  // Chosen anew on each call because act_xtkbd may flip the mode during dispatch; the new table
  // then applies from the next call.
  hotkey_table = conf.atm_keyboard ? atm_actions : main_actions;
  dispatch_hotkeys(hotkey_table);
  session_frame();
  // The menu offers the full table even in ATM mode.
  check_menu_edge(main_actions);
}

// Nothing here clears it once set. The pause loop also watches it, so that a request to leave ends
// the pause.
volatile uint8_t exit_requested;

// Ctrl+C or SIGTERM: the "Exit ?" question, then the exit path, which asks about the disks
// with no Cancel. A signal while the question is up insists: nothing can keep a signalled run
// going (a headless run could not be stopped at all).
bool exit_pending() {
  if (break_signalled) {
    // Cleared before the question, so that finding it set afterwards means a second signal arrived
    // in the meantime.
    break_signalled = 0;
    bool sure = !conf.confirm_exit ||
                host.dialogs->message_box("Velmor", "Exit ?", MSG_YES_NO, MSG_ICON_QUESTION, MSG_YES) == MSG_YES;
    if (sure || break_signalled) exit_requested = 1;
    else flush_input();
    // Cleared again so that a signal already taken as the answer does not raise the question a
    // second time.
    break_signalled = 0;
  }
  return exit_requested;
}

// Sets the request only after both the confirmation and the disk questions have passed. Refusing
// at the disks restarts the sound and drops queued keys; on success the sound stays stopped.
void exit_action() {
  if (conf.confirm_exit &&
      host.dialogs->message_box("Velmor", "Exit ?", MSG_YES_NO, MSG_ICON_QUESTION, MSG_YES) != MSG_YES) {
    flush_input();
    return;
  }
  sound_output_stop();
  if (!ask_disks_before_exit()) {
    sound_output_restart();
    flush_input();
    return;
  }
  exit_requested = 1;
}
