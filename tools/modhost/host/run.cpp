/*
 * Carries out one run from the parsed options to the exit code. plan_run checks the options and
 * fills a RunPlan; run_module then opens the input, the pending output and the report, runs the
 * module in a contained child process and judges what came back. The child's summary is only a
 * claim: the output is committed when the exit code is still EXIT_DONE after modhost's own checks,
 * and otherwise the pending file is dropped. The subcommand at the end binds the command line to
 * the options and calls run_module.
 */
#include "run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "child_end.h"
#include "contract/contract_faults.h"
#include "engine/parallel.h"
#include "host.h"
#include "input_stream.h"
#include "io/mesh_io.h"
#include "module.h"
#include "module_process.h"
#include "output_check.h"
#include "output_file.h"
#include "output_handover.h"
#include "progress_line.h"
#include "report/report_file.h"
#include "run_progress.h"
#include "sandbox/contained_run.h"
#include "sandbox/file_rules.h"
#include "sandbox/scratch_folder.h"
#include "signal_cleanup.h"
#include "subcommand.h"
#include "summary.h"
#include "wine_child.h"

namespace modhost {

namespace fs = std::filesystem;

// Writes the first part of the report from the scene and its change log, which exist in the
// module's process; run_module adds the rest with finish() once the outcome is known.
void write_report_start(int fd, const Scene& scene, const ChangeLog& log)
{
    report::ReportInput input;
    input.after = &scene;
    input.log = &log;
    report::ReportFile(fd).write_start(input);
}

namespace {

// Hands the code back so that a caller can report and return in one statement.
int fail(int code, const std::string& message)
{
    std::cerr << "modhost: error: " << message << "\n";
    return code;
}

std::string broke_contract(contract::Fault fault, const std::string& where = {},
                           const std::string& detail = {})
{
    return "the module broke the host contract: " + contract::describe(fault, where, detail);
}

// Where --report may write: an .html file that is neither the input nor the output.
std::string report_path_problem(const RunOptions& o)
{
    std::string ext = fs::path(o.report).extension().string();
    // Lowers ASCII letters only, whatever the locale, so PAGE.HTM is accepted like page.htm.
    for (char& c : ext)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (ext != ".html" && ext != ".htm")
        return "the report " + o.report + " must be an .html file";
    // Compared after every link is followed: a link to the output that does
    // not exist yet names it as well as the output's own name does.
    fs::path report = resolved_path(o.report);
    if (same_file(o.report, o.input) || same_file(o.report, o.output) ||
        report == resolved_path(o.input) || report == resolved_path(o.output))
        return "the report " + o.report + " would replace the input or the output mesh";
    return {};
}

// ---- In modhost's own process -------------------------------------------------------

// The module's standard output and error are the user's, as they would be in
// the modeler: its messages and a live trace show as they happen (with --json
// both go to standard error, so that standard output holds the JSON alone).
class SharedStreams {
  public:
    // The 3 asks for a number of 3 or higher, so a copy cannot land on a standard stream that
    // happens to be closed. A failed copy is -1, which take_over and the destructor skip.
    explicit SharedStreams(bool json)
        : out_(::fcntl(json ? STDERR_FILENO : STDOUT_FILENO, F_DUPFD_CLOEXEC, 3)),
          err_(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3))
    {
    }
    ~SharedStreams()
    {
        for (int fd : {out_, err_})
            if (fd >= 0)
                ::close(fd);
    }
    // A copy would close the same two descriptors a second time.
    SharedStreams(const SharedStreams&) = delete;
    SharedStreams& operator=(const SharedStreams&) = delete;

    // What the module's process keeps of modhost's descriptors.
    std::vector<int> descriptors() const { return {out_, err_}; }

    // In the module's process, in place of the sandbox's capture.
    void take_over() const
    {
        // The duplicate made by dup2 does not carry the close-on-exec flag, so the stream also
        // survives the start of another program.
        if (out_ >= 0)
            ::dup2(out_, STDOUT_FILENO);
        if (err_ >= 0)
            ::dup2(err_, STDERR_FILENO);
    }

  private:
    int out_;
    int err_;
};

} // namespace

// Returns EXIT_DONE with *p filled, or the exit code of the first check that fails with its
// message in *error. run_module takes any nonzero result as a refusal, so EXIT_DONE has to be
// zero. On a refusal *p may be partly filled and is not to be used.
int plan_run(const RunOptions& o, RunPlan* p, std::string* error)
{
    auto refuse = [error](int code, std::string why) {
        *error = std::move(why);
        return code;
    };
    std::error_code ec;
    if (std::string problem = special_output_problem(o.output, o.output_to_special);
        !problem.empty())
        return refuse(EXIT_USAGE, std::move(problem));
    if (!format_from_path(o.output, &p->format))
        return refuse(EXIT_USAGE, "cannot tell the output format from " + o.output +
                                      ": use a file name ending in " + mesh_extensions_text());
    // Narrows the format only where the name already chose PLY; for any other extension the two
    // flags change nothing.
    if (o.ply_binary && p->format == MeshFormat::Ply)
        p->format = MeshFormat::PlyBinaryLittle;
    else if (o.ply_ascii && p->format == MeshFormat::Ply)
        p->format = MeshFormat::PlyAscii;
    // Without this check, a run naming one file twice would replace its own input unasked.
    if (!o.in_place && same_file(o.input, o.output))
        return refuse(EXIT_USAGE, "the output " + o.output +
                                      " is the input file; give --in-place to replace it");
    if (!o.report.empty()) {
        std::string problem = report_path_problem(o);
        if (!problem.empty())
            return refuse(EXIT_USAGE, std::move(problem));
    }
    if (o.timeout_seconds < 0)
        return refuse(EXIT_USAGE, "the timeout must be 0 (none) or a positive number of seconds");
    if (!fs::exists(o.input, ec))
        return refuse(EXIT_BAD_INPUT, o.input + ": input file not found");
    // An option that was given wins even when it is 0, which stands for no limit; only an absent
    // one gets the default worked out from the input.
    if (o.memory_limit) {
        p->memory_limit = *o.memory_limit;
    } else {
        // A pipe or a device is read up to the input limit.
        std::uintmax_t size = fs::is_regular_file(o.input, ec) ? fs::file_size(o.input, ec) : 0;
        // A size that is unknown or zero says nothing about how much will be read, so the input
        // limit stands in for it. With a limit of 1 GiB that gives 1 + 16 = 17 GiB.
        p->memory_limit = default_memory_limit(ec || size == 0 ? o.input_limit : size);
    }

    p->module = o.module;
    p->command = o.command;
    p->input = o.input;
    p->output = o.output;
    p->input_limit = o.input_limit;
    p->in_place = o.in_place;
    p->output_to_special = o.output_to_special;
    p->mode = o.mode;
    // Has to come before the directory answer, which falls back on it.
    p->start_dir = fs::current_path(ec);
    p->host.file_answer = o.file_answer;
    p->host.dir_answer = o.dir_answer.empty() ? p->start_dir.string() : o.dir_answer;
    // Needs a terminal on standard error as well, since add_run_subcommand sets o.progress_bar
    // from that.
    p->host.progress_bar = o.progress_bar && !o.quiet;
    p->host.information_lines = !o.quiet;
    p->trace = o.trace;
    p->json = o.json;
    p->quiet = o.quiet;
    p->timeout_seconds = o.timeout_seconds;
    p->threads = o.threads;
    p->report = o.report;
    return EXIT_DONE;
}

// One GiB plus 16 times the input: 100 MiB of input gives 1024 + 1600 = 2624 MiB.
std::uint64_t default_memory_limit(std::uint64_t input_bytes)
{
    constexpr std::uint64_t base = std::uint64_t{1} << 30;
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    // Compares by dividing first, because the product could wrap around for a huge input and yield
    // a tiny limit; such an input gets the largest value instead.
    return input_bytes > (most - base) / 16 ? most : base + 16 * input_bytes;
}

// Works in three stages: set up all that can be refused before the module runs, run the child,
// then settle the exit code step by step. In the last stage each check may turn success into a
// failure, but nothing turns a failure back into success.
int run_module(const RunOptions& options)
{
    RunPlan p;
    std::string error;
    if (int code = plan_run(options, &p, &error))
        return fail(code, error);
    InputStream input_stream;
    if (int code = input_stream.open(p.input, p.timeout_seconds, &error))
        return fail(code, error);
    p.input_fd = input_stream.fd();

    // Everything about where and how the result goes is settled now.
    OutputTarget target;
    if (!resolve_output(p.output, &target, &error, p.output_to_special))
        return fail(EXIT_WRITE_FAILED, error + "; " + p.output + " was not written");
    // Comes before the first pending file is opened, so that there is no moment in which a signal
    // would find one without the cleanup in place.
    install_signal_cleanup();
    std::unique_ptr<PendingOutput> pending = PendingOutput::open(target, &error);
    if (!pending)
        return fail(EXIT_WRITE_FAILED,
                    "cannot write " + p.output + ": " + error + "; it was not written");
    // Borrowed from pending: it is good for the handover and for output_fault only until pending
    // is reset.
    const int output_fd = pending->fd();

    std::unique_ptr<PendingOutput> report_pending;
    OutputTarget report_target;
    int report_fd = -1;
    if (!p.report.empty()) {
        // The target is resolved first and opened only if that worked; either failure leaves its
        // reason in error.
        if (!resolve_output(p.report, &report_target, &error) ||
            !(report_pending = PendingOutput::open(report_target, &error)))
            return fail(EXIT_WRITE_FAILED, "cannot write the report " + p.report + ": " + error +
                                               "; nothing was written");
        report_fd = report_pending->fd();
    }
    // The module's process gets the two descriptors only once the module's
    // code has run; until then it holds none of modhost's files.
    OutputHandover handover(output_fd, report_fd);
    if (!handover.ok())
        return fail(EXIT_RUN_FAILED,
                    "cannot make the run's handover socket: " + std::string(std::strerror(errno)) +
                        "; " + p.output + " was not written");
    // Called in the module's process, on the child's end of the socket. It fills *output and
    // *report only on success, and *report is -1 for a run without a report.
    const OutputTaker take = [&handover](int* output, int* report, std::string* why) {
        OutputDescriptors got;
        if (!take_output_descriptors(handover.child_end(), &got, why))
            return false;
        *output = got.output;
        *report = got.report;
        return true;
    };

    sandbox::ScratchFolder scratch;
    if (!scratch.ok())
        return fail(EXIT_WRITE_FAILED,
                    "cannot make the run's scratch folder: " + std::string(std::strerror(errno)) +
                        "; " + p.output + " was not written");
    p.scratch_dir = scratch.path();
    GuardedFolder scratch_guard(scratch.path().c_str(), scratch.lock_file().c_str());
    if (sandbox::landlock_abi() == 0)
        std::cerr << "modhost: note: this kernel has no Landlock, so the module's process may "
                     "write wherever modhost may; LOAD and SAVE still reach only the run's "
                     "scratch folder\n";

    // A DLL runs under Wine in the 32-bit Windows child, in the same sandbox.
    const bool dll = is_windows_dll(p.module);
    // Filled by prepare_wine for a DLL only, and read by run_under_wine.
    WineSetup wine;
    if (dll && !p.report.empty())
        return fail(EXIT_USAGE, "--report is not offered for a Windows DLL yet; run the "
                                "module's native build with --report");
    if (dll && !prepare_wine(&wine, &error))
        return fail(EXIT_BAD_MODULE, p.module + ": " + error);

    SharedStreams streams(p.json);
    // A DLL's run draws the monitor's bar of old: its host is the Windows child's.
    std::optional<SharedBoard> board;
    // Declared after board on purpose: locals are destroyed in reverse, so on every return the
    // drawing thread ends before the board it reads goes away.
    std::optional<ProgressLine> line;
    // The board is made last in the condition, so a run that shows no line makes none, and one
    // that cannot be made leaves the run without a line instead of failing it.
    if (!dll && progress_line_wanted(STDERR_FILENO, options.progress, p.quiet) &&
        board.emplace().get()) {
        p.progress_board = board->get();
        ProgressBoard* b = board->get();
        line.emplace([b] { return progress_text(*b); }, ProgressLineOptions{},
                     [b, seen = std::uint32_t{0}]() mutable {
                         // The counter is compared with the value seen at the last call, so
                         // several clearings are reported once: with 3 seen and 5 now, this
                         // answers true and keeps 5, and the next call answers false if nothing
                         // was added.
                         const std::uint32_t cleared = b->cleared.load();
                         return std::exchange(seen, cleared) != cleared;
                     });
    }
    sandbox::Limits limits;
    if (dll)
        limits.max_processes = wine_max_processes;
    limits.writable_dir = p.scratch_dir.string();
    limits.memory_bytes = p.memory_limit;
    // No limit is a limit past any run's length.
    limits.timeout_seconds = p.timeout_seconds > 0 ? p.timeout_seconds : 1e9;
    // What is kept of a module's activity is bounded (engine.h), and so is
    // its summary: 10,000 of each record at a few hundred bytes and 10,000
    // messages of 4 KiB at most.
    limits.payload_kept = std::size_t{256} << 20;
    // Of modhost's descriptors the module's process keeps its standard
    // streams and an IN that is no regular file, which it reads.
    limits.kept_descriptors = streams.descriptors();
    // A negative number means that there is no open stream to pass on, and the list must hold real
    // descriptors only.
    if (p.input_fd >= 0)
        limits.kept_descriptors->push_back(p.input_fd);
    // The callback is how answer() gets to run while run_module itself is held inside
    // run_contained.
    const sandbox::Service service{handover.parent_end(), handover.child_end(),
                                   [&handover](int) { handover.answer(); }};
    sandbox::Outcome child = sandbox::run_contained(
        [&] {
            // The parent's cleanup is not the module process's to run.
            restore_default_signals();
            // Must come before the module is started, or its first messages would go to the
            // sandbox's capture.
            streams.take_over();
            // Both ways get the same take function. Only the native one gets the report writer, in
            // keeping with the refusal of --report for a DLL above.
            return dll ? run_under_wine(p, wine, take)
                       : run_in_module_process(p, write_report_start, take);
        },
        limits, &service);
    if (child.end == sandbox::End::Stopped) {
        // modhost itself was interrupted: the module's processes are gone, and
        // so go the temporary files and the scratch folder.
        pending.reset();
        report_pending.reset();
        end_with_signal(child.signal);
    }

    // Begins with what the plan alone tells; a decoded summary then fills in the rest.
    RunSummary summary = first_summary(p);
    std::string problem;
    int code = EXIT_DONE;
    const bool summarised =
        child.end == sandbox::End::Finished && decode_summary(child.payload, &summary);
    if (!summarised) {
        // A decoding that failed halfway may have left some fields set, so the summary is made
        // afresh before judge_end gives the code and the reason.
        summary = first_summary(p);
        code = judge_end(child, &problem);
    } else {
        code = summary.exit_code;
        problem = summary.not_written_reason;
    }
    // Looked at only while the run counts as done, so that an earlier failure keeps its own code
    // and reason.
    if (code == EXIT_DONE && child.left > 0) {
        code = EXIT_RUN_FAILED;
        summary.fault = contract::info(contract::Fault::ProcessesLeftRunning).id;
        problem = broke_contract(contract::Fault::ProcessesLeftRunning, {},
                                 std::to_string(child.left) + " killed");
    }
    // What the child handed back is held to what modhost itself knows: that
    // the output was taken once, after the module's code ran, and what the
    // file now holds. A device or a FIFO cannot be read back.
    std::optional<std::string> not_as_written;
    // A repeated request is held against the run even when the child reported a failure of its
    // own. The other two checks apply only to a run that claims success, since a failed one need
    // not have taken or filled the output.
    if (summarised && handover.asked_again())
        not_as_written = "the output's descriptor was asked for twice, the first time before "
                         "the activation returned";
    else if (code == EXIT_DONE && !handover.handed_over())
        not_as_written = "it never took the output's descriptor";
    else if (code == EXIT_DONE && !target.special)
        not_as_written = output_fault(output_fd, p.format, summary);
    if (not_as_written) {
        code = EXIT_RUN_FAILED;
        summary.fault = contract::info(contract::Fault::ResultNotAsWritten).id;
        problem = broke_contract(contract::Fault::ResultNotAsWritten, {}, *not_as_written);
    }
    // Reached with EXIT_DONE only after all checks passed; a commit that fails still turns the run
    // into a write failure, which is why the summary gets its final values below and not earlier.
    if (code == EXIT_DONE) {
        if (!pending->commit(&error)) {
            code = EXIT_WRITE_FAILED;
            problem = "cannot write " + p.output + ": " + error;
        }
    }
    pending.reset(); // an uncommitted temporary file goes now

    // Overwrites what the child put in these three fields, so that the summary, the report and the
    // exit code agree on modhost's verdict.
    summary.exit_code = code;
    summary.written = code == EXIT_DONE;
    summary.not_written_reason = summary.written ? std::string() : problem;
    // The report shows a failed run too: it is a new file the user named.
    // One for a module that never ran would say nothing and could replace an
    // earlier report.
    std::string report_problem;
    if (report_pending && code == EXIT_BAD_MODULE)
        report_pending.reset();
    if (report_pending) {
        // Puts the report on the board as the current step, since the line is still being drawn
        // while the page is finished.
        if (p.progress_board)
            BoardProgress(*p.progress_board, STDERR_FILENO)
                .begin("the report", 0, Progress::Unit::Bytes);
        // The page is committed only if finish succeeded. In either failure report_problem ends up
        // set, and the mesh already committed stays in place.
        if (report::ReportFile(report_fd).finish(summary.activated, summary_json(summary),
                                                 &report_problem) &&
            !report_pending->commit(&error))
            report_problem = error;
        report_pending.reset();
    }
    line.reset(); // cleared before anything else is printed
    // JSON is printed for every run that gets this far; the readable forms need a module that was
    // activated, so otherwise only the error below appears.
    if (p.json)
        std::cout << dump_json(summary_json(summary)) << "\n";
    else if (summary.activated && p.quiet)
        print_result_line(std::cout, summary);
    else if (summary.activated)
        print_summary(std::cout, summary);
    // Standard output is buffered and standard error is not, so without the flush the notes and
    // errors could show up ahead of the summary.
    std::cout.flush();
    if (summary.written && target.links > 1)
        std::cerr << "modhost: note: " << p.output << " had " << target.links
                  << " hard links; the new file replaces this name only, the others keep the "
                     "old content\n";
    if (code == EXIT_BAD_MODULE || code == EXIT_BAD_INPUT) // nothing ran, nothing to write
        fail(code, problem);
    else if (!summary.written)
        fail(code, problem + "; " + p.output + " was not written");
    // A failed report turns a successful run into a write failure but does not replace the code of
    // a run that had already failed.
    if (!report_problem.empty())
        code = fail(code == EXIT_DONE ? EXIT_WRITE_FAILED : code,
                    "cannot write the report " + p.report + ": " + report_problem);
    return code;
}

// Binds the options straight to *o and *mode, so both must live until the command line has been
// parsed. The mode stays text here, and the caller turns it into a SelectMode afterwards.
// threads_per_core picks the default thread count and the help text that goes with it.
void add_file_options(CLI::App* app, RunOptions* o, std::string* mode, bool threads_per_core)
{
    app->add_option("--command", o->command,
                    "The CommandSequence server to run (default: the module's only one)");
    app->add_option("--mode", *mode, "The selection mode the command starts in: points or polygons")
        ->check(CLI::IsMember({"points", "polygons"}))
        ->default_str("polygons");
    app->add_option("--file-answer", o->file_answer,
                    "What the \"File Request\" service answers (default: every request is "
                    "cancelled)");
    app->add_option("--dir-answer", o->dir_answer,
                    "What the \"Directory Info\" service answers (default: the current "
                    "directory)");
    app->add_option("--timeout", o->timeout_seconds,
                    "Seconds the module's command may run before it and every process it "
                    "started are killed; 0 for no limit")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    app->add_flag("--ply-binary", o->ply_binary,
                  "Write a .ply output as binary (little-endian); without it or --ply-ascii a "
                  ".ply output keeps the input's PLY encoding (ASCII for an OBJ input)")
        ->excludes(app->add_flag("--ply-ascii", o->ply_ascii, "Write a .ply output as ASCII"));
    // The false makes the suffixes powers of 1024, so 4G becomes 4 times 2^30 bytes, or
    // 4294967296.
    app->add_option("--input-limit", o->input_limit,
                    "The most bytes read when IN is a pipe or a device, e.g. 4G (a regular file "
                    "is read whole)")
        ->type_name("SIZE")
        ->transform(CLI::AsSizeValue(false))
        ->default_str("1G");
    // Shows no default value, because the default depends on the input and is worked out in
    // plan_run when the option is absent.
    app->add_option("--memory-limit", o->memory_limit,
                    "The most memory the module's process may use, e.g. 512M or 4G; 0 for no "
                    "limit (default: 1G plus 16 times the input's size)")
        ->type_name("SIZE")
        ->transform(CLI::AsSizeValue(false));
    // Set before the option is added, because capture_default_str takes the value held at that
    // moment for the help text.
    o->threads = threads_per_core ? available_cores() : 1;
    app->add_option("--threads", o->threads,
                    std::string("Threads for the host's own work, e.g. MERGEPOINTS on a large "
                                "mesh; 1 for one thread (default: ") +
                        (threads_per_core ? "the cores this process may use" : "1") +
                        "). The result is the same for every count; the module's command runs "
                        "on one thread")
        ->type_name("N")
        ->check(CLI::Validator(
            [](const std::string& text) {
                // The text is checked before it is converted, so a sign, a space or a fraction is
                // refused here with the message below.
                const bool digits =
                    !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
                // At least one digit other than 0 is needed: "0" and "00" are refused, while "08"
                // passes.
                return digits && text.find_first_not_of('0') != std::string::npos
                           ? std::string()
                           : "'" + text +
                                 "' is not a thread count: give a whole number of at "
                                 "least 1";
            },
            "N >= 1"))
        ->capture_default_str();
}

Subcommand add_run_subcommand(CLI::App& app)
{
    // Shared because parsing and the callback both happen after this function has returned: the
    // options write into *o, and the copy held by the returned callback keeps it alive.
    auto o = std::make_shared<RunOptions>();
    CLI::App* run = app.add_subcommand(
        "run", "Load MODULE, run its command once on the mesh IN and write the result to OUT");
    run->add_option("MODULE", o->module, "The module file (e.g. build/ferrow.p)")->required();
    run->add_option("IN", o->input, "The input mesh (" + mesh_extensions_text() + ")")->required();
    run->add_option("-o,--output", o->output,
                    "The output mesh; its extension (" + mesh_extensions_text() +
                        ") picks the format")
        ->type_name("OUT")
        ->required();
    run->add_flag("--in-place", o->in_place,
                  "Allow OUT to be IN and replace it (a hard-linked IN is replaced under this "
                  "name only)");
    run->add_flag("--output-to-special", o->output_to_special,
                  "Allow OUT to be a device or a FIFO and write into it directly (it is not "
                  "replaced, and a failed run may leave part of the mesh in it)");
    // Starts as "polygons", which is what the callback finds when --mode is not given.
    auto mode = std::make_shared<std::string>("polygons");
    add_file_options(run, o.get(), mode.get(), true);
    // The pointer is kept, like that of --json, so that --quiet can be declared to exclude both.
    CLI::Option* trace =
        run->add_flag("--trace", o->trace, "Print every host call the module makes, one per line");
    CLI::Option* json = run->add_flag("--json", o->json, "Print the summary as JSON");
    run->add_flag("--quiet", o->quiet,
                  "Print only warnings, errors and the result in one line: no line per host "
                  "command, no information message of the module's, no progress bar")
        ->excludes(trace)
        ->excludes(json);
    run->add_flag("--progress", o->progress,
                  "Draw the progress line on standard error even when it is not a terminal "
                  "(on a terminal it shows by default once a run lasts a second)");
    run->add_option("--report", o->report,
                    "Also write a page (FILE.html) that shows the mesh before and after, each "
                    "change where it happened, and this summary")
        ->type_name("FILE.html");
    run->footer("Formats:\n" + mesh_formats_help());
    return {run, [o, mode] {
                // The check on --mode lets only two words through, so whatever is not "points" is
                // "polygons".
                o->mode = *mode == "points" ? SelectMode::Points : SelectMode::Polygons;
                // Asks about the terminal alone; --progress goes to run_module separately, in
                // options.progress.
                o->progress_bar = ::isatty(STDERR_FILENO) == 1;
                return run_module(*o);
            }};
}

} // namespace modhost
