#include <gtest/gtest.h>

#include "core/machine.h"

TEST(ResetTarget, DisplayNames) {
  struct Row { unsigned target; const char* name; } rows[] = {
      {RT_NONE, "???"}, {RT_BASIC48, "Basic 48"}, {RT_TRDOS, "TR-DOS"}, {RT_SERVICE, "Service ROM"},
      {RT_BASIC128, "Basic 128"}, {RT_CACHE, "Cache"}, {6, "???"}, {255, "???"}};
  for (const Row& row : rows) EXPECT_STREQ(reset_target_name(row.target), row.name) << row.target;
}
