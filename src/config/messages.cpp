/*
 * Formats printf-style messages, appends each to a shared list and prints it on the console at
 * once. The three entry points differ only in the console call, and nothing here empties the list.
 */
#include "config/messages.h"

#include <cstdarg>
#include <cstdio>

#include "host/console.h"

std::vector<std::string> config_messages;

static std::string format(const char* fmt, va_list args) {
  char buf[1024];
  // Text beyond 1023 characters is cut, in the list and on the console alike.
  vsnprintf(buf, sizeof buf, fmt, args);
  return buf;
}

void config_error(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = format(fmt, args);
  va_end(args);
  config_messages.push_back(text);
  con_error("%s", text.c_str());
}

void config_alert(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = format(fmt, args);
  va_end(args);
  config_messages.push_back(text);
  con_print(CON_BRIGHT_RED, "%s", text.c_str());
}

void config_info(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = format(fmt, args);
  va_end(args);
  config_messages.push_back(text);
  con_print(CON_GREEN, "%s", text.c_str());
}
