// A list choice for the front end ("Select file" when an archive holds several files).
// The SDL host installs its own; the headless answer is the first entry.
#pragma once
#include <string>
#include <vector>

// Shows `names` under `title` and returns the chosen index, or -1 when cancelled.
// `names` is never empty.
extern int (*host_choose_from_list)(const char* title, const std::vector<std::string>& names);
