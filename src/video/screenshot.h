// Screenshots of the current frame: the raw ZX screen (SCR), BMP and PNG of the picture
// the active filter draws.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The filtered picture as 24-bit rows (blue, green, red), each padded to a multiple of
// 4 bytes, top row first.
struct Picture24 {
  unsigned width = 0, height = 0, row_bytes = 0;
  std::vector<uint8_t> rows;
};

// The active filter's picture of the frame (frame_picture) converted.
void render_picture24(Picture24& picture);
// Converts `height` rows of a host picture in `format` (a HostPixelFormat).
void convert_to_picture24(const uint8_t* pixels, unsigned pitch, unsigned width, unsigned height,
                          unsigned format, Picture24& picture);

// 1 on success, 0 on a failed write.
int write_bmp(FILE* file, const Picture24& picture);
int write_png(FILE* file, const Picture24& picture);
// Writes `width` x `height` 0x00RRGGBB pixels, top row first, as a 24-bit BMP file at `path`
// (the recolor packs' image format); 1 on success.
int write_bmp_file(const std::string& path, unsigned width, unsigned height, const uint32_t* pixels);

// The screenshot counter (starts 0 at program start; the next free number is used).
extern unsigned screenshot_counter;
// "main.screenshot": "sshot%06u" with the "ScrShot" extension in the write folder; a failure
// shows the host's error text on the status line and the console.
void take_screenshot();
// Writes a screenshot of the format chosen by the file name's extension (".scr", ".bmp",
// ".png") through a temporary beside it; 0 with `error` set when it cannot be written or the
// extension is none of them (the old file stays).
int write_screenshot_file(const std::string& path, std::string& error);
