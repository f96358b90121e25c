// Builders of the settings pages' controls, each bound to a field of the working copy.
// Included by the page files only.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/settings.h"
#include "config/ini.h"
#include "host/host.h"

namespace settings_ui {

// A check box over a 0/1 field; `then` runs after a change.
template <typename Field>
UiControl check(const char* text, Field& field, const char* key,
                std::function<void()> then = nullptr) {
  UiControl c;
  c.kind = UI_CHECK;
  c.label = text;
  c.value = field != 0;
  c.tip = key;
  c.changed = [&field, then](int v, const std::string&) {
    field = Field(v != 0);
    if (then) then();
  };
  return c;
}

// An integer field; `then` runs after a change.
template <typename Field>
UiControl number(const char* text, Field& field, const char* key,
                 std::function<void()> then = nullptr) {
  UiControl c;
  c.kind = UI_NUMBER;
  c.label = text;
  c.value = int(field);
  c.tip = key;
  c.changed = [&field, then](int v, const std::string&) {
    field = Field(v);
    if (then) then();
  };
  return c;
}

template <typename Field>
UiControl slider(const char* text, Field& field, int low, int high, const char* key) {
  UiControl c = number(text, field, key);
  c.kind = UI_SLIDER;
  c.min = low;
  c.max = high;
  return c;
}

// A list of choices; `set` takes the index chosen.
inline UiControl choice(const char* text, int current, std::vector<std::string> options,
                        const char* key, std::function<void(int)> set) {
  UiControl c;
  c.kind = UI_CHOICE;
  c.label = text;
  c.value = current;
  c.options = std::move(options);
  c.tip = key;
  c.changed = [set](int v, const std::string&) { set(v); };
  return c;
}

// A choice over a small coded field: `codes[i]` is what option i stores.
template <typename Field>
UiControl coded(const char* text, Field& field, std::vector<std::string> options,
                std::vector<int> codes, const char* key, bool radio = false) {
  int current = -1;
  for (size_t i = 0; i < codes.size(); i++)
    if (codes[i] == int(field)) current = int(i);
  UiControl c = choice(text, current, std::move(options), key,
                       [&field, codes](int v) { field = Field(codes[size_t(v)]); });
  if (radio) c.kind = UI_RADIO;
  return c;
}

// A text field over a character buffer.
template <size_t N>
UiControl field(const char* text, char (&buffer)[N], const char* key) {
  UiControl c;
  c.kind = UI_FIELD;
  c.label = text;
  c.text = buffer;
  c.tip = key;
  c.changed = [&buffer](int, const std::string& t) { copy_field(buffer, t); };
  return c;
}

// The pages, by file.
std::vector<UiControl> memory_page(SettingsSheet& s);
std::vector<UiControl> ula_page(SettingsSheet& s);
std::vector<UiControl> hdd_page(SettingsSheet& s);
std::vector<UiControl> eff7_page(SettingsSheet& s);
std::vector<UiControl> video_page(SettingsSheet& s);
std::vector<UiControl> ay_page(SettingsSheet& s);
std::vector<UiControl> sound_page(SettingsSheet& s);
std::vector<UiControl> leds_page(SettingsSheet& s);
std::vector<UiControl> input_page(SettingsSheet& s);
std::vector<UiControl> tape_page(SettingsSheet& s);
std::vector<UiControl> beta128_page(SettingsSheet& s);

}  // namespace settings_ui
