// check/wine_check.h for the Windows child: there a DLL loads in the
// validator's own process, so no check runs under Wine.
#include "check/wine_check.h"

namespace modhost::check {

bool checked_under_wine(const std::string&) { return false; }

std::optional<std::vector<CheckResult>> validate_dll(const std::string&, double, std::uint64_t,
                                                     const Selection&, std::string* error)
{
    *error = "a Windows process loads the DLL itself";
    return std::nullopt;
}

} // namespace modhost::check
