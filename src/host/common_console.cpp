/*
 * Prints coloured printf-style messages to standard output, errors included. The variadic
 * functions hand their argument lists to vprint, which adds escape codes only when stdout is a
 * terminal, so redirected output stays plain text.
 */
#include "host/console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

static const char* color_code(ConColor color) {
  // The ConColor value is the index, so this order must match the enum's.
  static const char* const codes[] = {"\033[0;37m", "\033[0;31m", "\033[1;31m", "\033[1;33m",
                                      "\033[0;32m", "\033[0;36m", "\033[1;36m", "\033[1;37m"};
  return codes[color];
}

static void vprint(ConColor color, const char* fmt, va_list args) {
  bool tty = isatty(fileno(stdout));
  if (tty) fputs(color_code(color), stdout);
  vprintf(fmt, args);
  if (tty) fputs("\033[0m", stdout);
}

void con_print(ConColor color, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vprint(color, fmt, args);
  va_end(args);
}

void con_error(const char* fmt, ...) {
  con_print(CON_WHITE, "error: ");
  va_list args;
  va_start(args, fmt);
  vprint(CON_BRIGHT_RED, fmt, args);
  va_end(args);
  fputc('\n', stdout);
  // A piped stdout is block-buffered; flushing makes the error appear at once.
  fflush(stdout);
}

void con_warning(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vprint(CON_YELLOW, fmt, args);
  va_end(args);
}

void con_host_error(int error) { con_host_error_text(strerror(error)); }

void con_host_error_text(const char* text) {
  con_print(CON_WHITE, "host error: ");
  con_print(CON_BRIGHT_RED, "%s\n", text);
}
