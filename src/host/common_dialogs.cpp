/*
 * Supplies the default list chooser, which ignores its arguments and returns 0.
 */
#include "host/dialogs.h"

static int headless_choose(const char*, const std::vector<std::string>&) { return 0; }

int (*host_choose_from_list)(const char* title, const std::vector<std::string>& names) = headless_choose;
