// The cut of a plan into shards, and the shard of a job array's task.
#include <charconv>
#include <cstdlib>

#include "plan.h"

namespace modhost::batch {

namespace {

// A whole decimal number, nothing around it.
bool parse_unsigned(std::string_view text, unsigned long long* value)
{
    // With no sign, space or prefix accepted by from_chars, the check of `end` is what refuses
    // trailing characters: "3x" stops at the x. A number too large for the type comes back as an
    // error in `ec`, so it is refused rather than wrapped.
    if (text.empty())
        return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size();
}

// The bound on N in both parse_shard and the Slurm branch. With K at most N, it also makes their
// casts down to unsigned lossless.
constexpr unsigned max_shards = 1'000'000;

const char* const slurm_id = "SLURM_ARRAY_TASK_ID";
const char* const slurm_min = "SLURM_ARRAY_TASK_MIN";
const char* const slurm_count = "SLURM_ARRAY_TASK_COUNT";
const char* const job_index = "JOB_COMPLETION_INDEX";

} // namespace

std::string shard_text(Shard shard)
{
    return std::to_string(shard.k) + "/" + std::to_string(shard.n);
}

bool parse_shard(std::string_view text, Shard* shard, std::string* error)
{
    const std::size_t slash = text.find('/');
    unsigned long long k = 0, n = 0;
    // The npos test has to come first, since slash + 1 would otherwise wrap to 0 and the whole
    // text be read as N. The split is at the first slash, so "1/2/3" leaves "2/3" for N, which
    // parse_unsigned refuses.
    if (slash == std::string_view::npos || !parse_unsigned(text.substr(0, slash), &k) ||
        !parse_unsigned(text.substr(slash + 1), &n) || n == 0 || n > max_shards || k == 0 ||
        k > n) {
        *error = "--shard " + std::string(text) +
                 ": give K/N with 1 <= K <= N <= " + std::to_string(max_shards) + ", or auto";
        return false;
    }
    *shard = Shard{unsigned(k), unsigned(n)};
    return true;
}

bool shard_from_environment(const Environment& environment, std::optional<unsigned> shard_count,
                            Shard* shard, std::string* error)
{
    auto get = [&](const char* name) -> const std::string* {
        auto it = environment.find(name);
        return it == environment.end() ? nullptr : &it->second;
    };
    // Once the task id is set, this branch decides alone: a bad or partial set of Slurm variables
    // is an error and does not fall through to the job index below.
    if (const std::string* id = get(slurm_id)) {
        const std::string* min = get(slurm_min);
        const std::string* count = get(slurm_count);
        unsigned long long i = 0, m = 0, c = 0;
        // The i < m test guards the unsigned subtraction below, which would wrap. Id 7 with
        // minimum 5 and count 4 gives 7 - 5 + 1 = 3, so shard 3/4.
        if (!parse_unsigned(*id, &i) || !min || !parse_unsigned(*min, &m) || !count ||
            !parse_unsigned(*count, &c) || i < m || c == 0 || c > max_shards) {
            *error = std::string("--shard auto: ") + slurm_id + "=" + *id + " with " + slurm_min +
                     "=" + (min ? *min : "(not set)") + " and " + slurm_count + "=" +
                     (count ? *count : "(not set)") + " is no task of a job array";
            return false;
        }
        // A stepped or listed array (--array=0-12:4, --array=1,5) numbers its
        // tasks with gaps, and ID - MIN + 1 would pass COUNT.
        if (i - m + 1 > c) {
            *error = std::string("--shard auto: task ") + *id + " of an array of " + *count +
                     " from " + *min +
                     " is past its count; give the array as a range with no "
                     "step (--array=1-" +
                     *count + ")";
            return false;
        }
        *shard = Shard{unsigned(i - m + 1), unsigned(c)};
        return true;
    }
    if (const std::string* index = get(job_index)) {
        unsigned long long i = 0;
        if (!parse_unsigned(*index, &i)) {
            *error = std::string("--shard auto: ") + job_index + "=" + *index + " is no index";
            return false;
        }
        if (!shard_count) {
            *error = std::string("--shard auto: ") + job_index +
                     " is set (a Kubernetes indexed "
                     "job); give the job's completions with --shard-count N";
            return false;
        }
        // This also refuses a count of 0, as no index is below it, and keeps i + 1 within
        // unsigned. Index 3 with a count of 4 is shard 4/4.
        if (i >= *shard_count) {
            *error = std::string("--shard auto: ") + job_index + "=" + *index +
                     " is not below --shard-count " + std::to_string(*shard_count);
            return false;
        }
        *shard = Shard{unsigned(i + 1), *shard_count};
        return true;
    }
    *error = std::string("--shard auto: no job array found: looked for Slurm's ") + slurm_id +
             ", " + slurm_min + " and " + slurm_count + ", and Kubernetes's " + job_index +
             " (with --shard-count N)";
    return false;
}

Environment shard_environment()
{
    Environment environment;
    // An unset variable gets no entry, which is how shard_from_environment tells it from one set
    // to an empty text; the latter is refused as a number.
    for (const char* name : {slurm_id, slurm_min, slurm_count, job_index})
        if (const char* value = std::getenv(name))
            environment.emplace(name, value);
    return environment;
}

std::uint64_t fnv1a64(std::string_view bytes)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    // Read as unsigned char, so a byte of 0x80 or more is not sign-extended where char is signed.
    // Every run of a batch must hash a key alike, or a file could land in two shards or in none.
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::uint64_t shard_hash(std::string_view key)
{
    // A multiplication carries bits upward only, so each shift by 33 brings high bits back down to
    // where the modulo in in_shard reads them. Each step can be undone, so two different FNV
    // values stay different.
    std::uint64_t h = fnv1a64(key);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

bool in_shard(std::string_view key, Shard shard)
{
    // Needs n of at least 1. For n = 4, a hash with remainder 2 belongs to k = 3, and to no other
    // k.
    return shard_hash(key) % shard.n == shard.k - 1;
}

Plan cut_shard(const Plan& plan, Shard shard)
{
    // Files and problems are cut by the same hash of their keys, so a problem is reported by one
    // shard of the N and not by all. Appending in turn keeps the files largest first.
    Plan cut;
    for (const PlannedFile& f : plan.files)
        if (in_shard(f.key, shard))
            cut.files.push_back(f);
    for (const PlanningProblem& p : plan.problems)
        if (in_shard(p.key, shard))
            cut.problems.push_back(p);
    return cut;
}

} // namespace modhost::batch
