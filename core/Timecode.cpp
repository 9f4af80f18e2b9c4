#include "Timecode.h"
