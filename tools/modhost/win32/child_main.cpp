// modhost-win32-child.exe PLAN DIR: the module's process of `modhost run`
// for a Windows DLL (and with --check REQUEST DIR, the checks of `modhost
// check`, check_runner.h), started under Wine by the Linux side (host/wine_child.h)
// inside its sandbox. PLAN is the run's plan (host/plan_text.h). In DIR it
// writes the output mesh ("output") and then the encoded summary ("summary"),
// the same summary the native child hands back; a crash leaves the exception
// code in "crash", so the Linux side can end the way a native module's
// process ends on the same fault.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>

#include "check_runner.h"
#include "module_process.h"
#include "plan_text.h"

namespace fs = std::filesystem;

namespace {

// The code of a C runtime abort (SIGABRT), which Windows ends with exit code 3.
constexpr DWORD abort_code = 0x40000015; // STATUS_FATAL_APP_EXIT

HANDLE crash_record = INVALID_HANDLE_VALUE;

[[noreturn]] void record_crash(DWORD code)
{
    DWORD written = 0;
    WriteFile(crash_record, &code, sizeof code, &written, nullptr);
    TerminateProcess(GetCurrentProcess(), code);
    for (;;) {
    }
}

LONG WINAPI on_unhandled(EXCEPTION_POINTERS* e) { record_crash(e->ExceptionRecord->ExceptionCode); }

void on_abort(int) { record_crash(abort_code); }

bool read_file(const fs::path& path, std::string* text)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    *text = all.str();
    return static_cast<bool>(in);
}

int fail(const std::string& message)
{
    std::cerr << "modhost-win32-child: " << message << "\n";
    return 70;
}

} // namespace

int main(int argc, char** argv)
{
    // The module's output and the trace reach the user's terminal as they are.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    const bool check = argc == 4 && std::string(argv[1]) == "--check";
    if (argc != 3 && !check)
        return fail("usage: modhost-win32-child.exe PLAN DIR (started by modhost run), or "
                    "--check REQUEST DIR (started by modhost check)");
    const fs::path dir = argv[argc - 1];

    crash_record = CreateFileW((dir / "crash").wstring().c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (crash_record == INVALID_HANDLE_VALUE)
        return fail("cannot make " + (dir / "crash").string());
    SetUnhandledExceptionFilter(on_unhandled);
    std::signal(SIGABRT, on_abort);
    // No dialog box for a fault: the process ends and the Linux side says so.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    if (check)
        return modhost::check::run_check_request(argv[2], dir);

    std::string text, why;
    modhost::RunPlan plan;
    if (!read_file(argv[1], &text) || !modhost::read_plan_text(text, &plan, &why))
        return fail(std::string(argv[1]) + ": " + (why.empty() ? "cannot read the plan" : why));
    // LOAD and SAVE compare names with the folder in this side's own form.
    std::error_code ec;
    plan.scratch_dir = fs::weakly_canonical(plan.scratch_dir, ec);

    const fs::path output = dir / "output";
    plan.output_fd = ::_open(output.string().c_str(), _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY,
                             _S_IREAD | _S_IWRITE);
    if (plan.output_fd < 0)
        return fail("cannot make " + output.string());
    plan.report_fd = -1;
    const std::string summary = modhost::run_in_module_process(plan, {});
    ::_close(plan.output_fd);

    // Whole or not at all: the Linux side reads it only once it is in place.
    const fs::path partial = dir / "summary.partial";
    {
        std::ofstream out(partial, std::ios::binary);
        out.write(summary.data(), static_cast<std::streamsize>(summary.size()));
        if (!out.flush())
            return fail("cannot write " + partial.string());
    }
    fs::rename(partial, dir / "summary", ec);
    if (ec)
        return fail("cannot write " + (dir / "summary").string() + ": " + ec.message());
    return 0;
}
