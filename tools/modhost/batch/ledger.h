// The batch's ledger: JSON Lines, a header line at each start of a batch
// (also when a resumed batch appends), then one line per file, each written
// whole with one write() and flushed to the disk before the next, so a batch
// killed at any moment leaves whole lines and at most a torn last one, which
// readers ignore. What --resume skips and --retry-failed retries is read from
// it, and `--merge` combines the ledgers of a batch's shards.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plan.h"

namespace modhost::batch {

// The outcome of a file that was cleaned, and of one resumed past as done.
inline constexpr char outcome_done[] = "done";
// A planning problem that costs no file (a symlink loop, a folder reached twice).
inline constexpr char outcome_skipped[] = "skipped";

struct Counts {
    std::uint64_t points = 0;
    std::uint64_t polygons = 0;
    bool operator==(const Counts&) const = default;
};

struct CommandCount {
    std::string command; // "MERGEPOINTS"
    std::uint64_t count = 0;
    bool operator==(const CommandCount&) const = default;
};

// One file's line.
struct LedgerLine {
    std::string input;
    std::string output;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    // "done", "skipped" or one of run's exit-code words (host/exit_codes.h).
    std::string outcome;
    int exit_code = 0;
    std::string message;
    std::optional<Counts> before; // absent when the file was never read
    std::optional<Counts> after;  // absent when nothing was written
    std::vector<CommandCount> commands;
    std::vector<std::string> warnings;
    double seconds = 0;
    std::string shard; // "K/N"; empty (and not written) when not sharded
    bool operator==(const LedgerLine&) const = default;
};

// The line that starts each batch's part of a ledger.
struct LedgerHeader {
    int version = 1; // "modhost_batch"
    std::string module;
    std::string started;       // ISO 8601, UTC: "2027-01-02T12:00:00Z"
    std::string shard;         // "K/N"; "1/1" for a batch that is not sharded
    std::uint64_t planned = 0; // the files this shard plans, after its cut
    bool operator==(const LedgerHeader&) const = default;
};

nlohmann::json line_json(const LedgerLine& line);
nlohmann::json header_json(const LedgerHeader& header);
// The text of a line as written: the JSON on one line and '\n'.
std::string line_text(const nlohmann::json& json);

// The outcome word of an ExitCode: "done" for 0, run's words for the others.
std::string outcome_of(int exit_code);
// A planning problem's line: "bad input mesh" (3) for a folder that cannot
// be listed and an input that names nothing, "skipped" (0) for a link not followed.
LedgerLine problem_line(const PlanningProblem& problem);

// A ledger as read: its headers and its lines, in file order.
struct Ledger {
    std::string path;
    std::vector<LedgerHeader> headers;
    std::vector<LedgerLine> lines;
    bool torn_end = false; // a last line without its newline was ignored
};

// Parses ledger text; `name` is for messages. A last line without its
// newline is ignored (a batch killed mid-write); any other line that is not
// a header or a file's line fails with *error "NAME:LINE: ...".
bool parse_ledger(std::string_view text, const std::string& name, Ledger* ledger,
                  std::string* error);
bool read_ledger(const std::string& path, Ledger* ledger, std::string* error);

// Appends lines to a ledger file, creating it. On open a torn last line is
// cut off (so the next line does not join it) and the file is locked against
// a second batch writing into it at once. Each line is one write() followed by
// fdatasync; a short write (a full disk) is undone, so the ledger stays whole.
class LedgerWriter {
  public:
    LedgerWriter() = default;
    ~LedgerWriter();
    LedgerWriter(const LedgerWriter&) = delete;
    LedgerWriter& operator=(const LedgerWriter&) = delete;

    bool open(const std::string& path, std::string* error);
    bool append(const nlohmann::json& json, std::string* error);
    bool is_open() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

  private:
    int fd_ = -1;
    std::string path_;
};

// "modhost-batch.jsonl", or "modhost-batch.K-of-N.jsonl" for a shard.
std::string default_ledger_name(std::optional<Shard> shard);

// What --resume does with a planned file, from the last line of the same
// input in the earlier ledger.
enum class ResumeAction {
    Run,        // no line, a changed file (size or mtime_ns), or a failure with --retry-failed
    SkipDone,   // "done" with the same size and mtime_ns: counted as skipped, no new line
    KeepFailed, // failed before and not retried (no --retry-failed): still failed, no new line
};
ResumeAction resume_action(const PlannedFile& file, const LedgerLine* last, bool retry_failed);
// The last line of each input among `lines`.
std::map<std::string, const LedgerLine*> last_lines(const std::vector<LedgerLine>& lines);
// A planned input's last line among them, or null: found by its name as a
// ledger holds it (ledger_text).
const LedgerLine* last_line_of(const std::map<std::string, const LedgerLine*>& last,
                               const std::string& input);
// A text as a ledger gives it back: bytes that are not UTF-8 replaced by
// U+FFFD, as line_text writes them.
std::string ledger_text(const std::string& text);

// `--merge LEDGER...`: the last line per input wins (ledgers in the order given).
struct MergeResult {
    std::map<std::string, std::uint64_t> outcomes; // inputs per outcome
    struct Double {
        std::string input;
        std::vector<std::string> ledgers; // each ledger with a "done" line of it
    };
    std::vector<Double> done_twice;
    struct ShortShard {
        std::string shard; // "K/N"
        std::uint64_t done = 0;
        std::uint64_t planned = 0; // its last header's
    };
    std::vector<ShortShard> short_shards;
    std::vector<std::string> missing_shards; // "K/N" of 1..N with no ledger
    std::vector<std::string> conflicts;      // ledgers that disagree on N
    // Every file done exactly once: the exit code 0 of --merge.
    bool complete() const;
};
MergeResult merge_ledgers(const std::vector<Ledger>& ledgers);
// The report of --merge, for people and as JSON.
std::string merge_text(const MergeResult& merge);
nlohmann::json merge_json(const MergeResult& merge);

} // namespace modhost::batch
