// Sound recording: the mixed output as a WAV file, or AY chip 0's register stream
// as a VTX file compressed by the external "lha" archiver.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct AyChip;
struct FrameSoundBlock;

enum : uint8_t { REC_OFF = 0, REC_WAV = 1, REC_VTX = 2 };

// VTX chip types, in the order the properties dialog offers them.
enum : uint8_t { VTX_ABC_AY, VTX_ABC_YM, VTX_ACB_AY, VTX_ACB_YM, VTX_MONO_AY, VTX_MONO_YM };
extern const char* const vtx_chip_names[6];

// What the "Save VTX - Properties" dialog asks for.
struct VtxProperties {
  std::string song, author, software, tracker, comment;  // up to 200 characters each
  uint8_t chip_type = VTX_ABC_AY;
  uint16_t year = 0;
};

// The preselected chip type: "ABC YM" when volume table entries 4 and 5 differ.
uint8_t vtx_default_chip_type(const uint16_t volume_table[32]);

// The recorder's mode (REC_*).
uint8_t sound_recording_mode();
// Whether the last recording ended by a failed write (cleared when one starts).
bool sound_recording_failed();
// Starts a recording into `path` (REC_WAV or REC_VTX); a name without an extension
// gets ".wav" or ".vtx". 0 with `message` set when the file cannot be created.
int start_sound_recording(const std::string& path, uint8_t mode, std::string& message);
// Finishes the running recording. `props` is used for VTX (null: defaults). 1 with
// the completion message ("WAV save done", "VTX save done"), 0 with the error text.
int stop_sound_recording(const VtxProperties* props, std::string& message);

// Per frame, by the sound frame end once the block is complete: appends the block in
// WAV mode. A short write finishes the file at once, as if the user had stopped; 0
// with the message then.
int sound_record_block(const FrameSoundBlock& block, std::string& message);
// Per frame, from the sound frame end: logs chip 0's registers 0-13 in VTX mode.
void sound_recorder_log_frame(const AyChip& chip);

// The frames a VTX recording keeps after trimming silence, interleaved by register
// (byte k × n + f = register k of frame f).
std::vector<uint8_t> vtx_interleave(const std::vector<uint8_t>& frames);
// Runs "lha a vtx.lzh vtx.tmp" over `data` in a private temporary directory and
// returns the compressed stream of the archive's one member. 0 with the message.
int lha_compress(const std::vector<uint8_t>& data, std::vector<uint8_t>& packed,
                 std::string& message);
