// `modhost check --only-failed FILE`: the checks a previous run's JSON result
// (results_json) did not pass, to run them again once the module is fixed.
#pragma once

#include <optional>
#include <set>
#include <string>

namespace modhost::check {

// The ids of the checks the result in `path` reports failed, crashed, timed
// out or not run; nothing when the file cannot be read or is no such result,
// with *why saying so, naming the file (and the line of a JSON syntax error).
std::optional<std::set<std::string>> ids_not_passed(const std::string& path, std::string* why);

} // namespace modhost::check
