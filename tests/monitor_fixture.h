// A machine stopped in the monitor with a pasmo-built program, keys typed from a script.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "app/monitor_loop.h"
#include "debugger/breakpoints.h"
#include "debugger/monitor.h"
#include "machine_fixture.h"
#include "tool_util.h"

struct KeyScript {
  static inline std::deque<MonitorKey> keys;
  static inline TextScreen shown;  // the screen of the last wait
  // Code 0 (the monitor must close) once the script is used up.
  static MonitorKey next(const TextScreen& screen) {
    shown = screen;
    if (keys.empty()) return {0, 0};
    MonitorKey key = keys.front();
    keys.pop_front();
    return key;
  }
  // Characters typed, then Enter.
  static void line(const std::string& text) {
    for (char c : text) keys.push_back({2, c});
    keys.push_back({MK_ENTER, 0});
  }
  static void key(unsigned code) { keys.push_back({code, 0}); }
};

class MonitorTest : public ::testing::Test {
 protected:
  // Assembles `source` (org 8000h) and stops the machine at `start` in the monitor.
  void stop_in(const std::string& source, const char* start = "start") {
    setup_machine();
    program_ = pasmo_program(source);
    ASSERT_FALSE(program_.bytes.empty()) << program_.error;
    for (size_t i = 0; i < program_.bytes.size(); i++) *cpu.direct_mem(uint32_t(0x8000 + i)) = program_.bytes[i];
    cpu.pc = at(start);
    cpu.sp = 0xC000;
    monitor = MonitorState{};
    monitor_key_source = KeyScript::next;
    KeyScript::keys.clear();
    debug_check_hook = debug_check;
    break_handler = [](Z80& z) {
      stops.push_back(z);
      monitor_enter(z);
      script_loop(z);
    };
    break_request = 1;
    monitor_enter(cpu);
    draw_monitor(monitor_background);  // as the key loop draws it before each wait
  }
  // The monitor's loop over the scripted actions while the processor is stopped; the
  // registers whenever the monitor has control again after an action.
  static void script_loop(Z80& z) {
    while (break_request && !actions.empty()) {
      std::string name = actions.front();
      actions.pop_front();
      EXPECT_TRUE(run_monitor_action(name.c_str())) << name;
      if (break_request) stops.push_back(z);
    }
  }
  // Runs the actions from the current stop, with the machine running in between when an
  // action resumes it; the registers after each action.
  std::vector<TZ80State> run_actions(const std::vector<std::string>& list, int frames = 6) {
    actions.assign(list.begin(), list.end());
    stops.clear();
    script_loop(cpu);
    for (int i = 0; i < frames && (!actions.empty() || !break_request); i++) {
      cpu.mem_if = main_memory_interface();
      if (cpu.debug_checks) run_frame_debug();
      else run_frame();
      wrap_frame();
    }
    EXPECT_TRUE(actions.empty() && break_request) << "the program did not stop again";
    return stops;
  }
  void TearDown() override {
    monitor_key_source = nullptr;
    break_handler = nullptr;
    debug_check_hook = nullptr;
  }
  uint32_t at(const char* label) { return program_.symbols.at(label); }
  std::string row(int r) {
    TextScreen s;
    draw_monitor(s);
    return screen_row(s, r);
  }
  static inline std::deque<std::string> actions;
  static inline std::vector<TZ80State> stops;
  PasmoProgram program_;
};
