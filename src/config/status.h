// The one-line status message over the picture. Any part of the emulator sets it; the
// overlay draws it and counts its frames down.
#pragma once

extern char status_text[128];
extern int status_timer;  // displayed frames the message has left; 0 = none

// Every message stays long enough to be read: 2 s at 50 frames a second.
constexpr int STATUS_MIN_FRAMES = 100;

// Replaces the message; it stays `frames` displayed frames, at least STATUS_MIN_FRAMES.
void set_status(const char* text, int frames = STATUS_MIN_FRAMES);
