/*
 * Gives the environment's module path if set, else the build's default.
 */
#include "ferrow_module.h"

#include <cstdlib>

namespace testkit {

std::string ferrow_module_path()
{
    // A variable that is set but empty still wins, because only a null result falls through.
    if (const char* env = std::getenv("FERROW_MODULE"))
        return env;
    return FERROW_MODULE_PATH;
}

} // namespace testkit
