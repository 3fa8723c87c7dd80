// `modhost batch`'s command line, in the program's table of subcommands.
#pragma once

#include "host/subcommand.h"

namespace modhost::batch {

// `modhost batch MODULE INPUT... -o OUTDIR [options]`, `--manifest FILE`,
// `--in-place`, and `modhost batch --merge LEDGER...`.
Subcommand add_batch_subcommand(CLI::App& app);

} // namespace modhost::batch
