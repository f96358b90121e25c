// Coloured console output (ANSI) for the log: errors, warnings, information.
#pragma once
#include <cstdarg>

enum ConColor { CON_WHITE, CON_RED, CON_BRIGHT_RED, CON_YELLOW, CON_GREEN, CON_CYAN,
                CON_BRIGHT_CYAN, CON_BRIGHT_WHITE };

// Prints in a colour; no new line is added.
void con_print(ConColor color, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// "error: " in white, then the message in bright red and a new line.
void con_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The whole text in yellow; the caller supplies any new line.
void con_warning(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// After a failed host request: "host error: " and the host's own text for `error`, the errno
// the failing call left (saved at once: printing the message before may change errno).
void con_host_error(int error);
// The same report for a host text the caller already holds.
void con_host_error_text(const char* text);
