#include "worker.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "contract/contract_faults.h"
#include "host/exit_codes.h"
#include "host/module.h"
#include "host/module_process.h"
#include "host/summary.h"
#include "sandbox/process_tree.h"

namespace modhost::batch {

std::string encode_job(const FileJob& job)
{
    nlohmann::json j = {{"input", job.input},
                        {"output", job.output},
                        {"format", static_cast<int>(job.format)},
                        {"report", job.report}};
    std::vector<std::uint8_t> bytes = nlohmann::json::to_cbor(j);
    return {bytes.begin(), bytes.end()};
}

bool decode_job(const std::string& bytes, FileJob* job)
{
    nlohmann::json j = nlohmann::json::from_cbor(bytes, true, false);
    if (!j.is_object() || !j.contains("input") || !j.contains("output") || !j.contains("format"))
        return false;
    job->input = j["input"].get<std::string>();
    job->output = j["output"].get<std::string>();
    job->format = static_cast<MeshFormat>(j["format"].get<int>());
    job->report = j.value("report", std::string());
    return true;
}

namespace {

// The last pid given out in this process's PID namespace: where it is the
// same after a file as before, the module started no process or thread.
long last_pid()
{
    std::ifstream in("/proc/sys/kernel/ns_last_pid");
    long pid = -1;
    in >> pid;
    return pid;
}

// The processes the module started that still run: everything below the
// worker's reaper but the worker itself. The reaper's pid as /proc gives it
// (the worker's own namespace may number it 1). A walk of every process of
// the machine, so it is made only where last_pid moved.
std::size_t processes_left()
{
    std::ifstream stat("/proc/self/stat");
    pid_t self = 0, parent = 0;
    std::string name;
    char state = 0;
    stat >> self;
    std::getline(stat, name, ')');
    stat >> state >> parent;
    const std::size_t below = parent > 0 ? sandbox::descendants(parent).size() : 0;
    return below > 0 ? below - 1 : 0;
}

void refuse(int socket, const std::string& why) { send_frame(socket, Kind::Refused, why); }

} // namespace

void serve_jobs(const RunPlan& base, int socket)
{
    // The batch's signals are the batch's to handle; the worker is ended by it.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        ::signal(sig, SIG_DFL);
    std::string error;
    // Unloaded only when the batch is done: the library's state lives from
    // this load to the worker's end, as in the modeler.
    std::unique_ptr<Module> module = Module::open(base.module, &error);
    if (!module)
        return refuse(socket, error);
    const ServerInfo* server =
        module->find_server(MOD_CLASS_COMMAND_SEQUENCE, base.command, &error);
    if (!server)
        return refuse(socket, error);
    if (!module->startup(&error))
        return refuse(socket, error);
    if (!send_frame(socket, Kind::Ready, {}))
        return;
    const std::string threads_left_id = contract::info(contract::Fault::ThreadsLeftRunning).id;
    for (;;) {
        std::optional<Frame> frame = receive_frame(socket);
        FileJob job;
        if (!frame || frame->kind != Kind::Job || !decode_job(frame->body, &job))
            break;
        RunPlan p = base;
        p.input = job.input;
        p.output = job.output;
        p.format = job.format;
        p.report = job.report;
        RunSummary summary = first_summary(p);
        const long pid_before = last_pid();
        Scene scene;
        int output = -1;
        int page = -1;
        bool no_output_file = false;
        auto ask_for_output = [&](int* output_fd, int* report_fd, std::string* why) {
            std::optional<Frame> answer;
            *report_fd = -1;
            if (!send_frame(socket, Kind::WantOutput, {}) ||
                !(answer = receive_frame(socket, &output)) || answer->kind != Kind::Output) {
                *why = "the batch handed over no output file";
                return false;
            }
            if (output < 0) {
                *why = answer->body;
                no_output_file = true;
            }
            *output_fd = output;
            if (output >= 0 && !p.report.empty()) {
                // The page's file comes next; without one the file has no page.
                if (!(answer = receive_frame(socket, &page)) || answer->kind != Kind::Report) {
                    *why = "the batch handed over no report page";
                    return false;
                }
                *report_fd = page;
            }
            return output >= 0;
        };
        if (read_input(p, &scene, &summary)) {
            summary = activate_and_write(p, scene, *module, *server, std::move(summary),
                                         p.report.empty() ? PageWriter{} : write_report_start,
                                         ask_for_output, false);
            // The batch could not make the output's file: a write that failed,
            // not the module's fault.
            if (no_output_file)
                summary.exit_code = EXIT_WRITE_FAILED;
        }
        // The data goes to the disk here, in the worker, while the other
        // workers go on; the batch's flush at its commit then finds it there.
        if (output >= 0 && summary.exit_code == EXIT_DONE)
            ::fdatasync(output);
        if (output >= 0)
            ::close(output);
        if (page >= 0)
            ::close(page);
        if (summary.exit_code == EXIT_DONE || summary.activated) {
            const bool started = pid_before < 0 || last_pid() != pid_before;
            if (std::size_t left = started ? processes_left() : 0;
                left > 0 && summary.fault != threads_left_id) {
                summary.exit_code = EXIT_RUN_FAILED;
                summary.fault = contract::info(contract::Fault::ProcessesLeftRunning).id;
                summary.not_written_reason =
                    "the module broke the host contract: " +
                    contract::describe(contract::Fault::ProcessesLeftRunning, {},
                                       std::to_string(left) + " killed");
            }
        }
        std::fflush(stdout);
        std::fflush(stderr);
        if (!send_frame(socket, Kind::Summary, encode_summary(summary)))
            break;
        // A thread of the module's still runs its code: the batch ends this worker.
        if (summary.fault == threads_left_id)
            ::pause();
    }
    module->shutdown();
}

Worker::Worker(const RunPlan& base)
{
    if (!scratch_.ok())
        return;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return;
    socket_ = pair[0];
    const int theirs = pair[1];
    RunPlan plan = base;
    plan.scratch_dir = scratch_.path();
    sandbox::Limits limits;
    limits.writable_dir = plan.scratch_dir.string();
    limits.memory_bytes = plan.memory_limit;
    limits.timeout_seconds = 1e9; // the batch times each file itself
    limits.payload_kept = 4096;
    limits.kept_descriptors = std::vector<int>{theirs};
    child_ = std::make_unique<sandbox::ContainedChild>(
        [plan, theirs] {
            serve_jobs(plan, theirs);
            return std::string();
        },
        limits);
    ::close(theirs);
}

Worker::~Worker()
{
    child_.reset(); // killed with everything it started, if it still runs
    if (socket_ >= 0)
        ::close(socket_);
}

bool Worker::started(std::string* why) const
{
    if (socket_ < 0 || !child_) {
        *why =
            scratch_.ok()
                ? std::string("cannot make the worker's socket: ") + std::strerror(errno)
                : std::string("cannot make the worker's scratch folder: ") + std::strerror(errno);
        return false;
    }
    if (!child_->running()) {
        *why = "cannot start the module's process: " + child_->wait({}).error;
        return false;
    }
    return true;
}

void Worker::finish(double grace_seconds)
{
    if (socket_ >= 0) {
        ::shutdown(socket_, SHUT_RDWR);
        ::close(socket_);
        socket_ = -1;
    }
    if (child_ && child_->running()) {
        using clock = std::chrono::steady_clock;
        child_->wait(clock::now() + std::chrono::duration_cast<clock::duration>(
                                        std::chrono::duration<double>(grace_seconds)));
    }
}

} // namespace modhost::batch
