/*
 * Declares the options of `modhost batch` on a CLI11 subcommand and pairs it with the action that
 * carries them out. Parsing happens after the function here has returned, so the options write
 * into heap objects that the action shares. The action sorts the loose words into module and
 * inputs, then hands over to merge_batch or run_batch and returns the exit code.
 */
#include "batch_command.h"

#include <memory>

#include "batch_run.h"
#include "io/mesh_io.h"

namespace modhost::batch {

Subcommand add_batch_subcommand(CLI::App& app)
{
    // CLI11 keeps references to these objects and fills them in during the parse, when this
    // function's locals are gone. The action's copies of the shared pointers keep them alive, so
    // bind no option to a plain local.
    auto o = std::make_shared<BatchOptions>();
    auto merge = std::make_shared<std::vector<std::string>>();
    auto words = std::make_shared<std::vector<std::string>>();
    CLI::App* batch = app.add_subcommand(
        "batch", "Load MODULE once per worker and run its command on every mesh file of the "
                 "inputs, writing each result under OUTDIR (or in place) and a ledger line per "
                 "file");
    // One positional list takes the module and the inputs together. It is not marked as required,
    // since --merge needs neither.
    batch->add_option("MODULE INPUT", *words,
                      "The module file, then the inputs: mesh files and folders, walked for "
                      "every format modhost reads (" +
                          mesh_extensions_text() + ")");
    batch
        ->add_option("-o,--output", o->plan.outdir,
                     "The folder the outputs go to, mirroring each input's path below the "
                     "INPUT it was found under")
        ->type_name("OUTDIR");
    batch
        ->add_option("--manifest", o->plan.manifest,
                     "A file of inputs, one a line, optionally INPUT<TAB>OUTPUT (relative to "
                     "OUTDIR); blank and # lines skipped")
        ->type_name("FILE");
    // The conflict with -o is not declared here: run_batch ends with a usage error when both or
    // neither are given.
    batch->add_flag("--in-place", o->plan.in_place,
                    "Replace each input with its result, the careful way run --in-place does");
    batch
        ->add_option("--format", o->plan.format,
                     "Write every output in this format, by its extension (e.g. ply)")
        ->type_name("EXT");
    auto mode = std::make_shared<std::string>("polygons");
    add_file_options(batch, &o->file, mode.get(), false);
    // PositiveNumber turns down a typed 0, which the run would take as one worker per available
    // core.
    batch
        ->add_option("--jobs", o->jobs,
                     "Workers cleaning files at once (default: the cores this process may use)")
        ->type_name("N")
        ->check(CLI::PositiveNumber);
    batch
        ->add_option("--ledger", o->ledger,
                     "The ledger to append to (default: OUTDIR/modhost-batch.jsonl, or "
                     "modhost-batch.K-of-N.jsonl for a shard)")
        ->type_name("FILE");
    batch
        ->add_option("--resume", o->resume,
                     "Skip the files this ledger has done with the same size and modification "
                     "time")
        ->type_name("LEDGER");
    batch->add_flag("--retry-failed", o->retry_failed,
                    "With --resume, run the files that failed before again");
    batch
        ->add_option("--shard", o->shard,
                     "Clean only shard K of N (K/N), or auto: from a Slurm job array or a "
                     "Kubernetes indexed job (with --shard-count)")
        ->type_name("K/N|auto");
    batch
        ->add_option("--shard-count", o->shard_count,
                     "The shards of a Kubernetes indexed job, for --shard auto")
        ->type_name("N")
        ->check(CLI::PositiveNumber);
    batch
        ->add_option("--report", o->report_dir,
                     "Write each file's report page into DIR, and DIR/index.html listing every "
                     "file with its outcome and a link to its page")
        ->type_name("DIR");
    CLI::Option* json = batch->add_flag("--json", o->json, "Print the totals as JSON");
    batch->add_flag("--progress", o->progress,
                    "Show the progress line on standard error even when it is not a terminal");
    batch->add_flag("--quiet", o->quiet, "No progress line and no summary; errors only")
        ->excludes(json);
    // At least one ledger, with no upper limit, so an empty list in the action means that --merge
    // was not given.
    batch
        ->add_option("--merge", *merge,
                     "Combine the ledgers of a batch's shards and report files done twice or "
                     "not at all")
        ->type_name("LEDGER...")
        ->expected(1, -1);
    return {batch, [o, merge, words, mode] {
                // Merging goes first and returns; of the other options it uses only --json.
                if (!merge->empty())
                    return merge_batch(*merge, o->json);
                if (words->empty()) {
                    std::cerr << "modhost: error: batch: give the MODULE and the inputs (or "
                                 "--merge LEDGER...)\n";
                    return int(EXIT_USAGE);
                }
                // The words m.p, a.ply and b.ply give the module m.p and the inputs a.ply and
                // b.ply. The check for an empty list above keeps front() and begin() + 1 valid.
                o->file.module = words->front();
                o->plan.inputs.assign(words->begin() + 1, words->end());
                // A manifest can stand in for the inputs, but not for the module.
                if (o->plan.inputs.empty() && o->plan.manifest.empty()) {
                    std::cerr << "modhost: error: batch: give the inputs or --manifest FILE\n";
                    return int(EXIT_USAGE);
                }
                // Any text other than "points" selects polygons.
                o->file.mode = *mode == "points" ? SelectMode::Points : SelectMode::Polygons;
                return run_batch(*o);
            }};
}

} // namespace modhost::batch
