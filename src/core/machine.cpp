#include "core/machine.h"

MachineState machine;
uint32_t nmi_delay;

const char* reset_target_name(unsigned target) {
  static const char* const names[] = {"???", "Basic 48", "TR-DOS", "Service ROM", "Basic 128", "Cache"};
  return target < sizeof names / sizeof names[0] ? names[target] : "???";
}
