// What RLIMIT_NPROC counts for this process: every process and thread of its
// real user, not only its own children. Where nothing else gives a child a
// count of its own (a pids cgroup, a user namespace of its own), its limit is
// set from this count, so that the child gets its room above what the user
// already runs instead of a fixed number the user's other work may have used.
#pragma once

namespace modhost::sandbox {

// Whether the kernel keeps RLIMIT_NPROC's count per user namespace (Linux
// 5.14 on): then a child in a user namespace of its own is counted alone,
// whatever else its user runs. Before, one count spans every namespace.
bool nproc_per_user_namespace();

// The processes and threads the kernel counts against this process's
// RLIMIT_NPROC now: those of its real user, in its own user namespace and the
// ones below it (in every namespace before 5.14), zombies and itself included.
// A process whose namespace the kernel hides (one that is not dumpable, or
// holds capabilities this one lacks) counts in the initial user namespace,
// where it must be ours, and not below it, where it is most likely one above.
int nproc_in_use();

} // namespace modhost::sandbox
