/*
 * Turns a JSON request into one validator run and a result file. The records of earlier processes
 * and the open progress file must be in the shared log before validate_module starts, because the
 * checks use both as they run. The exit status is 0 once the results are in place, and 70 when the
 * request does not parse or a file cannot be written.
 */
#include "check_runner.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>

#include "check/check.h"

namespace modhost::check {

namespace fs = std::filesystem;

CheckLog& check_log()
{
    // Made at the first call and shared by reference, so the checks see what the request put in
    // it.
    static CheckLog log;
    return log;
}

int run_check_request(const fs::path& request_file, const fs::path& dir)
{
    nlohmann::json request;
    try {
        std::ifstream in(request_file, std::ios::binary);
        request = nlohmann::json::parse(in);
        CheckLog& log = check_log();
        log.earlier = request.at("earlier").get<std::vector<nlohmann::json>>();
        Selection selection;
        for (const nlohmann::json& id : request.at("only"))
            selection.only.insert(id.get<std::string>());
        selection.memory_bytes = request.at("memory").get<std::uint64_t>();
        // Append mode keeps the lines already there; truncating would lose the record of checks
        // that ran before a restart.
        log.progress = std::fopen((dir / "progress").string().c_str(), "ab");
        if (!log.progress) {
            std::cerr << "modhost-win32-child: cannot write " << (dir / "progress").string()
                      << "\n";
            return 70;
        }
        const std::string module = request.at("module").get<std::string>();
        const std::uint64_t seed = request.at("seed").get<std::uint64_t>();
        std::vector<CheckResult> results =
            validate_module(module, request.at("timeout").get<double>(), seed, selection);
        std::fclose(log.progress);
        // Whole or not at all: the Linux side reads it only once it is in place.
        const fs::path partial = dir / "results.partial";
        {
            // The inner block closes the stream before the rename, as Windows may refuse to move
            // an open file.
            std::ofstream out(partial, std::ios::binary);
            out << results_json(module, seed, results);
            if (!out.flush()) {
                std::cerr << "modhost-win32-child: cannot write " << partial.string() << "\n";
                return 70;
            }
        }
        std::error_code ec;
        fs::rename(partial, dir / "results", ec);
        if (ec) {
            std::cerr << "modhost-win32-child: cannot write results: " << ec.message() << "\n";
            return 70;
        }
        return 0;
    } catch (const nlohmann::json::exception& e) {
        // A request file that cannot be opened ends here too, since parsing an empty stream
        // throws.
        std::cerr << "modhost-win32-child: " << request_file.string()
                  << ": not a check request: " << e.what() << "\n";
        return 70;
    }
}

} // namespace modhost::check
