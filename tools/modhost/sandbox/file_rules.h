// The file system as the module's process sees it: everything readable that
// its user may read, and one folder, the run's scratch folder, where it may
// create, change or remove files. Nothing else can be written, made, renamed,
// linked or truncated, the input and the output's folder included; files
// opened before the rules were applied (the output's temporary file, the
// report's, the standard streams) stay as they were opened.
//
// Built on Landlock, which an unprivileged process may apply to itself
// (Linux 5.13 on; truncate(2) is held from ABI 3, Linux 6.2, on). Where the
// kernel has no Landlock the rules cannot be applied, and the caller says so.
#pragma once

#include <string>

namespace modhost::sandbox {

// The Landlock ABI this kernel offers, 0 where it offers none (not built in,
// or turned off at boot).
int landlock_abi();

// Applies the rules to the calling process and everything it starts from now
// on, for good; `writable` is the one folder left writable. Needs
// no_new_privs (or CAP_SYS_ADMIN). False, with *why, where they could not be
// applied: the work must then not run.
bool restrict_writes_to(const std::string& writable, std::string* why);

} // namespace modhost::sandbox
