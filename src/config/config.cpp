#include "config/config.h"

EmulatorConfig conf;
