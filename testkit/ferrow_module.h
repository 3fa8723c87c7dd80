// Where this repository's tests and tools find the ferrow.p they exercise. Not
// part of the host kit: the kit knows no module of its own.
#pragma once

#include <string>

namespace testkit {

// $FERROW_MODULE when set (the Windows SDK test points it at the installed
// copy), else the ferrow.p of this build.
std::string ferrow_module_path();

} // namespace testkit
