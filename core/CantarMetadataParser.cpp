#include "CantarMetadataParser.h"
