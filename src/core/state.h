// The machine state as a set of named sections, one per device. Each device keeps its state
// in one plain record (values only: no pointers, no containers) and registers it once when
// it is set up; reset() then resets it, a saved machine state holds it, and restoring that
// state continues the machine exactly where it was.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

using StateBytes = std::vector<uint8_t>;

struct StateSection {
  const char* name;  // unique; names the section inside a saved state
  // The device's plain record, saved and restored as its bytes (null: save/restore below).
  void* record = nullptr;
  size_t size = 0;
  // Called by reset() once the machine's own latches are cleared; null when nothing resets.
  void (*reset)() = nullptr;
  // State that is not one record (a memory image): appends its bytes to `out`.
  void (*save)(StateBytes& out) = nullptr;
  // Takes saved bytes back; returns 0 when they do not fit this configuration.
  int (*restore)(const uint8_t* data, size_t size) = nullptr;
  // Called once every section is restored: recomputes what derives from the records.
  void (*restored)() = nullptr;
};

// For sections that are not one record: values appended in order and read back in order.
inline void state_put(StateBytes& out, const void* data, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  out.insert(out.end(), bytes, bytes + size);
}
template <class T>
void state_put(StateBytes& out, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>, "a state record holds values only");
  state_put(out, &value, sizeof value);
}
struct StateReader {
  const uint8_t* at;
  size_t left;
  // False, and nothing read, when fewer than `size` bytes are left.
  bool get(void* data, size_t size) {
    if (size > left) return false;
    memcpy(data, at, size);
    at += size;
    left -= size;
    return true;
  }
  template <class T>
  bool get(T& value) {
    static_assert(std::is_trivially_copyable_v<T>, "a state record holds values only");
    return get(&value, sizeof value);
  }
};

// Adds a section; a section of the same name is replaced.
void register_state_section(const StateSection& section);
// Registers a section before main(), beside the record it names:
//   static StateRegistration saa_state({.name = "saa", .record = &saa, .size = sizeof saa,
//                                       .reset = saa_reset});
struct StateRegistration {
  explicit StateRegistration(const StateSection& section) { register_state_section(section); }
};
// Every section's reset, in the order the sections were registered (reset() calls it).
void reset_state_sections();
// The state of every registered section, taken between frames.
void save_machine_state(StateBytes& out);
// Puts a saved state back between frames. Returns 0 and a message when it does not fit
// the registered sections; the machine is then as it was.
int restore_machine_state(const StateBytes& state, std::string& error);
