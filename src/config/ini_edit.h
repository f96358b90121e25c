// Changing keys of an INI text in place: comments, blank lines, the order of sections and
// keys, and keys the program does not know all stay as they are.
#pragma once
#include <string>

// Sets [section] key to `value` in `text` (read as ini_parse() reads it): the key's first
// line in the section keeps its place and its spacing; a key the section lacks is added
// after the section's last key line; a missing section is added at the end. Values the
// reader would change (blanks around them, enclosing quotes) are written in quotes.
void ini_set_value(std::string& text, const std::string& section, const std::string& key,
                   const std::string& value);
