/*
 * Keeps the table of registered state sections and turns it into one byte string and back. Saving
 * walks the table in registration order and writes each section that has a record or a save
 * function. Restoring first splits the bytes and checks them against the table, then takes a
 * snapshot of the running machine, and only then overwrites it. If a section refuses its bytes,
 * the snapshot is put back, so a failed restore leaves the old state in place.
 */
#include "core/state.h"

#include <cstring>

// Function-local, so that sections may register before main().
static std::vector<StateSection>& sections() {
  static std::vector<StateSection> table;
  return table;
}

// A section with only reset or restored hooks takes no part in saving or in the checks of a
// restore.
static bool saved(const StateSection& s) { return s.record || s.save; }

void register_state_section(const StateSection& section) {
  for (StateSection& s : sections())
    if (!strcmp(s.name, section.name)) {
      // Replaced in place, so the section keeps its position in the reset and save order.
      s = section;
      return;
    }
  sections().push_back(section);
}

void reset_state_sections() {
  for (const StateSection& s : sections())
    if (s.reset) s.reset();
}

// A saved section: [name length][name][size, 4 bytes little-endian][size bytes].
void save_machine_state(StateBytes& out) {
  out.clear();
  for (const StateSection& s : sections()) {
    if (!saved(s)) continue;
    size_t length = strlen(s.name);
    // The length has one byte, so a section name must not exceed 255 characters.
    out.push_back(uint8_t(length));
    out.insert(out.end(), s.name, s.name + length);
    size_t size_at = out.size();
    // The size is filled in afterwards, because a save function's length is known only once it has
    // run.
    out.resize(size_at + 4);
    if (s.record)
      out.insert(out.end(), static_cast<const uint8_t*>(s.record), static_cast<const uint8_t*>(s.record) + s.size);
    else
      s.save(out);
    uint32_t size = uint32_t(out.size() - size_at - 4);
    for (int i = 0; i < 4; i++) out[size_at + i] = uint8_t(size >> 8 * i);
  }
}

struct SavedSection {
  std::string name;
  const uint8_t* data;
  size_t size;
};

static bool split_sections(const StateBytes& state, std::vector<SavedSection>& out) {
  size_t at = 0;
  while (at < state.size()) {
    size_t length = state[at++];
    // The 4 covers the size field behind the name, so the reads below stay inside the state.
    if (state.size() - at < length + 4) return false;
    std::string name(reinterpret_cast<const char*>(&state[at]), length);
    at += length;
    size_t size = 0;
    for (int i = 0; i < 4; i++) size |= size_t(state[at++]) << 8 * i;
    if (state.size() - at < size) return false;
    // The entry points into `state`, which must outlive the list and stay unchanged.
    out.push_back({name, &state[at], size});
    at += size;
  }
  return true;
}

static const SavedSection* find_saved(const std::vector<SavedSection>& saved_sections, const char* name) {
  for (const SavedSection& s : saved_sections)
    if (s.name == name) return &s;
  return nullptr;
}

// Restores every section from a state already checked for presence and record sizes;
// the name of the first section that refused its bytes, or null.
static const char* apply_sections(const std::vector<SavedSection>& saved_sections) {
  for (const StateSection& s : sections()) {
    if (!saved(s)) continue;
    const SavedSection* from = find_saved(saved_sections, s.name);
    if (s.record)
      memcpy(s.record, from->data, s.size);
    else if (!s.restore(from->data, from->size))
      return s.name;
  }
  return nullptr;
}

static void after_restore() {
  for (const StateSection& s : sections())
    if (s.restored) s.restored();
}

int restore_machine_state(const StateBytes& state, std::string& error) {
  std::vector<SavedSection> saved_sections;
  if (!split_sections(state, saved_sections)) {
    error = "the machine state is damaged";
    return 0;
  }
  // Checks the whole table before anything is written. Sections in the state that this machine
  // lacks are ignored.
  for (const StateSection& s : sections()) {
    if (!saved(s)) continue;
    const SavedSection* from = find_saved(saved_sections, s.name);
    if (!from || (s.record && from->size != s.size)) {
      error = std::string("the machine state does not fit this machine (") + s.name + ")";
      return 0;
    }
  }
  StateBytes now;
  save_machine_state(now);
  if (const char* refused = apply_sections(saved_sections)) {
    std::vector<SavedSection> current;
    split_sections(now, current);
    // Also undoes the sections applied before the refusal; the restored hooks then recompute their
    // derived values from the old records.
    apply_sections(current);
    after_restore();
    error = std::string("the machine state does not fit this machine (") + refused + ")";
    return 0;
  }
  after_restore();
  return 1;
}
