/*
 * Defines the one global configuration record and the model keywords, indexed by MemoryModel.
 */
#include "config/config.h"

EmulatorConfig conf;

const char* const memory_model_keys[N_MEMORY_MODELS] = {"PENTAGON", "SCORPION", "PROFSCORP", "PROFI", "ATM450",
                                                        "ATM710",   "ATM3",     "KAY",       "PLUS3", "QUORUM"};
