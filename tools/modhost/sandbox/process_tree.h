// The processes below a given one, found through /proc, and their end: what
// the sandbox uses to kill everything a module started, however it forked
// (a new session or process group included), and to count what was left.
#pragma once

#include <sys/types.h>

#include <vector>

namespace modhost::sandbox {

// Every process whose chain of parents leads to `root` (root itself not
// included), parents before their children. Threads are not listed.
std::vector<pid_t> descendants(pid_t root);

// Kills every descendant of `root` with SIGKILL, round after round until none
// is left (a process may fork while the round runs), and reaps those that are
// the caller's children. Returns how many were killed.
int kill_descendants(pid_t root);

} // namespace modhost::sandbox
