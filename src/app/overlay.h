// What the emulator draws over the emulated picture, once per displayed frame, straight
// into the frame buffer: the status line, the seven indicators, the sticky-key panel;
// plus the frame-rate count and the host keyboard lights driven by the sound chip.
#pragma once
#include <cstdint>

#include "media/wd1793.h"  // the disk activity counters the LOAD indicator shows

// A frame-buffer pixel position; x is a multiple of 8 for the indicator places.
struct LedPlace {
  bool enabled = false;
  int x = 0, y = 0;
};

enum LedIndex { LED_AY, LED_PERF, LED_LOAD, LED_INPUT, LED_TIME, LED_OSW, LED_MEMBAND, LED_COUNT };
extern LedPlace led_place[LED_COUNT];

extern double fps_value;
extern uint32_t fps_frames;
extern uint64_t fps_tsc;

// Base of the tape timer of the LOAD indicator; TAPE_TIME_UNKNOWN when not known.
constexpr int64_t TAPE_TIME_UNKNOWN = -2100000000;
extern int64_t tape_time_base;

// Recomputes led_place from the [LEDS] positions for a W x H picture (video set-up).
void compute_led_places(unsigned width, unsigned height);

// Frame loop step 11, once per emulated frame: counts the frame rate, and draws when the
// frame is `shown` (not skipped).
void draw_overlay(bool shown);

// The 6x8 font's characters side by side at pixel (x, y), starting `shift` pixels into the
// cell; pixels are replaced, the touched cells get `colour` as ink. Clipped to the picture.
void draw_text(int x, int y, const char* text, uint8_t colour, unsigned shift = 0);
// The 8x16 font, one cell per character, with a whole colour byte.
void draw_text16(int x, int y, const char* text, uint8_t colour_byte);
// One line of two cells: the first `length` of 16 pixels set (above 15: 15 in colour 14).
void draw_bar(int x, int y, unsigned length, uint8_t colour);

// The host keyboard's lights (evdev LED events of the first keyboard that has them).
void open_keyboard_leds();
void close_keyboard_leds();
// Whether a keyboard-light device is open.
bool keyboard_leds_open();
// Indicator bits: Scroll Lock 1, Num Lock 2, Caps Lock 4 — the state sent last (-1: none).
extern int kbd_led_state;
// Decides the lights from AY chip 0's volume registers 8-10 (a rise since the previous
// call lights A Num, B Caps, C Scroll); sends the state when it changed. 1 when sent.
int update_keyboard_leds(const uint8_t volumes[3]);
