// check/isolation.h for the Windows DLL's check runner: every check's body
// runs in this one process, in turn, the checks that earlier processes of
// the same check run gave answered from their records (check_runner.h). The
// Linux side holds the whole process in the sandbox and tells a crash, a hang
// or an exit from the check that was running then.
#include "check/isolation.h"

#include <windows.h>

#include <tlhelp32.h>

#include <cstdlib>
#include <exception>
#include <iostream>

#include "check/result_record.h"
#include "check_runner.h"
#include "contract/contract_faults.h"
#include "sandbox/threads.h"

namespace modhost::check {

namespace {

void log_line(const nlohmann::ordered_json& line)
{
    CheckLog& log = check_log();
    const std::string text =
        line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    std::fwrite(text.data(), 1, text.size(), log.progress);
    std::fflush(log.progress);
}

// Ends the processes this one started that still run; how many there were.
int end_started_processes()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    const DWORD self = GetCurrentProcessId();
    int n = 0;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more;
         more = Process32Next(snapshot, &entry)) {
        if (entry.th32ParentProcessID != self || entry.th32ProcessID == self)
            continue;
        ++n;
        if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID)) {
            TerminateProcess(p, 1);
            WaitForSingleObject(p, 5000);
            CloseHandle(p);
        }
    }
    CloseHandle(snapshot);
    return n;
}

std::string processes(int n) { return std::to_string(n) + (n == 1 ? " process" : " processes"); }

} // namespace

CheckResult run_isolated(const std::string& name, const ChildLimits&,
                         const std::function<Verdict()>& body, std::string* payload)
{
    CheckLog& log = check_log();
    const std::size_t n = log.next++;
    CheckResult out;
    std::string found;
    if (n < log.earlier.size() && read_result_record(log.earlier[n], &out, &found)) {
        if (payload)
            *payload = found;
        return out;
    }
    log_line({{"start", n}, {"name", name}});
    const std::size_t threads = sandbox::running_threads();
    Verdict verdict;
    try {
        verdict = body();
    } catch (const std::exception& e) {
        // As a native check's child ends on an exception of its work.
        std::cerr << "modhost: " << e.what() << std::endl;
        std::exit(70);
    }
    out = {name,           verdict.passed ? Result::Passed : Result::Failed,
           verdict.reason, {},
           verdict.fault,  {}};
    // A module starts no process or thread that outlives its check
    // (isolation.h): here those still running when the check ended are seen,
    // a native check's child counts every one it started.
    const int left = end_started_processes();
    const std::size_t threads_now = sandbox::running_threads();
    const int started = left + static_cast<int>(threads_now > threads ? threads_now - threads : 0);
    if (started > 0 && out.result == Result::Passed) {
        out.result = Result::Failed;
        out.reason = "the module started " + processes(started);
        if (left > 0) {
            out.reason += ": " + contract::describe(contract::Fault::ProcessesLeftRunning, {},
                                                    std::to_string(left) + " killed");
            out.fault = contract::info(contract::Fault::ProcessesLeftRunning).id;
        }
    }
    nlohmann::ordered_json record = result_record(out, verdict.payload);
    record["done"] = n;
    log_line(record);
    if (payload)
        *payload = verdict.payload;
    return out;
}

} // namespace modhost::check
