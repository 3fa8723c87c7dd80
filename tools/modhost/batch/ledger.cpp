// The ledger's lines as JSON, written whole and read back.
#include "ledger.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "host/exit_codes.h"

namespace modhost::batch {

namespace {

using nlohmann::json;

// Fields::counts requires both of these keys when it reads the object back.
json counts_json(const Counts& c) { return json{{"points", c.points}, {"polygons", c.polygons}}; }

// Field readers that say what is wrong; each returns false with *error set.
class Fields {
  public:
    // Keeps a reference and a pointer, so the JSON value and the error string must outlive this
    // object.
    Fields(const json& j, std::string* error) : j_(j), error_(error) {}

    // An absent key and a null are treated alike: an error if the field is required, otherwise
    // success with *value left at the default its struct gave it.
    template <class T> bool number(const char* key, T* value, bool required = true)
    {
        auto it = j_.find(key);
        if (it == j_.end() || it->is_null())
            return !required || missing(key);
        // The parser stores a whole number without a minus sign as unsigned, so -1 is refused for
        // a size but accepted for mtime_ns or exit_code. 3.0 is a float and refused for every
        // integer field, while a double field such as seconds takes 3 as well.
        if (!it->is_number() || (std::is_integral_v<T> && !it->is_number_integer()) ||
            (std::is_unsigned_v<T> && it->is_number_integer() && !it->is_number_unsigned()))
            return wrong(key, std::is_unsigned_v<T>   ? "a whole number of at least 0"
                              : std::is_integral_v<T> ? "a whole number"
                                                      : "a number");
        *value = it->get<T>();
        return true;
    }
    bool text(const char* key, std::string* value, bool required = true)
    {
        auto it = j_.find(key);
        if (it == j_.end() || it->is_null())
            return !required || missing(key);
        if (!it->is_string())
            return wrong(key, "a string");
        *value = it->get<std::string>();
        return true;
    }
    // Absent or null leaves *value empty, which is how a file that was never read or written comes
    // back. If the object is there, both numbers are required, and *value is set only once both
    // were read.
    bool counts(const char* key, std::optional<Counts>* value)
    {
        auto it = j_.find(key);
        if (it == j_.end() || it->is_null())
            return true;
        if (!it->is_object())
            return wrong(key, "an object of points and polygons");
        Counts c;
        Fields inner(*it, error_);
        if (!inner.number("points", &c.points) || !inner.number("polygons", &c.polygons))
            return in(key);
        *value = c;
        return true;
    }
    // Entries are appended as they are read, so after a failure *value may hold those before the
    // bad one.
    bool commands(std::vector<CommandCount>* value)
    {
        auto it = j_.find("commands");
        if (it == j_.end() || it->is_null())
            return true;
        if (!it->is_array())
            return wrong("commands", "an array");
        for (const json& c : *it) {
            CommandCount cc;
            if (!c.is_object())
                return wrong("commands", "an array of objects");
            Fields inner(c, error_);
            if (!inner.text("command", &cc.command) || !inner.number("count", &cc.count))
                return in("commands");
            value->push_back(std::move(cc));
        }
        return true;
    }
    bool texts(const char* key, std::vector<std::string>* value)
    {
        auto it = j_.find(key);
        if (it == j_.end() || it->is_null())
            return true;
        if (!it->is_array())
            return wrong(key, "an array of strings");
        for (const json& t : *it) {
            if (!t.is_string())
                return wrong(key, "an array of strings");
            value->push_back(t.get<std::string>());
        }
        return true;
    }

  private:
    bool missing(const char* key)
    {
        *error_ = std::string("no \"") + key + "\"";
        return false;
    }
    bool wrong(const char* key, const char* what)
    {
        *error_ = std::string("\"") + key + "\" is not " + what;
        return false;
    }
    // Puts the outer key before the message the inner Fields left in the shared error string: a
    // "before" without points gives: in "before": no "points".
    bool in(const char* key)
    {
        *error_ = std::string("in \"") + key + "\": " + *error_;
        return false;
    }
    const json& j_;
    std::string* error_;
};

bool parse_header(const json& j, LedgerHeader* h, std::string* error)
{
    // The && chain stops at the first bad field, so the error names that one and the fields after
    // it keep their defaults. Shard and planned are required because merge_ledgers cannot place a
    // ledger without them.
    Fields f(j, error);
    return f.number("modhost_batch", &h->version) && f.text("module", &h->module, false) &&
           f.text("started", &h->started, false) && f.text("shard", &h->shard) &&
           f.number("planned", &h->planned);
}

bool parse_line(const json& j, LedgerLine* l, std::string* error)
{
    // Only input, outcome and exit_code are required. A line without size or mtime_ns reads as 0
    // for them, which resume_action then compares with the planned file's.
    Fields f(j, error);
    return f.text("input", &l->input) && f.text("output", &l->output, false) &&
           f.number("size", &l->size, false) && f.number("mtime_ns", &l->mtime_ns, false) &&
           f.text("outcome", &l->outcome) && f.number("exit_code", &l->exit_code) &&
           f.text("message", &l->message, false) && f.counts("before", &l->before) &&
           f.counts("after", &l->after) && f.commands(&l->commands) &&
           f.texts("warnings", &l->warnings) && f.number("seconds", &l->seconds, false) &&
           f.text("shard", &l->shard, false);
}

std::string errno_text() { return std::strerror(errno); }

} // namespace

// The inverse of parse_line: a field added here needs its reader there. Absent counts are left out
// instead of written as 0, so that "never read" stays apart from "read and empty"; commands and
// warnings are written even when empty.
json line_json(const LedgerLine& l)
{
    json j{{"input", l.input},       {"output", l.output},   {"size", l.size},
           {"mtime_ns", l.mtime_ns}, {"outcome", l.outcome}, {"exit_code", l.exit_code},
           {"message", l.message}};
    if (l.before)
        j["before"] = counts_json(*l.before);
    if (l.after)
        j["after"] = counts_json(*l.after);
    json commands = json::array();
    for (const CommandCount& c : l.commands)
        commands.push_back(json{{"command", c.command}, {"count", c.count}});
    j["commands"] = std::move(commands);
    j["warnings"] = l.warnings;
    j["seconds"] = l.seconds;
    if (!l.shard.empty())
        j["shard"] = l.shard;
    return j;
}

json header_json(const LedgerHeader& h)
{
    return json{{"modhost_batch", h.version},
                {"module", h.module},
                {"started", h.started},
                {"shard", h.shard},
                {"planned", h.planned}};
}

// An indent of -1 puts the JSON on one line, and a newline inside a string is written as an
// escape. The only raw '\n' is therefore the last byte, which parse_ledger and LedgerWriter::open
// rely on to find where lines end.
std::string line_text(const json& j)
{
    // A name that is not UTF-8 is written with U+FFFD in its place, as run's --json does;
    // ledger_text gives the name as it then reads back.
    return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string ledger_text(const std::string& text)
{
    // A round trip through the same dump settings as line_text, so the two must change together or
    // resumed names stop matching.
    return json::parse(json(text).dump(-1, ' ', false, json::error_handler_t::replace))
        .get<std::string>();
}

std::string outcome_of(int exit_code)
{
    if (exit_code == EXIT_DONE)
        return outcome_done;
    // A code that is not in the table still gets an outcome of its own, such as "exit 42", which
    // counts as a failure because it is neither done nor skipped.
    for (const ExitCodeMeaning& e : exit_codes)
        if (e.code == exit_code)
            return e.words;
    return "exit " + std::to_string(exit_code);
}

LedgerLine problem_line(const PlanningProblem& p)
{
    // Output, size, mtime_ns and both counts keep their defaults, as no file was opened for this
    // line.
    LedgerLine l;
    l.input = p.path;
    l.message = p.message;
    const bool costs_files = p.kind == ProblemKind::Unreadable || p.kind == ProblemKind::Missing;
    l.exit_code = costs_files ? EXIT_BAD_INPUT : EXIT_DONE;
    l.outcome = costs_files ? outcome_of(EXIT_BAD_INPUT) : outcome_skipped;
    return l;
}

// Adds to *ledger as it goes, so after a failure it still holds the lines before the bad one.
// Blank lines are passed over but counted, which keeps the number in a message equal to the line
// in the file.
bool parse_ledger(std::string_view text, const std::string& name, Ledger* ledger,
                  std::string* error)
{
    ledger->path = name;
    std::size_t start = 0;
    for (std::size_t number = 1; start < text.size(); ++number) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            ledger->torn_end = true; // killed mid-write: the line never was
            break;
        }
        const std::string_view row = text.substr(start, end - start);
        start = end + 1;
        if (row.find_first_not_of(" \t\r") == std::string_view::npos)
            continue;
        const std::string where = name + ":" + std::to_string(number) + ": ";
        // With exceptions turned off, bad JSON comes back as a discarded value, tested next.
        json j = json::parse(row, nullptr, false);
        if (j.is_discarded() || !j.is_object()) {
            *error = where + "not a JSON object";
            return false;
        }
        std::string why;
        // This key alone tells a header from a file's line.
        if (j.contains("modhost_batch")) {
            LedgerHeader h;
            if (!parse_header(j, &h, &why)) {
                *error = where + "a bad header line: " + why;
                return false;
            }
            ledger->headers.push_back(std::move(h));
        } else {
            LedgerLine l;
            if (!parse_line(j, &l, &why)) {
                *error = where + "a bad line: " + why;
                return false;
            }
            ledger->lines.push_back(std::move(l));
        }
    }
    return true;
}

bool read_ledger(const std::string& path, Ledger* ledger, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read the ledger " + path + ": " + errno_text();
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        *error = "cannot read the ledger " + path + ": " + errno_text();
        return false;
    }
    return parse_ledger(text.str(), path, ledger, error);
}

LedgerWriter::~LedgerWriter()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool LedgerWriter::open(const std::string& path, std::string* error)
{
    // Reading is needed for the search for the last newline, and O_APPEND sends each write to the
    // end of the file even after a cut. O_CLOEXEC keeps the descriptor, and with it the lock, out
    // of programs this process starts.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = "cannot open the ledger " + path + ": " + errno_text();
        return false;
    }
    // The reason is passed in as finished text, so errno is read before close can change it.
    auto fail = [&](const std::string& why) {
        *error = "the ledger " + path + ": " + why;
        ::close(fd);
        return false;
    };
    // Locked before the size is taken: otherwise a line another batch is still writing could be
    // mistaken for a torn one and cut. LOCK_NB makes a second batch fail at once instead of
    // waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EWOULDBLOCK ? "another batch is writing it" : errno_text());
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(errno_text());
    // A torn last line is cut off, back to the end of the last whole one.
    off_t keep = st.st_size;
    // Searched backwards in blocks. With 10000 bytes the first block starts at 5904; if it has no
    // newline, the next starts at 1808, and a newline at index 100 there gives keep = 1909, just
    // past it. With no newline at all keep reaches 0 and the file is emptied.
    char buffer[4096];
    while (keep > 0) {
        const off_t from = keep > off_t(sizeof buffer) ? keep - off_t(sizeof buffer) : 0;
        const ssize_t n = ::pread(fd, buffer, std::size_t(keep - from), from);
        if (n != keep - from)
            return fail(n < 0 ? errno_text() : "it shrank while read");
        const void* nl = ::memrchr(buffer, '\n', std::size_t(n));
        if (nl) {
            keep = from + (static_cast<const char*>(nl) - buffer) + 1;
            break;
        }
        keep = from;
    }
    if (keep != st.st_size && (::ftruncate(fd, keep) != 0 || ::fdatasync(fd) != 0))
        return fail("cannot cut its torn last line: " + errno_text());
    // The earlier file is let go only now, so a failed open leaves the writer on the ledger it
    // had.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
    path_ = path;
    return true;
}

bool LedgerWriter::append(const json& j, std::string* error)
{
    const std::string text = line_text(j);
    // The size before the write is the length to cut back to if only part of the line gets in; the
    // lock keeps other batches from moving it meanwhile.
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        *error = "cannot write the ledger " + path_ + ": " + errno_text();
        return false;
    }
    // One write(), so that a reader never sees half a line that is still
    // coming; a short one (a full disk) is taken back.
    const ssize_t n = ::write(fd_, text.data(), text.size());
    if (n != ssize_t(text.size())) {
        // Taken before ftruncate, which may set errno anew.
        const std::string why = n < 0 ? errno_text() : "only part of a line was written";
        if (n > 0 && ::ftruncate(fd_, st.st_size) != 0) {
            *error = "cannot write the ledger " + path_ + ": " + why +
                     "; cutting the part off failed too: " + errno_text();
            return false;
        }
        *error = "cannot write the ledger " + path_ + ": " + why;
        return false;
    }
    if (::fdatasync(fd_) != 0) {
        *error = "cannot flush the ledger " + path_ + ": " + errno_text();
        return false;
    }
    return true;
}

std::string default_ledger_name(std::optional<Shard> shard)
{
    // A shard's name differs from the others', so shards run in one folder do not meet at the same
    // lock; "-of-" stands for the '/' a file name cannot hold.
    if (!shard)
        return "modhost-batch.jsonl";
    return "modhost-batch." + std::to_string(shard->k) + "-of-" + std::to_string(shard->n) +
           ".jsonl";
}

std::map<std::string, const LedgerLine*> last_lines(const std::vector<LedgerLine>& lines)
{
    // Later lines overwrite earlier ones, so a retry's outcome replaces the first failure. The
    // pointers go into `lines`, which must outlive the map and not grow meanwhile.
    std::map<std::string, const LedgerLine*> last;
    for (const LedgerLine& l : lines)
        last[l.input] = &l;
    return last;
}

const LedgerLine* last_line_of(const std::map<std::string, const LedgerLine*>& last,
                               const std::string& input)
{
    auto it = last.find(ledger_text(input));
    return it == last.end() ? nullptr : it->second;
}

ResumeAction resume_action(const PlannedFile& file, const LedgerLine* last, bool retry_failed)
{
    // The order matters: a skipped line tells nothing about the file's content, and the size and
    // time are compared before the outcome, so a changed file runs again even if it was done, or
    // failed without --retry-failed.
    if (!last || last->outcome == outcome_skipped)
        return ResumeAction::Run;
    if (last->size != file.size || last->mtime_ns != file.mtime_ns)
        return ResumeAction::Run; // a changed file is a new one
    if (last->outcome == outcome_done)
        return ResumeAction::SkipDone;
    return retry_failed ? ResumeAction::Run : ResumeAction::KeepFailed;
}

} // namespace modhost::batch
