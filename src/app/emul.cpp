#include "app/emul.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <unistd.h>

#include "app/actions.h"
#include "app/apply_config.h"
#include "app/cmdline.h"
#include "app/display.h"
#include "app/exit.h"
#include "app/file_dialogs.h"
#include "app/input.h"
#include "app/modem.h"
#include "app/monitor_loop.h"
#include "app/overlay.h"
#include "app/pacing.h"
#include "app/rewind.h"
#include "app/roms.h"
#include "app/session.h"
#include "app/sound_output.h"
#include "config/autoload.h"
#include "config/companion.h"
#include "config/config.h"
#include "config/load.h"
#include "config/save.h"
#include "config/status.h"
#include "core/cmos.h"
#include "core/memory.h"
#include "core/ports.h"
#include "core/z80.h"
#include "core/z80_tables.h"
#include "debugger/breakpoints.h"
#include "host/console.h"
#include "host/host.h"
#include "media/disk.h"
#include "media/fileload.h"
#include "media/free_dos.h"
#include "media/ide.h"
#include "media/sd_slots.h"
#include "media/tape.h"
#include "media/wd1793.h"
#include "sound/recorder.h"
#include "sound/sound.h"
#include "video/capture.h"
#include "video/extmodes.h"
#include "video/filters.h"
#include "video/painter.h"
#include "video/palette.h"
#include "video/recolor/rc_filter.h"
#include "video/resampler.h"

static const uint64_t tsc_hz = 1000000000;  // host_time_ns() counts nanoseconds
static uint64_t tsc_last;
static uint8_t sound_off;
uint8_t render_skipped;

// Reads a byte of the mapped memory without side effects.
static uint8_t peek(uint32_t address) { return *cpu.direct_mem(address & 0xFFFF); }

void check_cpu_state() {
  bool no_interrupts = !cpu.iff1 || interrupts_gated();
  if (!no_interrupts) return;
  if (cpu.halted) set_status("CPU HALTED", 10);
  uint32_t pc = cpu.pc & 0xFFFF;
  bool jr_self = peek(pc) == 0x18 && peek(pc + 1) == 0xFE;
  bool jp_self = peek(pc) == 0xC3 && uint32_t(peek(pc + 1) | peek(pc + 2) << 8) == pc;
  if (jr_self || jp_self) set_status("CPU STOPPED", 10);
}

// Starts the --type text once the machine had time to reach its editor.
static void scripted_typing() {
  constexpr uint32_t READY_FRAMES = 100;
  if (!run_options.type_text.empty() && machine.frame_counter == READY_FRAMES) {
    paste_text(run_options.type_text);
    run_options.type_text.clear();
  }
}

void emulate_frame() {
  sound_off = !conf.sound_enabled;
  // A frame not shown keeps the host input of the last one shown (at maximum speed the shown
  // frames come at the display's rate).
  if (!render_skipped || input.mode == INPUT_PASTE_HOLD || input.mode == INPUT_PASTE_GAP) poll_devices();
  update_matrix();
  sound_frame_start();
  // A frame that is not shown is drawn only for what reads every frame's picture.
  video_frame_start(!render_skipped || video_capture_running() || (video_flags & FILTER_RESAMPLER) ||
                    cpu.debug_checks || !run_options.screenshot.empty());
  cpu.mem_if = main_memory_interface();
  if (cpu.debug_checks)
    run_frame_debug();
  else
    run_frame();
  modem_exchange();
  sound_frame_end();
  video_frame_end();
  run_progress.frame_painted = true;
  draw_overlay(!render_skipped);
  check_cpu_state();
  free_dos_frame();
  wrap_frame();
  rewind_after_frame(sound_off ? host_time_ns() : 0);
  if (video_capture_running()) capture_video_frame();
  if (!render_skipped) process_hotkeys();
  if (!sound_off) {
    if (video_capture_running()) capture_sound_frame(sound_block.samples, sound_block.bytes);
    sound_output_queue(sound_block.samples, sound_block.bytes);
  }
  scripted_typing();
}

// Sleeping to the deadline alone keeps the CPU free; "HighResolutionTimer" spins the last
// quarter millisecond for exact frame edges, unless "ShareCPU" gives that up too.
static void pace_tsc() {
  uint64_t spin = conf.high_res_timer && !conf.share_cpu ? 250000 : 0;
  uint64_t tsc_per_frame = uint64_t(double(tsc_hz) / conf.int_rate) + 1;
  tsc_last = pace_frame(tsc_last, tsc_per_frame, spin, host_pace_clock);  // tsc_hz is 1 GHz
}

void frame_loop() {
  unsigned skipped = 0;         // turns since the last one that presented
  uint64_t presented_ns = 0;    // host_time_ns() of the last presentation
  while (!exit_requested) {
    const unsigned skip_count = conf.sound_enabled ? conf.skip_frame : conf.skip_frame_maxspeed;
    // A turn presents its last frame after skip_count turns that did not; at maximum speed
    // no more often than the display refreshes.
    const uint64_t refresh_ns = 1000000000 / (host_refresh_rate ? host_refresh_rate : 60);
    bool present = skipped >= skip_count &&
                   (conf.sound_enabled || host_time_ns() - presented_ns >= refresh_ns);
    skipped = present ? 0 : skipped + 1;
    unsigned n = frame_schedule.counts[frame_schedule.index];
    // Presenting every frame to a display refreshed at the frame rate waits for it already.
    bool vsync_paces = !skip_count && n == 1 && frame_schedule.length == 1 &&
                       host.display->vsync_rate() == int(conf.int_rate);
    if (present && !n) show_frame();  // the resampler's next output of the same frames
    for (unsigned k = 0; k < n; k++) {
      render_skipped = !(present && k + 1 == n);
      emulate_frame();
      if (!render_skipped) {
        show_frame();
        presented_ns = host_time_ns();
      }
      // Without an audio device to wait on, the clock paces the frames; headless runs are unpaced.
      if (!sound_off && !run_options.headless && !vsync_paces &&
          (conf.sync_mode == SYNC_TSC || !sound_output_paces()))
        pace_tsc();
      run_progress.frames_run++;
      if (run_options.frames >= 0 && run_progress.frames_run >= run_options.frames) exit_requested = 1;
    }
    frame_schedule.index = (frame_schedule.index + 1) % frame_schedule.length;
    exit_pending();
  }
  emulator_exit();
}

// A fatal configuration, ROM or device error: reported, then the exit path.
[[noreturn]] static void fatal(const std::string& message) {
  con_error("%s", message.c_str());
  // Started from a desktop launcher, the console is nowhere to be seen.
  if (!run_options.headless)
    host.dialogs->message_box("VelmorTrisko", message.c_str(), MSG_OK_ONLY, MSG_ICON_ERROR, MSG_OK);
  emulator_exit(EXIT_FATAL);
}

void apply_config() {
  std::string error;
  if (!apply_config_parts(APPLY_ALL, error)) fatal(error);
}

void read_host_clock(ClockReading& now) {
  std::tm t = host_local_time();
  now = {uint16_t(t.tm_year + 1900), uint8_t(t.tm_mon + 1), uint8_t(t.tm_wday), uint8_t(t.tm_mday),
         uint8_t(t.tm_hour), uint8_t(t.tm_min), uint8_t(t.tm_sec), host_time_us()};
}

static void on_break_signal(int) { break_signalled = 1; }

static void on_crash(int sig, siginfo_t* info, void* context) {
  (void)context;
  fprintf(stdout, "\033[1;31m\nexception %08lX at eip=%p\n\033[0m", (unsigned long)sig, info->si_addr);
  fflush(stdout);
  signal(sig, SIG_DFL);
  raise(sig);
}

static void install_handlers() {
  struct sigaction action = {};
  action.sa_handler = on_break_signal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  struct sigaction crash = {};
  crash.sa_sigaction = on_crash;
  crash.sa_flags = SA_SIGINFO | SA_RESETHAND;
  sigaction(SIGSEGV, &crash, nullptr);
  sigaction(SIGBUS, &crash, nullptr);
  sigaction(SIGFPE, &crash, nullptr);
  sigaction(SIGILL, &crash, nullptr);
}

// The host processor's brand string and features, as the banner shows them.
static void print_cpu_banner() {
  char brand[128] = "unknown";
  char flags[4096] = "";
  int family = 0, model = 0, stepping = 0;
  double mhz = 0;
  if (FILE* f = fopen("/proc/cpuinfo", "r")) {
    char line[4096];
    while (fgets(line, sizeof line, f)) {
      char* colon = strchr(line, ':');
      if (!colon) continue;
      char* value = colon + 1;
      while (*value == ' ' || *value == '\t') value++;
      value[strcspn(value, "\n")] = 0;
      if (!strncmp(line, "model name", 10)) snprintf(brand, sizeof brand, "%s", value);
      else if (!strncmp(line, "cpu family", 10)) family = atoi(value);
      else if (!strncmp(line, "model\t", 6)) model = atoi(value);
      else if (!strncmp(line, "stepping", 8)) stepping = atoi(value);
      else if (!strncmp(line, "cpu MHz", 7)) mhz = atof(value);
      else if (!strncmp(line, "flags", 5)) snprintf(flags, sizeof flags, " %s ", value);
      else if (line[0] == '\n') break;
    }
    fclose(f);
  }
  auto has = [&](const char* flag) {
    char word[32];
    snprintf(word, sizeof word, " %s ", flag);
    return strstr(flags, word) ? "YES" : "NO";
  };
  con_print(CON_CYAN, "cpu: ");
  con_print(CON_BRIGHT_CYAN, "%s ", brand);
  con_print(CON_CYAN, "%d.%d.%d [MMX:%s,SSE:%s,SSE2:%s] ", family, model, stepping, has("mmx"), has("sse"),
            has("sse2"));
  con_print(CON_BRIGHT_CYAN, "at %d MHz\n", int(mhz));
}

// The stop handler of a headless run: the registers printed, then the exit path.
[[noreturn]] static void stop_headless(Z80& processor) {
  print_stop(processor);
  emulator_exit(0);
}

void startup(int argc, char** argv) {
  std::string error;
  install_handlers();
  // Closing the window ends the frame loop unless the emulator asks first.
  if (!host_input_handlers.close_requested) host_input_handlers.close_requested = [] { exit_requested = 1; };
  display_failed = [] { emulator_exit(EXIT_FATAL); };
  print_cpu_banner();
  build_flag_tables();
  init_video_tables();
  plug_video_devices();

  if (!load_config(std::vector<std::string>(argv, argv + argc), error)) fatal(error);
  bool keys_loaded = load_action_keys();
  keys_loaded = load_monitor_keys() && keys_loaded;
  open_keyboard_leds();
  if (run_options.max_speed) conf.sound_enabled = 0;
  if (!run_options.recolor_dir.empty()) recolor_set_pack_dir(run_options.recolor_dir);
  tape_clear();
  tape_attach_devices();
  sd_attach_devices();
  wd_attach_devices();
  free_dos_attach();
  plug_file_dialogs();
  plug_sound_devices();
  if (!conf.skip_real) ide_scan_host_drives();
  ide_plug_devices();
  cmos_clock_source = read_host_clock;
  cmos_plug_devices();
  sound_output_open();

  host.display->set_title(window_title().c_str());
  apply_config();
  if (dos_rom_missing) con_warning("TR-DOS ROM not found: Beta 128 disk interface off\n");
  if (free_dos_present())
    con_print(CON_CYAN, "free DOS: no TR-DOS ROM, Velmor's own DOS page boots disks; it serves LOAD, RUN, "
                        "SAVE CODE and CAT and the documented 0x3D13 calls, not the other TR-DOS "
                        "commands or loaders that call into a TR-DOS ROM\n");
  reset_to(ResetTarget(conf.reset_target));
  drop_file_handler = open_dropped_file;
  const bool drive_a_was_empty = !has_disk(drives[0]);
  autoload(load_file_into_drive, load_file);
  if (!debugger_startup()) emulator_exit(EXIT_USAGE);
  if (run_options.headless) break_handler = stop_headless;
  if (!load_command_line_files(run_options.files, rom_load_failed || !keys_loaded, run_options.headless))
    emulator_exit(EXIT_FATAL);
  boot_opened_disk(drive_a_was_empty);
  session_start();

  if (!run_options.wav.empty()) {
    std::string message;
    if (!start_sound_recording(run_options.wav, REC_WAV, message)) {
      con_error("%s", message.c_str());
      run_progress.wav_recorded = false;
    }
  }

  // Named from where the emulator was started, before the configured directory is entered.
  if (!run_options.save.empty()) run_options.save = std::filesystem::absolute(run_options.save).string();
  if (conf.dir[0] && chdir(conf.dir) != 0) {
    int error = errno;
    con_error("can't change to directory <%s>", conf.dir);
    con_host_error(error);
  }
  reset_sound_timings();
  run_progress.machine_started = true;
}
