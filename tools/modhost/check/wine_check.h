// `modhost check` of a Windows DLL: the same checks, run under Wine in the
// 32-bit Windows child's check mode (tools/modhost/win32/check_runner.h),
// inside the same sandbox as `modhost run` of a DLL (host/wine_child.h). One
// Wine process runs every check in turn, so Wine's start-up is paid once per
// check run; a check that crashes, hangs past the time limit or ends the
// process ends that process alone, is judged as a native check's child would
// be, and a new process goes on with the checks after it.
//
// What differs from a native module: the process.* checks of parts a Windows
// process does not have pass as not applicable (process_state.h,
// part_applies); a process the module started counts only while it still
// runs when the check ends; the memory limit holds the whole check run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check.h"

namespace modhost::check {

// Whether the module file is a Windows DLL, which this validator checks under
// Wine; never in the Windows child, where a DLL loads in the process itself.
bool checked_under_wine(const std::string& path);

// The results, in the order validate_module() gives a native module's; or
// nothing, with *error saying what is missing and how to install it (Wine,
// the Windows child) or why the check runner could not run.
std::optional<std::vector<CheckResult>> validate_dll(const std::string& path,
                                                     double timeout_seconds, std::uint64_t seed,
                                                     const Selection& selection,
                                                     std::string* error);

} // namespace modhost::check
