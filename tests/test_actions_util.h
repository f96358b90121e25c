// A small machine for the action, overlay, screenshot and capture tests: a Pentagon with
// the default configuration, a private program directory and a scripted host input.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "app/actions.h"
#include "app/input.h"
#include "config/paths.h"
#include "config/status.h"
#include "core/z80_tables.h"
#include "host/host.h"
#include "machine_fixture.h"
#include "video/extmodes.h"
#include "video/filters.h"
#include "video/painter.h"

namespace actions_test {

namespace fs = std::filesystem;

// Presses in the order given; each pump hands out the next code (0 when none is left).
class ScriptedKeys final : public HostInput {
 public:
  uint8_t keys[256] = {};
  std::vector<unsigned> events;
  unsigned pumps = 0;
  void (*on_pump)() = nullptr;
  unsigned pump_events() override {
    pumps++;
    if (on_pump) on_pump();
    if (events.empty()) return 0;
    unsigned e = events.front();
    events.erase(events.begin());
    return e;
  }
  void read_keyboard(uint8_t out[256]) override { memcpy(out, keys, 256); }
  void read_mouse(HostMouse& m) override { m = HostMouse{}; }
  void read_joystick(HostJoystick& j) override { j = HostJoystick{}; }
  bool take_dropped_file(std::string&) override { return false; }
  void flush() override {}
};

class MachineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    host_use_headless();
    dir = fs::temp_directory_path() / ("velmor-actions-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    saved_base = config_base_dir;
    saved_write = write_dir;
    config_base_dir = write_dir = dir.string();
    build_flag_tables();
    setup_machine(PENTAGON, 128);
    conf.full_scr = 0;
    init_video_tables();
    plug_video_devices();
    apply_video_settings();
    cpu.sp = 0xFF00;
    reset(RT_BASIC48);
    render_skipped = 0;
    exit_requested = 0;
    adjust_mode = 0xFF;
    timing_item = sound_item = 0;
    step_small = 100;
    step_large = 1000;
    input = InputDevice{};
  }
  void TearDown() override {
    host_use_headless();
    config_base_dir = saved_base;
    write_dir = saved_write;
    exit_requested = 0;
    status_timer = 0;
    // Leave the shared input state as a fresh process has it.
    input = InputDevice{};
    memset(zx_keys, 0xFF, sizeof zx_keys);
    memset(zx_keys2, 0xFF, sizeof zx_keys2);
    half_rows_read = 0xFF;
    input_use = 0;
    trace_banks = 0;
    conf.atm_keyboard = 0;
    fs::remove_all(dir);
  }
  static void poke(uint32_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) main_fast_mem.write(address++, b);
  }
  static void run_action(const char* name) {
    const ActionEntry* e = find_action(main_actions, name);
    ASSERT_NE(e, nullptr) << name;
    e->handler();
  }
  static std::string status() { return status_timer > 0 ? std::string(status_text) : std::string(); }
  // `text` with its '@' standing for the write folder.
  std::string at_dir(std::string text) const {
    size_t at = text.find('@');
    if (at != std::string::npos) text.replace(at, 1, dir.string());
    return text;
  }

  fs::path dir;
  std::string saved_base, saved_write;
};

}  // namespace actions_test
