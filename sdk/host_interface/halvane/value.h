/** \file
 * The pass-through word of the host's records: a value the module hands on
 * without looking at it, wide enough for a pointer on every build. */
#ifndef HALVANE_VALUE_H
#define HALVANE_VALUE_H

#include <stdint.h>

/** One argument or result word of a host slot. The host gives and takes 32-bit
 * words; the type is pointer-wide so that a pointer the host means (a text, a
 * record, a callback) passes through unchanged on a 64-bit build too. Where a
 * word is a number, only its low 32 bits carry meaning: read it with
 * mod_slot_word() (modeler_library.h). */
typedef intptr_t ModValue;

#endif
