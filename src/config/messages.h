// Non-fatal configuration messages: printed at once and kept, so callers and tests can see them.
#pragma once
#include <string>
#include <vector>

// Every non-fatal message printed since the last clear, in order, as printed (no "error: ").
extern std::vector<std::string> config_messages;

// "error: " and the message in bright red (a new line is added).
void config_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The message in bright red, as given (the caller supplies any new line).
void config_alert(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The message in green, as given.
void config_info(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
