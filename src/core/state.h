// The machine state as a set of named sections, one per device. Each device keeps its state
// in one plain record (values only: no pointers, no containers) and registers it once when
// it is set up; reset() then resets it, a saved machine state holds it, and restoring that
// state continues the machine exactly where it was.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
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

// Adds a section; a section of the same name is replaced.
void register_state_section(const StateSection& section);
// Registers a section before main(), beside the record it names:
//   static StateRegistration tape_state({.name = "tape", .record = &tape, ...});
struct StateRegistration {
  explicit StateRegistration(const StateSection& section) { register_state_section(section); }
};
// Every section's reset, in the order the sections were registered.
void reset_state_sections();
// The state of every registered section.
void save_machine_state(StateBytes& out);
// Puts a saved state back. Returns 0 and a message when it does not fit the registered
// sections; the machine is then as it was.
int restore_machine_state(const StateBytes& state, std::string& error);
