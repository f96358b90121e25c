#include "app/exit.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "app/actions.h"
#include "app/cmdline.h"
#include "app/display.h"
#include "app/file_dialogs.h"
#include "app/modem.h"
#include "app/monitor_loop.h"
#include "app/overlay.h"
#include "app/session.h"
#include "config/companion.h"
#include "host/console.h"
#include "host/host.h"
#include "media/fileload.h"
#include "media/ide.h"
#include "sound/recorder.h"
#include "video/capture.h"
#include "video/screenshot.h"

RunProgress run_progress;

// The --screenshot picture; 0 when it was asked for and not written. Without an emulated
// frame (a fatal error at start-up) there is no picture to write.
static int write_exit_screenshot() {
  const std::string& name = run_options.screenshot;
  if (name.empty()) return 1;
  std::string error = "the emulator stopped before its first frame";
  if (run_progress.frame_painted && write_screenshot_file(name, error)) return 1;
  con_error("can't write screenshot <%s>: %s", name.c_str(), error.c_str());
  return 0;
}

// Seconds since the process started (the kernel counts it in clock ticks since boot).
static double seconds_since_start() {
  long ticks_per_second = sysconf(_SC_CLK_TCK);
  unsigned long long start = 0;
  if (FILE* f = fopen("/proc/self/stat", "r")) {
    // Field 22 follows the command name, whose parentheses may enclose blanks.
    char line[1024];
    size_t n = fread(line, 1, sizeof line - 1, f);
    fclose(f);
    line[n] = 0;
    const char* p = strrchr(line, ')');
    for (int field = 2; p && field < 22; field++) p = strchr(p + 1, ' ');
    if (p) start = strtoull(p + 1, nullptr, 10);
  }
  timespec now;
  clock_gettime(CLOCK_BOOTTIME, &now);
  return double(now.tv_sec) + now.tv_nsec * 1e-9 - double(start) / double(ticks_per_second);
}

// --stats: what a benchmark reads from the run.
static void print_stats() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  double user = double(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec * 1e-6;
  double system = double(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec * 1e-6;
  double since_first = first_frame_ns ? double(host_time_ns() - first_frame_ns) * 1e-9 : 0;
  if (first_frame_ns)
    con_print(CON_WHITE, "stats: first frame %.0f ms after the start\n", (seconds_since_start() - since_first) * 1000);
  con_print(CON_WHITE, "stats: %ld frames, CPU %.3f s (user %.3f s, system %.3f s)\n", run_progress.frames_run, user + system,
            user, system);
  AudioStats sound = host.audio->stats();
  if (sound.blocks)
    con_print(CON_WHITE, "stats: sound latency %.1f ms average, %.1f ms most, %llu underruns\n",
              sound.latency_sum_ms / double(sound.blocks), sound.latency_max_ms, (unsigned long long)sound.underruns);
}

// --save: the snapshot of the machine as the run leaves it; 1 when written (or not asked for).
static int write_exit_snapshot() {
  if (run_options.save.empty() || !run_progress.machine_started) return 1;
  std::string error;
  if (save_snapshot(run_options.save, error)) return 1;
  con_error("%s", error.c_str());
  return 0;
}

void emulator_exit(int status) {
  if (run_options.stats) print_stats();
  bool outputs_written = true;
  if (video_capture_running()) toggle_video_capture();
  if (sound_recording_mode() != REC_OFF) {
    std::string message;
    if (stop_sound_recording(nullptr, message)) {
      con_print(CON_GREEN, "%s\n", message.c_str());
    } else {
      con_error("%s", message.c_str());
      outputs_written = false;
    }
  }
  ask_disks_at_exit();
  if (!write_exit_screenshot()) outputs_written = false;
  if (!write_exit_snapshot()) outputs_written = false;
  if (!run_options.wav.empty() && (!run_progress.wav_recorded || sound_recording_failed())) outputs_written = false;
  if (!debugger_exit()) outputs_written = false;
  // Scripted runs leave the configuration file as it is.
  if (run_progress.machine_started && !run_options.headless) session_save();
  close_keyboard_leds();
  ide_close();
  modem_close();
  remove_help_page();
  std::string error;
  if (!save_cmos_nvram(error) && !error.empty()) {
    con_error("can't write CMOS/NVRAM");
    con_host_error_text(error.c_str());
  }
  // Before the static objects go: the sound device's thread would run on a destroyed output.
  host_shutdown();
  con_print(CON_WHITE, "\nsee you later!\n");
  fflush(stdout);
  exit(status ? status : outputs_written ? 0 : EXIT_OUTPUT_FAILED);
}
