// What a batch will do, settled before any file is touched: every mesh file
// found under the inputs (files, folders walked recursively, a manifest), each
// with its output path, size, modification time and key; the problems met on
// the way (a folder that cannot be read, a symlink loop, a manifest line
// naming nothing), each of which becomes one ledger line rather than ending
// the batch; the order the files run in; and the cut of a shard.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modhost::batch {

// The command line's part that says which files a batch cleans.
struct PlanOptions {
    std::vector<std::string> inputs; // INPUT..., files or folders, as given
    std::string manifest;            // --manifest FILE; empty for none
    std::string outdir;              // -o OUTDIR; empty with --in-place
    bool in_place = false;
    // --format EXT ("ply" or ".ply", any case): every output's extension;
    // empty keeps each input's.
    std::string format;
};

struct PlannedFile {
    std::string input;  // the INPUT it was found under joined with its path below it
    std::string output; // OUTDIR / key; the input itself with --in-place
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0; // st_mtim in nanoseconds since the epoch
    // The output's path relative to OUTDIR with '/' separators (with
    // --in-place: the input's path as planned), what the shard hash reads:
    // the same file has the same key whatever else is listed.
    std::string key;
};

enum class ProblemKind {
    Unreadable,   // a folder that could not be listed: its files are not cleaned
    Missing,      // an INPUT or manifest line that names nothing
    SymlinkLoop,  // a link to a folder above it: not followed
    WalkedBefore, // a link to a folder already walked under another path: not walked again
};

struct PlanningProblem {
    ProblemKind kind{};
    std::string path;    // the folder, link or input as planned
    std::string key;     // like a file's: its path relative to OUTDIR (or as planned), for the cut
    std::string message; // "cannot list the folder: Permission denied"; a manifest's
                         // lines start "FILE:LINE: "
};

struct Plan {
    std::vector<PlannedFile> files; // largest first (order_largest_first)
    std::vector<PlanningProblem> problems;
};

// Walks the inputs and settles every file's output. Only mesh files (by the
// format table's extensions, any case) are taken from a folder; a file named
// as an INPUT or a manifest line is taken whatever its name. A folder is
// walked once however many links reach it (device and inode), and OUTDIR is
// never walked. Relative manifest inputs are taken from the current folder,
// as INPUT arguments are; a manifest OUTPUT is relative to OUTDIR.
// Returns EXIT_DONE, or with *error: EXIT_USAGE for a bad command line (two
// inputs mapping to one output, naming both; an output that is its own input
// without --in-place; an unknown --format), EXIT_BAD_INPUT for a manifest
// that cannot be read.
int make_plan(const PlanOptions& options, Plan* plan, std::string* error);

// Largest first, so that one huge file does not finish last; files of one
// size by key, then by input: the same files give the same order however
// they were listed.
void order_largest_first(std::vector<PlannedFile>& files);

// `--shard K/N`: 1 <= k <= n.
struct Shard {
    unsigned k = 1;
    unsigned n = 1;
    bool operator==(const Shard&) const = default;
};
std::string shard_text(Shard shard); // "K/N"
// "K/N" as given to --shard; false with *error otherwise.
bool parse_shard(std::string_view text, Shard* shard, std::string* error);

// The names `--shard auto` reads, looked up in `environment` (the process's
// own in the program, any map in tests): Slurm's array (K =
// SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN + 1, N = SLURM_ARRAY_TASK_COUNT)
// first, else a Kubernetes indexed job (K = JOB_COMPLETION_INDEX + 1, N =
// shard_count, from --shard-count). False with *error naming the variables
// looked for when neither gives a shard.
using Environment = std::map<std::string, std::string>;
bool shard_from_environment(const Environment& environment, std::optional<unsigned> shard_count,
                            Shard* shard, std::string* error);
// The variables shard_from_environment reads, as this process has them.
Environment shard_environment();

// FNV-1a, 64 bits, of the bytes.
std::uint64_t fnv1a64(std::string_view bytes);
// What a shard is cut by: FNV-1a 64 of the key's bytes, its bits then mixed
// by MurmurHash3's 64-bit finalizer. FNV-1a alone is a poor cut: a product's
// low bits depend on the factors' low bits alone, so modulo a power of two
// the shard of `mesh-a.obj` would always be that of `mesh-e.obj`.
std::uint64_t shard_hash(std::string_view key);
// Whether shard_hash(key) mod N == K - 1.
bool in_shard(std::string_view key, Shard shard);
// The files and problems of one shard, in the plan's order.
Plan cut_shard(const Plan& plan, Shard shard);

} // namespace modhost::batch
