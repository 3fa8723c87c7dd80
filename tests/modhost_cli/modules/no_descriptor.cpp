// A shared library that is not a module: it exports no `_mod_descrip`.
#include "test_module.h"

TEST_MODULE_EXPORT const int not_a_module = 1;
