// General Sound's high-level mode (GSTYPE BASS): the card's command protocol interpreted
// on the host, its modules and samples played by the audio library. Parameters of a command
// are the data register's value when the command comes; uploads and longer parameters follow
// the command through port #B3.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t GS_HLE_MEMORY = 0x74000;  // bytes of card memory for modules and samples
constexpr unsigned GS_HLE_SAMPLES = 64;
constexpr unsigned GS_HLE_NOTES = 96;

struct GsSample {
  uint32_t start, length;         // in card memory
  uint32_t loop_start, loop_end;  // a loop end inside the sample makes it loop
  uint8_t volume, note;
};

// What the bytes written to #B3 after a command are.
enum : uint8_t { HLE_DATA_NONE, HLE_DATA_MODULE, HLE_DATA_SAMPLE, HLE_DATA_DAC };

// The high-level card's state, a plain record (the audio library's channels are not part of it).
struct GsHleState {
  uint8_t data;                  // the data register: the last byte written to #B3
  uint8_t status;                // 0x7E, or 0xFE while answer bytes wait
  uint8_t answer[4];
  uint8_t answer_count, answer_pos;
  uint8_t data_mode;             // HLE_DATA_*
  uint8_t command;               // the command whose parameter bytes follow
  uint8_t params_left;
  uint32_t param_value;          // parameter bytes so far, low byte first
  uint8_t module_volume, effects_volume;  // 0-64
  uint8_t current_sample;        // a sample number, 1-64 (0 none)
  uint8_t sample_count;
  uint32_t loaded;               // bytes of card memory in use
  uint32_t module_length;        // 0: no module
  uint32_t sample_start;         // where the sample being loaded starts
  uint8_t muted;
  uint8_t next_channel;          // where a sample goes when no channel is free
  uint8_t channel_sample[4];     // sample number per channel (0 none)
  uint8_t channel_playing[4];
  uint32_t channel_pos[4];
  GsSample samples[GS_HLE_SAMPLES];
  uint8_t unhandled[32];         // a bit per command code that was not handled
};
extern GsHleState gs_hle;
extern uint8_t gs_hle_memory[GS_HLE_MEMORY];

// Playback rate of a note: 3546894.5 / period, the period 6848 at note 0 and 2^(-1/12) less per note.
double gs_note_frequency(unsigned note);

// The high-level card's reset (commands #F3/#F4, port #33 bit 7, the dialog, a machine
// reset with GSReset): the module and samples are released and the card memory is empty.
void gs_hle_reset();
// Leaving high-level mode: the audio library's channels are freed.
void gs_hle_release();
// The host's ports #33, #B3 and #BB (low byte), at cpu.t.
void gs_hle_out(uint8_t port_lo, uint8_t value);
uint8_t gs_hle_in(uint8_t port_lo);

// The monitor dialog's list: "%-.20s (%s)" for the module, then one line per sample.
std::vector<std::string> gs_hle_list();
// Its "unhandled GS commands:" field: "%02X " per command code.
std::string gs_hle_unhandled_text();
void gs_hle_clear_unhandled();
// "&Play" or a double click on list entry `entry`: 0 starts or stops the module, n plays sample n.
void gs_hle_activate(unsigned entry);

// Writes the loaded module's bytes unchanged ("Save music from GS"). 0 with `error` set
// when there is no module or the file cannot be written.
int gs_save_module(const std::string& path, std::string& error);
