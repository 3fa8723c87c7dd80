// The report page as `modhost run` writes it: one file in two parts, from two
// processes. The module's process, which holds the scene, writes the page's
// code, the mesh and its changes; modhost's own process, once it has settled
// how the run ended, checks that the first part is whole (it begins it again
// without geometry when the module's process ended before its part was done)
// and writes the summary and the page's end.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "report.h"

namespace modhost::report {

class ReportFile {
  public:
    // Writes into the open file `fd`, which stays the caller's.
    explicit ReportFile(int fd) : fd_(fd) {}

    // The first part, in the module's process. False when it could not be written.
    bool write_start(const ReportInput& input) const;
    // The second part, in modhost's own, after the first part or in place of a
    // part that is missing or cut short. False with *error set when it could not
    // be written.
    bool finish(bool first_part_written, const nlohmann::json& summary, std::string* error) const;

  private:
    int fd_;
};

} // namespace modhost::report
