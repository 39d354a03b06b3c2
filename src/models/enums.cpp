// Value records are header-defined; this unit keeps the library non-empty.
#include "models/enums.h"
