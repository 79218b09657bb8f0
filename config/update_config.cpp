/*
 * Defines the one UpdateConfig object, which starts with its type's defaults.
 */
#include "config/update_config.h"

UpdateConfigType UpdateConfig;
