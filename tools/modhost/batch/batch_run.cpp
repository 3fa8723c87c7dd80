#include "batch_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <system_error>

#include "batch_progress.h"
#include "committer.h"
#include "contract/contract_faults.h"
#include "engine/parallel.h"
#include "host/child_end.h"
#include "host/exit_codes.h"
#include "host/module_process.h"
#include "host/output_check.h"
#include "host/output_file.h"
#include "host/signal_cleanup.h"
#include "host/summary.h"
#include "index_page.h"
#include "ledger.h"
#include "report/report_file.h"
#include "sandbox/file_rules.h"
#include "totals.h"
#include "worker.h"

namespace modhost::batch {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

int fail(int code, const std::string& message)
{
    std::cerr << "modhost: error: " << message << "\n";
    return code;
}

Clock::time_point after(double seconds)
{
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// "2027-01-02T12:00:00Z"
std::string utc_now()
{
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// SIGINT, SIGTERM and SIGHUP wake the batch's loop through a pipe; the loop
// then ends the workers and removes the temporary files in its own time.
int signal_pipe[2] = {-1, -1};
volatile sig_atomic_t stop_signal = 0;

void on_stop_signal(int sig)
{
    stop_signal = sig;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(signal_pipe[1], &byte, 1);
}

class StopSignals {
  public:
    StopSignals()
    {
        if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            signal_pipe[0] = signal_pipe[1] = -1;
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        ::sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(signals); ++i)
            ::sigaction(signals[i], &action, &previous_[i]);
    }
    ~StopSignals()
    {
        for (std::size_t i = 0; i < std::size(signals); ++i)
            ::sigaction(signals[i], &previous_[i], nullptr);
        for (int& fd : signal_pipe)
            if (fd >= 0)
                ::close(std::exchange(fd, -1));
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    int fd() const { return signal_pipe[0]; }

  private:
    static constexpr int signals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction previous_[std::size(signals)]{};
};

// A worker and the file it has in hand.
struct Slot {
    enum class State { Starting, Idle, Busy };
    std::unique_ptr<Worker> worker;
    State state = State::Starting;
    std::size_t file = 0; // in the queue's files, while Busy
    Clock::time_point started, deadline;
    bool asked_output = false;
    MeshFormat format{}; // the file's output's, while Busy
    OutputTarget target;
    std::unique_ptr<PendingOutput> pending;
    std::string page;                            // the report page, as planned; empty for none
    std::unique_ptr<PendingOutput> page_pending; // its new content
};

struct FileEnd {
    int code = EXIT_DONE;
    std::string problem;
    std::optional<RunSummary> summary; // as the worker handed it back
    std::vector<std::string> warnings;
};

class Batch {
  public:
    Batch(const BatchOptions& o, std::vector<PlannedFile> files, RunPlan base, LedgerWriter& ledger,
          const std::string& shard)
        : o_(o), files_(std::move(files)), base_(std::move(base)), ledger_(ledger), shard_(shard),
          progress_(!o.quiet && !o.json && (o.progress || ::isatty(STDERR_FILENO) == 1))
    {
        figures_.total = files_.size();
        for (const PlannedFile& f : files_)
            figures_.bytes_total += f.size;
    }

    // Runs every file; EXIT_DONE when the batch ran through (whatever each
    // file's outcome), else the code of what stopped it.
    int run();
    const std::vector<LedgerLine>& lines() const { return lines_; }
    // The report page written for each input, relative to --report's DIR.
    const std::map<std::string, std::string>& pages() const { return pages_; }
    int stopped_by() const { return stop_signal; }

  private:
    bool start_worker(Slot& slot);
    void give_job(Slot& slot);
    // Reads what a worker sent; false when the batch must stop (*code).
    bool serve(Slot& slot, int* code);
    void hand_output(Slot& slot);
    void summary_came(Slot& slot, const std::string& bytes);
    // The worker ended or broke the protocol with a file in hand (or none).
    void worker_lost(Slot& slot, const std::string& why = {});
    // The file's report page, as run's shows the run: `first_part` where the
    // worker wrote the scene's part into it; else a new page of the summary
    // alone (a file that failed). Its problem becomes one of end's warnings.
    void write_page(Slot& slot, const RunSummary& summary, bool first_part, FileEnd* end);
    // The file's line, once its output is committed or discarded; the slot
    // is Idle again, or Starting with a new worker where `replace`.
    void record(Slot& slot, FileEnd end, bool replace,
                std::unique_ptr<PendingOutput> pending = nullptr);
    // The lines the committer wrote since the last call.
    void collect();
    bool ledger_failed(int* code);

    const BatchOptions& o_;
    std::vector<PlannedFile> files_;
    RunPlan base_;
    LedgerWriter& ledger_;
    std::string shard_;
    std::size_t next_ = 0;
    std::vector<Slot> slots_;
    std::vector<LedgerLine> lines_;
    std::map<std::string, std::string> pages_;
    std::string ledger_error_;
    std::string fatal_; // why the batch cannot go on (a bad module, a worker that cannot start)
    int fatal_code_ = EXIT_DONE;
    ProgressFigures figures_;
    ProgressLine progress_;
    std::unique_ptr<Committer> committer_;
};

double timeout_of(const RunPlan& base)
{
    return base.timeout_seconds > 0 ? base.timeout_seconds : 1e9;
}

bool Batch::start_worker(Slot& slot)
{
    slot = Slot{};
    {
        std::unique_lock alone(committer_->start_lock());
        slot.worker = std::make_unique<Worker>(base_);
    }
    std::string why;
    if (!slot.worker->started(&why)) {
        fatal_ = why;
        fatal_code_ = EXIT_RUN_FAILED;
        return false;
    }
    slot.state = Slot::State::Starting;
    // Loading and starting the module is held to the files' limit too.
    slot.deadline = after(timeout_of(base_));
    return true;
}

void Batch::give_job(Slot& slot)
{
    slot.file = next_++;
    const PlannedFile& f = files_[slot.file];
    FileJob job{f.input, f.output, {}, {}};
    slot.page = o_.report_dir.empty() ? std::string() : report_page_name(f.key);
    if (!slot.page.empty())
        job.report = (fs::path(o_.report_dir) / slot.page).string();
    slot.started = Clock::now();
    slot.deadline = after(timeout_of(base_));
    slot.asked_output = false;
    slot.state = Slot::State::Busy;
    slot.worker->child().take_output(); // what it printed before is not this file's
    if (!format_from_path(f.output, &job.format)) {
        FileEnd end{EXIT_USAGE,
                    "cannot tell the output format from " + f.output +
                        ": use a file name ending in " + mesh_extensions_text(),
                    std::nullopt,
                    {}};
        record(slot, std::move(end), false);
        return;
    }
    if (base_.format == MeshFormat::PlyBinaryLittle && job.format == MeshFormat::Ply)
        job.format = MeshFormat::PlyBinaryLittle;
    else if (base_.format == MeshFormat::PlyAscii && job.format == MeshFormat::Ply)
        job.format = MeshFormat::PlyAscii;
    slot.format = job.format;
    if (!send_frame(slot.worker->socket(), Kind::Job, encode_job(job)))
        worker_lost(slot);
}

void Batch::hand_output(Slot& slot)
{
    const PlannedFile& f = files_[slot.file];
    std::string error;
    int fd = -1;
    // The output's folders are made here and stay: a temporary file that
    // made them would remove them again when dropped, from under the other
    // files pending in them (anonymous until committed, they leave them
    // empty), this batch's or another shard's.
    std::error_code ec;
    if (const fs::path folder = fs::path(f.output).parent_path(); !folder.empty())
        fs::create_directories(folder, ec);
    if (!resolve_output(f.output, &slot.target, &error))
        error += "; " + f.output + " was not written";
    else if (!(slot.pending = PendingOutput::open(slot.target, &error)))
        error = "cannot write " + f.output + ": " + error + "; it was not written";
    else
        fd = slot.pending->fd();
    if (!send_frame(slot.worker->socket(), Kind::Output, fd < 0 ? error : std::string(), fd))
        return worker_lost(slot);
    if (fd < 0 || slot.page.empty())
        return;
    // The page's file, made as the output's is; where it cannot be made, the
    // file is cleaned all the same, without a page.
    const fs::path page = fs::path(o_.report_dir) / slot.page;
    fs::create_directories(page.parent_path(), ec);
    OutputTarget target;
    int page_fd = -1;
    if (resolve_output(page.string(), &target, &error) &&
        (slot.page_pending = PendingOutput::open(target, &error)))
        page_fd = slot.page_pending->fd();
    if (!send_frame(slot.worker->socket(), Kind::Report, {}, page_fd))
        worker_lost(slot);
}

void Batch::summary_came(Slot& slot, const std::string& bytes)
{
    const PlannedFile& f = files_[slot.file];
    FileEnd end;
    RunSummary summary;
    if (!decode_summary(bytes, &summary))
        return worker_lost(slot, "the module's process handed back no readable summary");
    end.code = summary.exit_code;
    end.problem = summary.not_written_reason;
    if (end.code == EXIT_DONE) {
        struct stat st {};
        std::string error;
        if (!slot.pending) {
            end.code = EXIT_RUN_FAILED;
            end.problem = "the module's process handed back a result it never wrote";
        } else if (::fstat(slot.pending->fd(), &st) != 0 ||
                   static_cast<std::uint64_t>(st.st_size) != summary.output_bytes) {
            end.code = EXIT_WRITE_FAILED;
            end.problem = "the new " + f.output + " is not the size its writer reported";
        }
        // Read back against the summary's counts before it replaces anything;
        // the committer renames it.
        else if (std::optional<std::string> fault =
                     output_fault(slot.pending->fd(), slot.format, summary)) {
            end.code = EXIT_RUN_FAILED;
            summary.fault = contract::info(contract::Fault::ResultNotAsWritten).id;
            end.problem = "the module broke the host contract: " +
                          contract::describe(contract::Fault::ResultNotAsWritten, {}, *fault);
        } else if (slot.target.links > 1) {
            end.warnings.push_back(f.output + " had " + std::to_string(slot.target.links) +
                                   " hard links; the new file replaces this name only");
        }
    }
    if (!slot.page.empty())
        write_page(slot, summary, summary.activated && slot.page_pending != nullptr, &end);
    // A module whose activation went wrong may have left its library in any
    // state: the next file gets a fresh worker.
    const bool replace = summary.activated && end.code != EXIT_DONE;
    end.summary = std::move(summary);
    record(slot, std::move(end), replace, std::move(slot.pending));
}

void Batch::write_page(Slot& slot, const RunSummary& summary, bool first_part, FileEnd* end)
{
    const PlannedFile& f = files_[slot.file];
    std::string problem;
    if (!first_part) {
        // A file that failed has a page too, as run gives it: its summary alone.
        slot.page_pending.reset();
        const fs::path page = fs::path(o_.report_dir) / slot.page;
        std::error_code ec;
        fs::create_directories(page.parent_path(), ec);
        OutputTarget target;
        if (resolve_output(page.string(), &target, &problem))
            slot.page_pending = PendingOutput::open(target, &problem);
    }
    // The summary as the batch judged it (the output is committed next).
    RunSummary shown = summary;
    shown.exit_code = end->code;
    shown.written = end->code == EXIT_DONE;
    shown.not_written_reason = shown.written ? std::string() : end->problem;
    if (slot.page_pending &&
        report::ReportFile(slot.page_pending->fd())
            .finish(first_part, summary_json(shown), &problem) &&
        slot.page_pending->commit(&problem))
        pages_[f.input] = slot.page;
    else
        end->warnings.push_back("its report page " + slot.page + " was not written: " + problem);
    slot.page_pending.reset();
}

void Batch::worker_lost(Slot& slot, const std::string& why)
{
    sandbox::ContainedChild& child = slot.worker->child();
    if (slot.state == Slot::State::Idle) {
        // Between files: no file is lost, the next one gets a fresh worker.
        slot.worker.reset();
        start_worker(slot);
        return;
    }
    // One that broke the protocol is ended here; one that closed its socket
    // ends on its own at once; one past its deadline was killed already.
    const bool ended = !child.running();
    const sandbox::Outcome& outcome = !why.empty() ? child.time_out(0)
                                      : ended      ? child.wait({})
                                                   : child.wait(after(5));
    FileEnd end;
    if (!why.empty()) {
        end.code = EXIT_RUN_FAILED;
        end.problem = why;
    } else {
        end.code = judge_end(outcome, &end.problem);
        if (!ended && outcome.end == sandbox::End::TimedOut)
            end.problem = "the module's process closed its channel to the batch and hung; its "
                          "processes were killed";
    }
    if (std::string said = sandbox::excerpt(child.take_output()); !said.empty())
        end.problem += " (it printed: " + said + ")";
    if (slot.state == Slot::State::Starting) {
        fatal_code_ = EXIT_BAD_MODULE;
        fatal_ = base_.module +
                 ": the module's process ended while it was loaded and started: " + end.problem;
        slot.worker.reset();
        return;
    }
    slot.pending.reset();
    if (!slot.page.empty()) {
        RunPlan p = base_;
        p.input = files_[slot.file].input;
        p.output = files_[slot.file].output;
        write_page(slot, first_summary(p), false, &end);
    }
    record(slot, std::move(end), true);
}

void Batch::record(Slot& slot, FileEnd end, bool replace, std::unique_ptr<PendingOutput> pending)
{
    const PlannedFile& f = files_[slot.file];
    LedgerLine line;
    line.input = f.input;
    line.output = f.output;
    line.size = f.size;
    line.mtime_ns = f.mtime_ns;
    line.exit_code = end.code;
    line.outcome = outcome_of(end.code);
    line.message = end.problem;
    line.shard = shard_;
    line.warnings = std::move(end.warnings);
    if (end.summary) {
        const RunSummary& s = *end.summary;
        if (s.exit_code != EXIT_BAD_INPUT)
            line.before = Counts{s.before.points, s.before.polygons};
        if (end.code == EXIT_DONE)
            line.after = Counts{s.after.points, s.after.polygons};
        for (const CommandOutcome& c : s.commands) {
            auto same = std::find_if(line.commands.begin(), line.commands.end(),
                                     [&](const CommandCount& k) { return k.command == c.command; });
            if (same == line.commands.end())
                same = line.commands.insert(line.commands.end(), CommandCount{c.command, 0});
            if (c.changed > 0)
                same->count += static_cast<std::uint64_t>(c.changed);
        }
        for (const std::string& m : s.messages)
            line.warnings.push_back(m);
    }
    line.seconds = std::chrono::duration<double>(Clock::now() - slot.started).count();
    // Committed, and then its line written, off this thread (committer.h).
    committer_->push({std::move(pending), std::move(line)});
    slot.state = Slot::State::Idle;
    if (replace) {
        slot.worker.reset();
        start_worker(slot);
    }
}

bool Batch::serve(Slot& slot, int* code)
{
    Frame frame;
    for (;;) {
        if (!slot.worker)
            return true;
        FrameReader::Read got = slot.worker->reader().next(slot.worker->socket(), &frame);
        if (got == FrameReader::Read::Waiting)
            return true;
        if (got == FrameReader::Read::Closed) {
            worker_lost(slot);
        } else if (got == FrameReader::Read::TooLong) {
            worker_lost(slot, "the module broke the batch's channel: a message of more than " +
                                  std::to_string(frame_limit) + " bytes");
        } else if (slot.state == Slot::State::Starting && frame.kind == Kind::Ready) {
            slot.state = Slot::State::Idle;
        } else if (slot.state == Slot::State::Starting && frame.kind == Kind::Refused) {
            fatal_code_ = EXIT_BAD_MODULE;
            fatal_ = frame.body;
        } else if (slot.state == Slot::State::Busy && frame.kind == Kind::WantOutput &&
                   !slot.asked_output) {
            slot.asked_output = true;
            hand_output(slot);
        } else if (slot.state == Slot::State::Busy && frame.kind == Kind::Summary) {
            summary_came(slot, frame.body);
        } else {
            worker_lost(slot, "the module broke the batch's channel: a message out of turn");
        }
        if (!fatal_.empty()) {
            *code = fatal_code_;
            return false;
        }
        if (ledger_failed(code))
            return false;
    }
}

void Batch::collect()
{
    for (LedgerLine& line : committer_->take_done(&ledger_error_)) {
        ++figures_.done;
        figures_.bytes_done += line.size;
        if (line.exit_code != EXIT_DONE)
            ++figures_.failed;
        lines_.push_back(std::move(line));
    }
}

bool Batch::ledger_failed(int* code)
{
    if (ledger_error_.empty())
        return false;
    fatal_code_ = *code = EXIT_WRITE_FAILED;
    fatal_ = "cannot append to the ledger: " + ledger_error_ + "; the batch stopped";
    return true;
}

int Batch::run()
{
    StopSignals signals;
    committer_ = std::make_unique<Committer>(
        ledger_, static_cast<unsigned>(o_.jobs > 0 ? o_.jobs : available_cores()));
    std::size_t jobs = o_.jobs > 0 ? o_.jobs : available_cores();
    if (jobs > files_.size())
        jobs = files_.size();
    slots_.resize(jobs);
    int code = EXIT_DONE;
    for (Slot& slot : slots_)
        if (!start_worker(slot))
            return fail(fatal_code_, fatal_);
    for (;;) {
        bool busy = false;
        for (Slot& slot : slots_) {
            // Each waiting commit holds an open file: the workers wait when
            // the disk falls behind.
            if (slot.worker && slot.state == Slot::State::Idle && next_ < files_.size() &&
                committer_->backlog() < 4 * slots_.size())
                give_job(slot);
            busy = busy || (slot.worker && slot.state != Slot::State::Idle);
        }
        if (!fatal_.empty())
            break;
        if (!busy && next_ >= files_.size())
            break;
        progress_.update(figures_);

        std::vector<pollfd> polled;
        polled.push_back({signals.fd(), POLLIN, 0});
        polled.push_back({committer_->wake_fd(), POLLIN, 0});
        auto wake = after(0.25);
        for (Slot& slot : slots_) {
            if (!slot.worker)
                continue;
            polled.push_back({slot.worker->socket(), POLLIN, 0});
            polled.push_back({slot.worker->child().output_fd(), POLLIN, 0});
            if (slot.state != Slot::State::Idle && slot.deadline < wake)
                wake = slot.deadline;
        }
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now());
        ::poll(polled.data(), polled.size(), wait.count() > 0 ? static_cast<int>(wait.count()) : 0);
        if (stop_signal)
            break;
        collect();
        if (ledger_failed(&code))
            break;
        std::size_t k = 2;
        bool stop = false;
        for (Slot& slot : slots_) {
            if (!slot.worker)
                continue;
            const pollfd& socket = polled[k++];
            const pollfd& output = polled[k++];
            if (output.revents)
                slot.worker->child().read_output();
            if (socket.revents && !serve(slot, &code)) {
                stop = true;
                break;
            }
            if (slot.worker && slot.state != Slot::State::Idle && Clock::now() >= slot.deadline) {
                slot.worker->child().time_out(timeout_of(base_));
                worker_lost(slot);
                if (!fatal_.empty() || ledger_failed(&code)) {
                    stop = true;
                    break;
                }
            }
        }
        if (stop)
            break;
    }
    progress_.clear();
    // Every worker ends here: those with a file in hand are killed and their
    // temporary files removed; the idle ones unload the module and return.
    for (Slot& slot : slots_) {
        slot.pending.reset();
        slot.page_pending.reset();
        if (slot.worker && (stop_signal || slot.state != Slot::State::Idle))
            slot.worker->child().kill_now();
        if (slot.worker)
            slot.worker->finish(5);
        slot.worker.reset();
    }
    // The commits under way end with their lines; on a stop, those not begun
    // are dropped with their temporary files, so that the batch ends at once.
    if (stop_signal)
        committer_->drop_waiting();
    committer_->drain();
    collect();
    ledger_failed(&code);
    if (!fatal_.empty())
        return fail(fatal_code_ == EXIT_DONE ? EXIT_RUN_FAILED : fatal_code_, fatal_);
    return code;
}

// The whole text into `fd`; false with *error where the write failed.
bool write_text(int fd, const std::string& text, std::string* error)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = n < 0 ? std::strerror(errno) : "nothing was written";
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// DIR/index.html, replaced the careful way as an output is.
bool write_index(const std::string& dir, const std::vector<IndexEntry>& entries,
                 const std::string& module, const std::string& ledger, std::string* error)
{
    const std::string path = (fs::path(dir) / index_page_name).string();
    std::ostringstream page;
    write_index_page(page, entries, module, ledger);
    const std::string text = std::move(page).str();
    OutputTarget target;
    std::unique_ptr<PendingOutput> pending;
    if (!resolve_output(path, &target, error) || !(pending = PendingOutput::open(target, error)) ||
        !write_text(pending->fd(), text, error) || !pending->commit(error)) {
        *error = "the report index " + path + " was not written: " + *error;
        return false;
    }
    return true;
}

} // namespace

int run_batch(const BatchOptions& o)
{
    std::string error;
    std::optional<Shard> shard;
    if (!o.shard.empty()) {
        Shard s;
        const bool ok = o.shard == "auto"
                            ? shard_from_environment(shard_environment(), o.shard_count, &s, &error)
                            : parse_shard(o.shard, &s, &error);
        if (!ok)
            return fail(EXIT_USAGE, error);
        shard = s;
    }
    if (o.file.timeout_seconds < 0)
        return fail(EXIT_USAGE, "the timeout must be 0 (none) or a positive number of seconds");
    if (o.plan.in_place == !o.plan.outdir.empty())
        return fail(EXIT_USAGE, "give either -o OUTDIR or --in-place");
    Plan plan;
    if (int code = make_plan(o.plan, &plan, &error))
        return fail(code, error);
    if (shard)
        plan = cut_shard(plan, *shard);

    // What --resume finds done, and failed without --retry-failed, does not run again.
    std::vector<PlannedFile> todo;
    std::uint64_t resumed_done = 0, kept_failed = 0;
    Ledger earlier;
    if (!o.resume.empty() && !read_ledger(o.resume, &earlier, &error))
        return fail(EXIT_USAGE, error);
    const auto last = last_lines(earlier.lines);
    for (PlannedFile& f : plan.files) {
        switch (resume_action(f, last_line_of(last, f.input), o.retry_failed)) {
        case ResumeAction::Run: todo.push_back(std::move(f)); break;
        case ResumeAction::SkipDone: ++resumed_done; break;
        case ResumeAction::KeepFailed: ++kept_failed; break;
        }
    }

    const fs::path ledger_path =
        !o.ledger.empty()
            ? fs::path(o.ledger)
            : fs::path(o.plan.in_place ? "." : o.plan.outdir) / default_ledger_name(shard);
    std::error_code ec;
    if (ledger_path.has_parent_path())
        fs::create_directories(ledger_path.parent_path(), ec);
    LedgerWriter ledger;
    if (!ledger.open(ledger_path.string(), &error))
        return fail(EXIT_WRITE_FAILED, error);
    LedgerHeader header;
    header.module = o.file.module;
    header.started = utc_now();
    header.shard = shard_text(shard.value_or(Shard{}));
    header.planned = plan.files.size();
    if (!ledger.append(header_json(header), &error))
        return fail(EXIT_WRITE_FAILED, error);

    std::vector<LedgerLine> lines;
    const std::string shard_field = shard ? shard_text(*shard) : std::string();
    for (const PlanningProblem& problem : plan.problems) {
        LedgerLine line = problem_line(problem);
        line.shard = shard_field;
        if (!ledger.append(line_json(line), &error))
            return fail(EXIT_WRITE_FAILED, error);
        lines.push_back(std::move(line));
    }

    if (sandbox::landlock_abi() == 0 && !todo.empty())
        std::cerr << "modhost: note: this kernel has no Landlock, so the module's processes may "
                     "write wherever modhost may; LOAD and SAVE still reach only their scratch "
                     "folders\n";
    RunPlan base;
    base.module = o.file.module;
    base.command = o.file.command;
    base.input_limit = o.file.input_limit;
    base.mode = o.file.mode;
    base.start_dir = fs::current_path(ec);
    base.host.file_answer = o.file.file_answer;
    base.host.dir_answer = o.file.dir_answer.empty() ? base.start_dir.string() : o.file.dir_answer;
    base.host.progress_bar = false;
    base.host.information_lines = false;
    base.quiet = true;
    base.threads = o.file.threads;
    base.timeout_seconds = o.file.timeout_seconds;
    // One worker takes file after file: its memory is held to what the
    // largest of them may use.
    std::uint64_t largest = 0;
    for (const PlannedFile& f : todo)
        largest = std::max(largest, f.size);
    base.memory_limit = o.file.memory_limit ? *o.file.memory_limit : default_memory_limit(largest);
    // Where a .ply output is written as binary or ASCII (the format of each
    // file is settled per file from its output's name).
    base.format = o.file.ply_binary  ? MeshFormat::PlyBinaryLittle
                  : o.file.ply_ascii ? MeshFormat::PlyAscii
                                     : MeshFormat::Ply;

    Batch batch(o, std::move(todo), std::move(base), ledger, shard_field);
    const int code = batch.run();
    if (int sig = batch.stopped_by()) {
        std::cerr << "modhost: the batch was stopped by signal " << sig << "; "
                  << batch.lines().size() << " files have their line in " << ledger_path.string()
                  << ", and --resume " << ledger_path.string() << " goes on from there\n";
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        return 128 + sig;
    }
    lines.insert(lines.end(), batch.lines().begin(), batch.lines().end());
    if (!o.report_dir.empty()) {
        std::vector<IndexEntry> entries;
        for (const LedgerLine& line : lines) {
            auto page = batch.pages().find(line.input);
            entries.push_back({line, page == batch.pages().end() ? std::string() : page->second});
        }
        if (!write_index(o.report_dir, entries, o.file.module, ledger_path.string(), &error))
            std::cerr << "modhost: warning: " << error << "\n";
    }
    BatchTotals totals = batch_totals(lines, resumed_done, kept_failed, ledger_path.string());
    if (o.json)
        std::cout << totals_json(totals).dump() << "\n";
    else if (!o.quiet)
        std::cout << totals_text(totals);
    std::cout.flush();
    if (code != EXIT_DONE)
        return code;
    return totals.failed > 0 ? EXIT_SOME_FAILED : EXIT_DONE;
}

int merge_batch(const std::vector<std::string>& paths, bool json)
{
    std::vector<Ledger> ledgers;
    for (const std::string& path : paths) {
        Ledger ledger;
        std::string error;
        if (!read_ledger(path, &ledger, &error))
            return fail(EXIT_USAGE, error);
        ledgers.push_back(std::move(ledger));
    }
    MergeResult merged = merge_ledgers(ledgers);
    if (json)
        std::cout << merge_json(merged).dump() << "\n";
    else
        std::cout << merge_text(merged);
    return merged.complete() ? EXIT_DONE : EXIT_SOME_FAILED;
}

} // namespace modhost::batch
