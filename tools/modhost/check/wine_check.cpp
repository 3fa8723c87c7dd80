#include "wine_check.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "host/signal_cleanup.h"
#include "host/wine_child.h"
#include "result_record.h"
#include "sandbox/contained_run.h"
#include "sandbox/scratch_folder.h"

namespace modhost::check {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Seconds Wine may take to start before the first check, past the check's
// own limit: a prefix of its own is made and Wine's server started.
constexpr double wine_start_seconds = 60;

std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uintmax_t size_of(const fs::path& path)
{
    std::error_code ec;
    std::uintmax_t n = fs::file_size(path, ec);
    return ec ? 0 : n;
}

// In the sandbox's worker: one Wine process of the check run. Its end, as
// the payload: "T" when the check running then ran out of time and was
// killed, "S" and the signal a native child would have ended with, "X" and
// the exit status.
std::string run_runner(const WineSetup& wine, const fs::path& dir, const nlohmann::json& request,
                       double timeout)
{
    const fs::path request_file = start_wine(wine, dir);
    std::ofstream(request_file) << request.dump();
    const fs::path progress = dir / "progress";
    pid_t pid = start_program(
        {wine.wine, wine.child, "--check", request_file.string(), dir.string()}, true);
    if (pid < 0)
        throw std::runtime_error("cannot start " + wine.wine);
    // Each line of progress starts or ends a check: a check is given its
    // time from the line before it.
    std::uintmax_t seen = 0;
    Clock::time_point since = Clock::now();
    int status = 0;
    bool timed_out = false;
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            break;
        std::uintmax_t now = size_of(progress);
        if (now != seen) {
            seen = now;
            since = Clock::now();
        }
        double allowed = timeout + (seen == 0 ? wine_start_seconds : 0);
        if (std::chrono::duration<double>(Clock::now() - since).count() > allowed) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop_wine(wine);
    if (timed_out)
        return "T";
    std::string crash = read_all(dir / "crash");
    if (crash.size() == sizeof(std::uint32_t)) {
        std::uint32_t code = 0;
        std::memcpy(&code, crash.data(), sizeof code);
        return "S" + std::to_string(signal_for_exception(code));
    }
    if (WIFSIGNALED(status))
        return "S" + std::to_string(WTERMSIG(status));
    return "X" + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// How the process ended, as a native check's child would have: its outcome.
sandbox::Outcome native_end(const sandbox::Outcome& o, double timeout)
{
    sandbox::Outcome end = o;
    if (o.end != sandbox::End::Finished || o.payload.empty())
        return end;
    const std::string number = o.payload.substr(1);
    switch (o.payload[0]) {
    case 'T':
        end.end = sandbox::End::TimedOut;
        end.time_limit = timeout;
        break;
    case 'S':
        end.end = sandbox::End::Signalled;
        end.signal = std::stoi(number);
        break;
    default:
        end.end = sandbox::End::Exited;
        end.exit_code = std::stoi(number);
        break;
    }
    return end;
}

struct Progress {
    std::vector<nlohmann::json> done; // the records of the checks that ended
    std::string running;              // the name of a check that started and did not end
    bool started = false;
};

Progress read_progress(const fs::path& file)
{
    Progress p;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        if (record.is_discarded())
            break; // a line cut short by the end of the process
        if (record.contains("start")) {
            p.started = true;
            p.running = record.value("name", "");
        } else {
            record.erase("done");
            p.done.push_back(std::move(record));
            p.started = false;
        }
    }
    return p;
}

std::optional<std::vector<CheckResult>> read_results(const fs::path& file)
{
    nlohmann::json all = nlohmann::json::parse(read_all(file), nullptr, false);
    if (!all.is_object() || !all.contains("checks") || !all["checks"].is_array())
        return std::nullopt;
    std::vector<CheckResult> results;
    for (const nlohmann::json& record : all["checks"]) {
        CheckResult r;
        if (!read_result_record(record, &r))
            return std::nullopt;
        results.push_back(std::move(r));
    }
    return results;
}

} // namespace

bool checked_under_wine(const std::string& path) { return is_windows_dll(path); }

std::optional<std::vector<CheckResult>> validate_dll(const std::string& path,
                                                     double timeout_seconds, std::uint64_t seed,
                                                     const Selection& selection, std::string* error)
{
    WineSetup wine;
    if (!prepare_wine(&wine, error))
        return std::nullopt;
    sandbox::ScratchFolder scratch;
    if (!scratch.ok()) {
        *error = "cannot make the check run's scratch folder";
        return std::nullopt;
    }
    GuardedFolder scratch_guard(scratch.path(), scratch.lock_file());
    std::error_code ec;
    const fs::path module = fs::absolute(path, ec);
    nlohmann::json request = {{"module", ec ? path : module.string()},
                              {"timeout", timeout_seconds},
                              {"seed", seed},
                              {"only", selection.only},
                              {"memory", selection.memory_bytes},
                              {"earlier", nlohmann::json::array()}};
    sandbox::Limits limits;
    limits.max_processes = wine_max_processes;
    limits.memory_bytes = selection.memory_bytes;
    limits.writable_dir = scratch.path().string();
    // Each check is held to its own limit inside; this one is past any run's length.
    limits.timeout_seconds = 1e9;
    for (int attempt = 0;; ++attempt) {
        const fs::path dir = scratch.path() / ("run-" + std::to_string(attempt));
        sandbox::Outcome o = sandbox::run_contained(
            [&] { return run_runner(wine, dir, request, timeout_seconds); }, limits);
        // modhost was interrupted: Wine's processes are gone, the scratch
        // folder goes, and modhost ends with the signal.
        if (o.end == sandbox::End::Stopped)
            end_with_signal(o.signal);
        if (auto results = read_results(dir / "results"))
            return results;
        Progress p = read_progress(dir / "progress");
        for (nlohmann::json& record : p.done)
            request["earlier"].push_back(std::move(record));
        sandbox::Outcome end = native_end(o, timeout_seconds);
        if (!p.started) {
            *error = "the Windows check runner under Wine ended before its checks did: " +
                     sandbox::describe(end);
            if (std::string seen = sandbox::excerpt(o.output); !seen.empty())
                *error += "; output: " + seen;
            return std::nullopt;
        }
        // The check that was running ended the process: its result, as a
        // native check's child that ended so.
        CheckResult r{p.running,
                      end.end == sandbox::End::TimedOut ? Result::TimedOut : Result::Crashed,
                      sandbox::describe(end),
                      {},
                      {},
                      {}};
        if (std::string seen = sandbox::excerpt(o.output); !seen.empty())
            r.reason += "; output: " + seen;
        request["earlier"].push_back(nlohmann::json(result_record(r)));
    }
}

} // namespace modhost::check
