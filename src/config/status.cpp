/*
 * Cuts the message to 127 characters and raises a short time to the minimum.
 */
#include "config/status.h"

#include <cstdio>

char status_text[128];
int status_timer;

void set_status(const char* text, int frames) {
  snprintf(status_text, sizeof status_text, "%s", text);
  status_timer = frames < STATUS_MIN_FRAMES ? STATUS_MIN_FRAMES : frames;
}
