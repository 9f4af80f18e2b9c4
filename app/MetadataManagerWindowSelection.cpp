#include "MetadataManagerWindow.h"
