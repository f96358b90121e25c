// A scripted user for the tests of sheets: it presses, types, ticks and double-clicks what
// the test asks for in the next frame and records what the frame shows.
#pragma once
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"

// Items are named "group/label" ('&' and '#' dropped); items outside a group by their label,
// radio buttons by their option. While it lives it answers the message boxes (kept as
// alerts) and counts the tones (beeps).
struct ScriptedForm : HostDialogs {
  std::set<std::string> press;                // buttons and radio buttons to press
  std::map<std::string, std::string> type;    // fields to set
  std::map<std::string, bool> tick;           // check boxes to set
  std::map<std::string, int> activate;        // lists: the row to double-click; fields: Enter
  std::set<unsigned> keys;                    // keys pressed this frame
  std::string typed_text;
  bool closing = false;                       // Escape or the window's close button

  std::vector<std::string> alerts, labels;
  std::map<std::string, std::vector<std::vector<std::string>>> lists;
  std::map<std::string, bool> enabled;
  int beeps = 0;

  struct Tones final : HostAudio {
    int* count;
    explicit Tones(int* c) : count(c) {}
    int open(unsigned, unsigned) override { return 0; }
    void queue(const void*, unsigned) override {}
    unsigned queued_bytes() override { return 0; }
    void stop() override {}
    void restart() override {}
    void close() override {}
    bool is_open() const override { return false; }
    void tone(unsigned, unsigned) override { ++*count; }
  } tones{&beeps};
  HostDialogs* saved_dialogs = host.dialogs;
  HostAudio* saved_audio = host.audio;

  ScriptedForm() {
    host.dialogs = this;
    host.audio = &tones;
  }
  ~ScriptedForm() override {
    host.dialogs = saved_dialogs;
    host.audio = saved_audio;
  }
  ScriptedForm(const ScriptedForm&) = delete;
  ScriptedForm& operator=(const ScriptedForm&) = delete;

  MsgAnswer message_box(const char*, const char* text, MsgButtons, MsgIcon, MsgAnswer answer) override {
    alerts.push_back(text);
    return answer;
  }

  static std::string plain(const std::string& text) {
    std::string s;
    for (char c : text)
      if (c != '&' && c != '#') s += c;
    return s;
  }
  static std::vector<std::string> cells(const std::string& row, bool columns) {
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t tab; columns && (tab = row.find('\t', from)) != std::string::npos; from = tab + 1)
      out.push_back(row.substr(from, tab - from));
    out.push_back(row.substr(from));
    return out;
  }

  // One frame of the sheet: its controls shown, then the callbacks of what was asked for
  // (as the host runs them after the frame). Returns whether the sheet stays open.
  bool run(FormSheet& sheet) {
    labels.clear();
    lists.clear();
    std::vector<std::function<void()>> later;
    std::string group;
    for (const UiControl& c : sheet.controls(sheet.page)) {
      if (c.kind == UI_GROUP) {
        group = plain(c.label);
        continue;
      }
      auto name = [&group](const std::string& label) { return group.empty() ? plain(label) : group + "/" + plain(label); };
      std::string n = name(c.label);
      auto changed = c.changed, activated = c.activated;
      if (c.kind != UI_LABEL && c.kind != UI_RADIO) enabled[n] = c.enabled;
      if (c.kind == UI_LABEL) labels.push_back(c.label);
      if (c.kind == UI_BUTTON && c.enabled && press.count(n) && changed)
        later.push_back([changed, c] { changed(0, c.text); });
      if (c.kind == UI_CHECK && c.enabled && tick.count(n) && changed)
        later.push_back([changed, v = tick[n]] { changed(v, ""); });
      if (c.kind == UI_FIELD && c.enabled && type.count(n) && changed)
        later.push_back([changed, c, t = type[n]] { changed(c.value, t); });
      if (c.kind == UI_FIELD && c.enabled && activate.count(n) && activated)
        later.push_back([activated, c, t = type.count(n) ? type[n] : c.text] { activated(c.value, t); });
      if (c.kind == UI_RADIO) {
        for (size_t k = 0; k < c.options.size(); k++) {
          std::string o = name(c.options[k]);
          enabled[o] = c.enabled && (c.option_enabled.empty() || c.option_enabled[k]);
          if (enabled[o] && press.count(o) && changed) later.push_back([changed, k, c] { changed(int(k), c.options[k]); });
        }
      }
      if (c.kind == UI_LIST) {
        auto& rows = lists[n];
        for (const std::string& row : c.options) rows.push_back(cells(row, !c.columns.empty()));
        auto it = activate.find(n);
        if (it != activate.end() && size_t(it->second) < c.options.size()) {
          int row = it->second;
          std::string text = c.options[size_t(row)];
          if (changed) later.push_back([changed, row, text] { changed(row, text); });
          if (activated) later.push_back([activated, row, text] { activated(row, text); });
        }
      }
    }
    if (sheet.typed && (!keys.empty() || !typed_text.empty()))
      later.push_back([&sheet, k = std::vector<unsigned>(keys.begin(), keys.end()), t = typed_text] { sheet.typed(k, t); });
    bool open = true;
    for (size_t b = 0; b < sheet.buttons.size(); b++)
      if (press.count(plain(sheet.buttons[b]))) later.push_back([&sheet, &open, b] { open = open && !sheet.pressed(int(b)); });
    if (closing && sheet.escape_button >= 0)
      later.push_back([&sheet, &open] { open = open && !sheet.pressed(sheet.escape_button); });
    press.clear(), type.clear(), tick.clear(), activate.clear(), keys.clear(), typed_text.clear();
    closing = false;
    for (auto& f : later) f();
    if (sheet.done && sheet.done()) open = false;
    return open;
  }
};
