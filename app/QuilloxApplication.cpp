#include "QuilloxApplication.h"
