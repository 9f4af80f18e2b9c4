#include "MacBridge.h"
