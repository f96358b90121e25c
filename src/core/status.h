// The one-line status message over the picture. Any part of the emulator sets it; the
// overlay draws it and counts its frames down.
#pragma once

extern char status_text[128];
extern int status_timer;  // displayed frames the message has left; 0 = none

// Replaces the message; it stays `frames` displayed frames.
void set_status(const char* text, int frames = 50);
