// `modhost-win32-child.exe --check REQUEST DIR`: the checks of `modhost check`
// on a Windows DLL, run in this one process under Wine, so that Wine starts
// once for the whole check run (tools/modhost/check/wine_check.h starts it).
//
// REQUEST is JSON: {"module", "timeout", "seed", "only": [ids], "memory",
// "earlier": [records]}. The validator runs as natively (check/check.h), but
// each check's body runs here, in turn (isolation_win32.cpp). Before a check
// it appends {"start": N} to DIR/progress and after it its record
// (check/result_record.h) with "done": N, each line flushed, so that the
// Linux side knows which check was running when the process crashed, hung or
// exited. It then starts the process again with the records so far as
// "earlier": the validator asks for the same checks in the same order, and
// the first N are answered from them. At the end DIR/results holds the
// validator's --json result.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <vector>

namespace modhost::check {

struct CheckLog {
    std::vector<nlohmann::json> earlier; // the results of checks 0, 1, ... run before
    std::size_t next = 0;                // the number of the next check the validator asks for
    std::FILE* progress = nullptr;       // DIR/progress
};

// The one log of this process's check run.
CheckLog& check_log();

// Runs the request; the process's exit status.
int run_check_request(const std::filesystem::path& request, const std::filesystem::path& dir);

} // namespace modhost::check
