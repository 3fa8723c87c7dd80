// `modhost batch --merge`: the ledgers of a batch's shards taken as one.
#include <set>
#include <sstream>
#include <tuple>

#include "ledger.h"

namespace modhost::batch {

namespace {

// Any other word is a failure, also one this code does not know, such as "exit 42".
bool is_failure(const std::string& outcome)
{
    return outcome != outcome_done && outcome != outcome_skipped;
}

} // namespace

bool MergeResult::complete() const
{
    // Outcomes hold the last line of each input, so a file that failed and was done on a later
    // retry does not count against the batch.
    for (const auto& [outcome, count] : outcomes)
        if (is_failure(outcome) && count > 0)
            return false;
    return done_twice.empty() && short_shards.empty() && missing_shards.empty() &&
           conflicts.empty();
}

// Takes in the ledgers one by one, then derives the totals, doubles, short shards and missing
// shards from the maps. A ledger that ends up in conflicts adds none of its lines. The maps point
// into `ledgers`, while the result holds its own strings.
MergeResult merge_ledgers(const std::vector<Ledger>& ledgers)
{
    MergeResult merge;
    std::map<std::string, const LedgerLine*> last;
    // Each shard's own account: its last line of each input.
    std::map<std::string, std::map<std::string, const LedgerLine*>> last_in_shard;
    // Each done line of one file as it was (its size and mtime_ns), by ledger:
    // the same file cleaned twice, wherever.
    std::map<std::tuple<std::string, std::uint64_t, std::int64_t>, std::vector<std::string>> done;
    std::map<std::string, std::uint64_t> planned; // per shard, its last header's
    std::optional<unsigned> count;
    std::set<std::string> seen;
    for (const Ledger& ledger : ledgers) {
        if (!seen.insert(ledger.path).second)
            continue; // named twice on the command line
        if (ledger.headers.empty()) {
            merge.conflicts.push_back(ledger.path + " has no header line");
            continue;
        }
        // A resumed batch appends a header, so the last one carries the current plan; the lines
        // under earlier headers still count.
        const LedgerHeader& header = ledger.headers.back();
        Shard shard;
        std::string why;
        if (!parse_shard(header.shard, &shard, &why)) {
            merge.conflicts.push_back(ledger.path + ": its shard " + header.shard + " is no K/N");
            continue;
        }
        // The first accepted ledger sets N. After one of 1/4, a ledger of 2/3 goes to the
        // conflicts, and 2/4, 3/4 and 4/4 are still looked for.
        if (count && *count != shard.n) {
            merge.conflicts.push_back(ledger.path + " is shard " + header.shard + " of " +
                                      std::to_string(shard.n) + ", the ledgers before it of " +
                                      std::to_string(*count));
            continue;
        }
        count = shard.n;
        planned[header.shard] = header.planned;
        for (const LedgerLine& l : ledger.lines) {
            // Across ledgers the order given decides which line wins, but a shard is measured by
            // its own lines only: a later ledger's failure of the same input does not lower this
            // shard's done count.
            last[l.input] = &l;
            last_in_shard[header.shard][l.input] = &l;
            // A file that changed and was cleaned again has another size or time, hence another
            // key, and is no double. Two done lines in one ledger list its path twice.
            if (l.outcome == outcome_done)
                done[{l.input, l.size, l.mtime_ns}].push_back(ledger.path);
        }
    }
    for (const auto& [input, line] : last)
        ++merge.outcomes[line->outcome];
    std::map<std::string, std::uint64_t> done_in;
    for (const auto& [shard, lines] : last_in_shard)
        for (const auto& [input, line] : lines)
            done_in[shard] += line->outcome == outcome_done;
    for (const auto& [file, where] : done)
        if (where.size() > 1)
            merge.done_twice.push_back(MergeResult::Double{std::get<0>(file), where});
    // With 10 planned, 9 done and 1 failed, the shard is short at 9 of 10. A shard without lines
    // reads as 0 done, which is short only if it planned any file.
    for (const auto& [shard, want] : planned)
        if (done_in[shard] < want)
            merge.short_shards.push_back(MergeResult::ShortShard{shard, done_in[shard], want});
    // Looked up by text, so this relies on headers spelling a shard as shard_text does. Without an
    // accepted ledger N is unknown and no shard can be named.
    if (count)
        for (unsigned k = 1; k <= *count; ++k)
            if (!planned.count(shard_text(Shard{k, *count})))
                merge.missing_shards.push_back(shard_text(Shard{k, *count}));
    return merge;
}

std::string merge_text(const MergeResult& merge)
{
    std::ostringstream out;
    // Each input is counted under one outcome, so the sum is the number of distinct inputs, not of
    // lines in the ledgers.
    std::uint64_t files = 0, failed = 0;
    for (const auto& [outcome, n] : merge.outcomes) {
        out << outcome << ": " << n << "\n";
        files += n;
        if (is_failure(outcome))
            failed += n;
    }
    for (const MergeResult::Double& d : merge.done_twice) {
        out << "done twice: " << d.input << " (in";
        // The first ledger follows "(in" after a space, the others after a comma: "(in a.jsonl,
        // b.jsonl)".
        const char* sep = " ";
        for (const std::string& l : d.ledgers) {
            out << sep << l;
            sep = ", ";
        }
        out << ")\n";
    }
    for (const MergeResult::ShortShard& s : merge.short_shards)
        out << "shard " << s.shard << ": " << s.done << " of its " << s.planned
            << " planned files done\n";
    for (const std::string& s : merge.missing_shards)
        out << "shard " << s << ": no ledger\n";
    for (const std::string& c : merge.conflicts)
        out << "not merged: " << c << "\n";
    if (merge.complete())
        out << "every file done exactly once (" << files << " lines)\n";
    else
        out << "not complete: " << failed << " failed, " << merge.done_twice.size()
            << " done twice, " << merge.short_shards.size() << " shards short, "
            << merge.missing_shards.size() << " missing\n";
    return out.str();
}

nlohmann::json merge_json(const MergeResult& merge)
{
    nlohmann::json doubles = nlohmann::json::array();
    for (const MergeResult::Double& d : merge.done_twice)
        doubles.push_back({{"input", d.input}, {"ledgers", d.ledgers}});
    nlohmann::json shorts = nlohmann::json::array();
    for (const MergeResult::ShortShard& s : merge.short_shards)
        shorts.push_back({{"shard", s.shard}, {"done", s.done}, {"planned", s.planned}});
    // "complete" comes from the same complete() that picks the last line of merge_text, so both
    // reports agree.
    return {{"outcomes", merge.outcomes},   {"done_twice", doubles},
            {"short_shards", shorts},       {"missing_shards", merge.missing_shards},
            {"conflicts", merge.conflicts}, {"complete", merge.complete()}};
}

} // namespace modhost::batch
