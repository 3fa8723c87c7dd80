/* The program around the one-header translation units of a language mode: each
 * of them compiled warning-free with -Wpedantic, so running is the last step.
 * It also reads the layout through the C (or C++) the mode gives. */
#include <halvane/halvane.h>
#include <stddef.h>

#include "modeler_library.h"

int main(void)
{
    DynValue v;
    v.type = DVT_STRING;
    v.text = "x";
    v.text_aux = 0;
    return sizeof(DynValue) == 40 && offsetof(DynValue, float_value) == 8 && v.text[0] == 'x' &&
                   mod_slot_word((ModValue)0x7fffffff) == 0x7fffffff
               ? 0
               : 1;
}
