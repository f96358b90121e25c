// Video capture: the filtered picture and the frame's sound as an uncompressed AVI
// stream written into a named pipe that an ffmpeg child process reads and encodes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The capture counter (the "#" of "ffmpeg.vout"); starts at 0.
extern unsigned capture_counter;
// Capture is running.
bool video_capture_running();
// "main.savevideo": starts capture when none runs, else stops it (also at exit and after
// a capture error). The file takes the next free number of "ffmpeg.vout"; the encoder
// writes a hidden file beside it, renamed to the capture's name only when the encoder ends
// with status 0 (otherwise the failure is shown and nothing is left).
void toggle_video_capture();
// After each emulated frame while capturing.
void capture_video_frame();
// With the frame's 16-bit stereo samples, while capturing and sound is on.
void capture_sound_frame(const void* samples, unsigned bytes);

// The three AVI header blocks (224 + 112 + 12 bytes) for a W x H picture at `fps` frames
// per second with sound at `rate` samples per second.
std::vector<uint8_t> avi_headers(unsigned width, unsigned height, unsigned fps, unsigned rate);
// "ffmpeg.vout" with its first "#" replaced by `counter`.
std::string capture_output_name(const std::string& pattern, unsigned counter);
// The encoder's argument vector: program, "-i", the pipe, the words of "ffmpeg.parm"
// (split at blanks, double quotes group), "-y", the output.
std::vector<std::string> encoder_arguments(const std::string& program, const std::string& pipe,
                                           const std::string& options, const std::string& output);
// The encoder's process id while capturing, else 0 (tests check it is gone after stopping).
int capture_child_pid();
// The pipe's path while capturing, else empty.
std::string capture_pipe_path();
