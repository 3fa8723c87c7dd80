// `modhost batch`: the files of a plan (plan.h) cleaned by --jobs workers
// (worker.h) fed largest-first from one queue, each file's outcome appended
// to the ledger (ledger.h) once its output is committed, the totals at the
// end (totals.h). A worker that crashes, hangs, exits or breaks the contract
// costs its file alone: the file's line says why, a new worker takes its
// place and the batch goes on. SIGINT and SIGTERM end the workers, remove
// the temporary files and leave the ledger whole, so that --resume goes on
// from there.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/run.h"
#include "plan.h"

namespace modhost::batch {

struct BatchOptions {
    RunOptions file; // the module and run's per-file options (input and output unused)
    PlanOptions plan;
    unsigned jobs = 0;  // 0: the cores in this process's CPU affinity
    std::string ledger; // empty: OUTDIR/default_ledger_name
    std::string resume; // --resume LEDGER
    bool retry_failed = false;
    bool json = false;
    bool quiet = false;
    bool progress = false; // the progress line also when standard error is no terminal
    std::string shard;     // "K/N", "auto" or empty
    std::optional<unsigned> shard_count;
    // --report DIR: each file's report page (index_page.h's report_page_name)
    // and an index of them all; empty for none.
    std::string report_dir;
};

// Runs the batch; returns EXIT_DONE, EXIT_SOME_FAILED, or another ExitCode
// for a failure before any file (a bad command line, a bad module).
int run_batch(const BatchOptions& options);

// `--merge LEDGER...`: EXIT_DONE when every file is done exactly once, else
// EXIT_SOME_FAILED.
int merge_batch(const std::vector<std::string>& ledgers, bool json);

} // namespace modhost::batch
