/* The pass-through word of the host's records: a value the module hands on
 * without looking at it, wide enough for a pointer on every build. */
#ifndef HALVANE_VALUE_H
#define HALVANE_VALUE_H

#include <stdint.h>

typedef intptr_t ModValue;

#endif
