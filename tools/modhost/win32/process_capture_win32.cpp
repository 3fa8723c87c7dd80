// check/process_state.h for the Windows DLL's check runner: what a Windows
// process shares with a POSIX one and an activation could change behind the
// host's back: the working directory, the environment and the floating-point
// environment. The other parts are POSIX's alone and stay empty.
#include "check/process_state.h"

#include <windows.h>

#include <float.h>
#include <xmmintrin.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace modhost::check {

namespace {

// The control word as the C runtime sees it (rounding, precision, the
// exceptions that trap) and SSE's (its exception flags left out, since any
// computation may raise them).
std::string floating_point()
{
    char words[64];
    std::snprintf(words, sizeof words, "control 0x%08x, MXCSR control 0x%04x", _control87(0, 0),
                  _mm_getcsr() & ~0x3fu);
    return words;
}

} // namespace

ProcessState capture_process_state()
{
    ProcessState s;
    std::error_code ec;
    s.cwd = std::filesystem::current_path(ec).string();
    if (ec)
        s.cwd = "(unreadable: " + ec.message() + ")";
    if (LPCH block = GetEnvironmentStringsA()) {
        for (const char* e = block; *e; e += std::strlen(e) + 1)
            s.environment.emplace_back(e);
        FreeEnvironmentStringsA(block);
    }
    s.floating_point = floating_point();
    return s;
}

bool part_applies(Part part)
{
    return part == Part::WorkingDirectory || part == Part::Environment ||
           part == Part::FloatingPoint;
}

} // namespace modhost::check
