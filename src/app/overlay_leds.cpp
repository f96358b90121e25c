// The host keyboard's Num/Caps/Scroll Lock lights following AY chip 0's volumes, through
// the evdev LED events of the first keyboard that offers them.
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/overlay.h"
#include "config/config.h"

int kbd_led_state = -1;

namespace {

int led_fd = -1;
uint8_t last_volume[3];

bool has_lock_leds(int fd) {
  unsigned long types = 0, leds = 0;
  if (ioctl(fd, EVIOCGBIT(0, sizeof types), &types) < 0 || !(types >> EV_LED & 1)) return false;
  if (ioctl(fd, EVIOCGBIT(EV_LED, sizeof leds), &leds) < 0) return false;
  return (leds >> LED_NUML & 1) && (leds >> LED_CAPSL & 1) && (leds >> LED_SCROLLL & 1);
}

void send_leds(int state) {
  if (led_fd < 0) return;
  input_event events[4] = {};
  events[0].type = events[1].type = events[2].type = EV_LED;
  events[0].code = LED_SCROLLL, events[0].value = state & 1;
  events[1].code = LED_NUML, events[1].value = state >> 1 & 1;
  events[2].code = LED_CAPSL, events[2].value = state >> 2 & 1;
  events[3].type = EV_SYN, events[3].code = SYN_REPORT;
  // A lost light update is harmless; the next change sends the whole state again.
  if (write(led_fd, events, sizeof events) < 0) {}
}

}  // namespace

void open_keyboard_leds() {
  if (led_fd >= 0) return;
  for (int n = 0; n < 64 && led_fd < 0; n++) {
    char name[32];
    snprintf(name, sizeof name, "/dev/input/event%d", n);
    int fd = open(name, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    if (has_lock_leds(fd)) led_fd = fd;
    else close(fd);
  }
  if (led_fd < 0) conf.kbd_ay = 0;
}

void close_keyboard_leds() {
  if (led_fd < 0) return;
  close(led_fd);
  led_fd = -1;
}

bool keyboard_leds_open() { return led_fd >= 0; }

int update_keyboard_leds(const uint8_t volumes[3]) {
  // Num Lock for A, Caps Lock for B, Scroll Lock for C while the volume rises.
  static const int bits[3] = {2, 4, 1};
  int state = 0;
  for (unsigned k = 0; k < 3; k++) {
    if (volumes[k] > last_volume[k]) state |= bits[k];
    last_volume[k] = volumes[k];
  }
  if (state == kbd_led_state) return 0;
  kbd_led_state = state;
  send_leds(state);
  return 1;
}
