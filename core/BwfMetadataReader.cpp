#include "BwfMetadataReader.h"
