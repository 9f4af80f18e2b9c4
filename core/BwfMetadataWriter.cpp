#include "BwfMetadataWriter.h"
