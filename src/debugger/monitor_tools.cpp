// Monitor commands over memory and machine: searches, the fill, the user watches, label
// import, the ripper's questions, paging edits, the other processor and the full screens.
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "config/config.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/ports.h"
#include "debugger/breakpoints.h"
#include "debugger/label_import.h"
#include "debugger/labels.h"
#include "debugger/monitor.h"
#include "debugger/ripper.h"
#include "host/host.h"
#include "video/painter.h"

namespace {

// Searches from the byte after the cursor, wrapping; `match` tells whether a place fits.
template <typename Match>
bool search(bool in_code, Match match) {
  uint32_t size = in_code ? 0x10000 : memory_source_size();
  if (!size) return false;
  // Offsets wrap, so a match may begin at the end of the memory and finish at its start.
  auto read = [&](uint32_t offset) {
    offset %= size;
    return in_code ? monitor_peek(offset) : memory_source_read(offset);
  };
  ProcessorView& v = monitor_view();
  uint32_t from = in_code ? (v.cursor == UNSET ? 0 : v.cursor) : v.memory_cursor;
  // Step runs from 1 to size, so the starting place is tried last: from #8000 the order is #8001
  // to #FFFF, then #0000 to #8000. A sole match under the cursor is therefore found again.
  for (uint32_t step = 1; step <= size; step++) {
    uint32_t at = (from + step) % size;
    if (!match(read, at)) continue;
    if (in_code) {
      code_set(at);
    } else {
      v.memory_cursor = at;
      v.low_nibble = false;
    }
    return true;
  }
  prompt_message("", "  not found   ");
  return false;
}

// Spaces are dropped before the digits are paired, so "1 23 4" gives #12 #34. An empty text, an
// odd number of digits or more than 8 bytes is refused, and `bytes` stays unchanged on refusal.
bool parse_pattern(const std::string& text, std::vector<uint8_t>& bytes) {
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  if (digits.empty() || digits.size() % 2 || digits.size() > 16) return false;
  // Checked before the conversion, because std::stoul throws on text that has no digits and would
  // quietly accept a pair such as "1G".
  for (char c : digits)
    if (!isxdigit(uint8_t(c))) return false;
  bytes.clear();
  for (size_t i = 0; i < digits.size(); i += 2) bytes.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return true;
}

bool yes(const std::string& answer) { return answer == "Y" || answer == "y" || answer == "1"; }

}  // namespace

bool find_text(bool in_code) {
  std::string text = monitor.find_text;
  // Edits a copy, so a cancelled or empty answer keeps the previous search text.
  if (!prompt_text("find string", "text: ", 8, text) || text.empty()) return false;
  monitor.find_text = text;
  return search(in_code, [&](auto read, uint32_t at) {
    for (size_t i = 0; i < text.size(); i++)
      if (read(at + uint32_t(i)) != uint8_t(text[i])) return false;
    return true;
  });
}

bool find_code(bool in_code) {
  uint32_t code = monitor.find_code, mask = monitor.find_mask;
  // Both answers are needed before either is stored; cancelling the mask also discards the new
  // code.
  if (!prompt_hex("find data", "code: ", 8, code) || !prompt_hex("find data", "mask: ", 8, mask)) return false;
  monitor.find_code = code;
  monitor.find_mask = mask;
  return search(in_code, [&](auto read, uint32_t at) {
    for (unsigned i = 0; i < 4; i++) {
      unsigned shift = 24 - 8 * i;  // the first byte is the most significant
      // XOR leaves the differing bits and the mask keeps those that matter. Code #3E000000 with
      // mask #FF000000 tests only the first byte for #3E; a zero mask fits everywhere.
      if ((read(at + i) ^ (code >> shift)) & (mask >> shift) & 0xFF) return false;
    }
    return true;
  });
}

void tools_fill_block() {
  // Lasts between calls, so the last valid pattern is offered again, even if its range prompt was
  // cancelled.
  static std::string pattern = "00";
  std::string text = pattern;
  std::vector<uint8_t> bytes;
  if (!prompt_text("fill memory block", "pattern (hex): ", 16, text)) return;
  if (!parse_pattern(text, bytes)) {
    prompt_message("fill memory block", "bad pattern");
    return;
  }
  pattern = text;
  uint32_t start = monitor.block_start, end = monitor.block_end;
  if (!prompt_range("fill memory block", start, end)) return;
  monitor.block_start = start, monitor.block_end = end;
  // The end address is included and the pattern restarts as needed: 01 02 03 over #8000 to #8004
  // writes 01 02 03 01 02. A start above the end writes nothing.
  for (uint32_t a = start, i = 0; a <= end; a++, i++) monitor_poke(a, bytes[i % bytes.size()]);
}

void tools_set_watches() {
  monitor.upper = UPPER_WATCHES;
  for (unsigned i = 0; i < 3; i++) {
    char title[16];
    snprintf(title, sizeof title, "watch %u", i + 1);
    // Cancelling ends the questions but keeps the watches entered before it.
    if (!prompt_hex(title, "address: ", 4, monitor.watches[i])) return;
  }
}

void tools_import_labels() {
  LabelTables tables = find_label_tables();
  // The menu index carries the meaning: 0 is the XAS table, 1 onwards are the ALASM tables in
  // order, and the lines after them import nothing. New items must keep this order.
  std::vector<std::string> items{tables.xas_description};
  std::vector<bool> enabled{tables.xas_bank != 0};
  for (const AlasmTable& t : tables.alasm) {
    char line[64];
    // The offset is shown as if the page were mapped at #C000: a position whose low 14 bits are
    // #0123 prints as #C123.
    snprintf(line, sizeof line, "%u ALASM labels in page %u, offset #%04X", t.count, t.position / PAGE_SIZE,
             (t.position & 0x3FFF) | 0xC000);
    items.push_back(line);
    enabled.push_back(true);
  }
  if (tables.alasm.empty()) {
    char line[64];
    snprintf(line, sizeof line, "No ALASM labels in whole %uK memory", conf.ram_size);
    items.push_back(line);
    enabled.push_back(false);
  }
  items.push_back("");
  enabled.push_back(false);
  items.push_back("CANCEL");
  enabled.push_back(true);
  int choice = prompt_menu("import labels", items, enabled);
  if (choice == 0) {
    char text[32];
    snprintf(text, sizeof text, "imported %d labels", import_xas_labels(tables.xas_bank));
    host.dialogs->message_box(tables.xas_description.c_str(), text, MSG_OK_ONLY, MSG_ICON_INFORMATION, MSG_OK);
  } else if (choice > 0 && size_t(choice) <= tables.alasm.size()) {
    // Tables start at menu index 1, hence the subtraction. The "No ALASM labels" line and CANCEL
    // lie beyond the table count and never get here.
    import_alasm_labels(tables.alasm[size_t(choice) - 1].position);
  }
}

// Works in two calls: with the ripper off it asks the questions and starts recording, and with it
// on it offers to save and then stops. Answering no to both traces leaves the flags 0, so the next
// call asks again.
void tools_ripper() {
  Z80& z = monitor_processor();
  if (!ripper.flags) {
    const char* title = "  ripper's tool  ";
    std::string reads = "Y", writes = "N";
    uint32_t unref = ripper.unref_byte;
    if (!prompt_text(title, "trace reads: ", 1, reads) || !prompt_text(title, "trace writes: ", 1, writes) ||
        !prompt_hex(title, "unref. byte: ", 2, unref)) {
      stop_ripper();
      return;
    }
    start_ripper(z, yes(reads), yes(writes), uint8_t(unref));
    return;
  }
  FileDialogRequest request;
  request.title = "Save ripped data";
  request.directory = std::filesystem::current_path().string();
  request.filters = {{"Memory dump", "*.bin"}};
  std::string path = host.dialogs->save_file(request);
  if (!path.empty()) {
    // The extension is added before the existence test, so the question concerns the file that
    // will really be written.
    if (std::filesystem::path(path).extension().empty()) path += ".bin";
    bool write = !std::filesystem::exists(path) ||
                 host.dialogs->message_box("Save ripped data", (path + " already exists.\nReplace it?").c_str(),
                                           MSG_YES_NO, MSG_ICON_QUESTION, MSG_NO) == MSG_YES;
    std::string error;
    if (write && !save_ripped(z, path, error))
      host.dialogs->message_box("Error", ("can't write " + path + ":\n" + error).c_str(), MSG_OK_ONLY,
                                MSG_ICON_ERROR, MSG_OK);
  }
  // Reached after a cancelled dialog, a refused replacement or a failed write too, so the
  // recording ends in each case and cannot be saved by a second try.
  stop_ripper();
}

void tools_set_bank() {
  uint32_t value = machine.p7FFD;
  if (!edit_hex_at(77, 2, 2, value, 0)) return;
  machine.p7FFD = uint8_t(value);
  // The port value was stored directly, so the memory mapping must be rebuilt from it here.
  set_banks();
}

void tools_set_high_memory() {
  static const struct {
    uint8_t model;
    uint32_t port;
  } ports[] = {{SCORPION, 0x1FFD}, {PROFSCORP, 0x1FFD}, {KAY, 0x1FFD}, {PLUS3, 0x1FFD}, {PROFI, 0xDFFD},
               {ATM450, 0xFDFD},   {ATM710, 0xFF77},    {ATM3, 0xFF77}};
  uint32_t port = 0xDFF7;  // the CMOS address
  uint32_t value = machine.cmos_addr;
  // Models missing from the table keep the defaults above and edit the CMOS address.
  for (const auto& p : ports)
    if (p.model == conf.memory_model) port = p.port;
  if (port == 0x1FFD) value = machine.p1FFD;
  if (port == 0xDFFD) value = machine.pDFFD;
  if (port == 0xFDFD) value = machine.pFDFD;
  if (port == 0xFF77) value = machine.pFF77;
  if (!edit_hex_at(77, 3, 2, value, 0)) return;
  // Goes through the port, unlike tools_set_bank, so the port's own handling applies the value.
  port_out(port, uint8_t(value));
}

void tools_switch_processor() {
  unsigned other = monitor.processor ^ 1;
  Z80* z = debug_processor(other);
  if (!z) {
    prompt_message("cpu", "no General Sound processor\nin this configuration");
    return;
  }
  // Drops a break still pending on the processor about to be shown.
  z->break_now = 0;
  monitor.processor = other;
  ProcessorView& v = monitor_view();
  // Only a view with no cursor yet starts at PC; a later visit finds its cursor where it was left.
  // The view is fetched after the switch, so it belongs to the new processor.
  if (v.cursor == UNSET) v.cursor = v.top = z->pc & 0xFFFF;
}

void tools_show_screen(unsigned kind) {
  paint_for_monitor(kind);
  TextScreen screen;
  screen_clear(screen);
  screen.picture.columns = MON_COLUMNS;
  screen.picture.rows = MON_ROWS;
  picture_from_frame_buffer(screen.picture);
  // The returned key is ignored; with no key source the picture is not shown.
  if (monitor_key_source) monitor_key_source(screen);
}
