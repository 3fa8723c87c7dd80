/* The Windows layout checks, compiled as C. */
#include "layout_i686.h"
