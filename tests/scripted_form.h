// A scripted HostForm for the tests of dialogs built on run_form: it presses, types and
// ticks what the test asks for in the next frame and records what the frame shows.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"

// A form that presses what the test asks for in the next frame and records what it shows.
// Items are named "group/label" ("&" dropped); items outside a group by their label.
struct ScriptedForm : HostForm {
  std::set<std::string> press;                // buttons to press
  std::map<std::string, std::string> type;    // fields to set
  std::map<std::string, bool> tick;           // check boxes to set
  std::map<std::string, int> activate;        // lists: the row to double-click
  std::set<unsigned> keys;                    // keys pressed this frame
  std::string typed_text;
  bool closing = false;

  std::vector<std::string> alerts, labels;
  std::map<std::string, std::vector<std::vector<std::string>>> lists;
  std::map<std::string, bool> enabled, writable;
  int beeps = 0;
  std::string group;

  static std::string plain(const char* text) {
    std::string s;
    for (const char* c = text; *c; c++)
      if (*c != '&') s += *c;
    return s;
  }
  std::string name(const char* text) const { return group.empty() ? plain(text) : group + "/" + plain(text); }

  // One frame of `frame`; the requests are used up. Returns what the frame returned.
  template <typename Frame>
  bool run(Frame frame) {
    labels.clear();
    lists.clear();
    bool open = frame(*this);
    press.clear(), type.clear(), tick.clear(), activate.clear(), keys.clear(), typed_text.clear();
    closing = false;
    return open;
  }

  void label(const std::string& text) override { labels.push_back(text); }
  void same_line() override {}
  void begin_group(const char* title) override { group = plain(title); }
  void end_group() override { group.clear(); }
  bool button(const char* text, bool on) override {
    enabled[name(text)] = on;
    return on && press.count(name(text));
  }
  bool edit(const char* id, std::string& text, size_t max, bool can_write, bool* focused) override {
    writable[name(id)] = can_write;
    auto it = type.find(name(id));
    if (focused) *focused = it != type.end();
    if (it == type.end() || !can_write) return false;
    text = it->second.substr(0, max);
    return true;
  }
  bool checkbox(const char* text, bool& value, bool on) override {
    enabled[name(text)] = on;
    auto it = tick.find(name(text));
    if (it == tick.end() || !on) return false;
    value = it->second;
    return true;
  }
  bool radio(const char* text, bool, bool on) override {
    enabled[name(text)] = on;
    return on && press.count(name(text));
  }
  bool list(const char* id, const std::vector<std::string>&, const std::vector<int>&,
            const std::vector<std::vector<std::string>>& rows, int& selected, int) override {
    lists[name(id)] = rows;
    auto it = activate.find(name(id));
    if (it == activate.end()) return false;
    selected = it->second;
    return true;
  }
  void focus_next() override {}
  bool key_pressed(unsigned code) override { return keys.count(code) != 0; }
  std::string typed() override { return typed_text; }
  void beep(unsigned, unsigned) override { beeps++; }
  void alert(const std::string& text) override { alerts.push_back(text); }
  bool close_requested() override { return closing; }
};
