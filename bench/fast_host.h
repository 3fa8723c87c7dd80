// A host whose every slot returns at once: the floor under the library's calls.
// Its records live in their own source file, so that a call through them is a
// real indirect call in the benchmarks, never inlined away.
#pragma once

#include <halvane/halvane.h>

namespace bench {

// The command interface an activation is handed. find_command gives a non-zero
// code for every name, run_command and run_command_line give 0 and touch
// nothing, begin_edit always opens fast_session().
ModCommandIface* fast_iface();
// The lookup function: all eleven services, and a non-zero "Product Info".
HostLookupFn fast_lookup();
// The session record that begin_edit returns; polygon_count answers
// fast_polygon_count, done answers 0.
MeshEditIface* fast_session();
// What polygon_count answers (default 1, so that DELETE and TRIPLE run).
void set_fast_polygon_count(ModValue count);

} // namespace bench
