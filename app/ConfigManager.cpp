#include "ConfigManager.h"
