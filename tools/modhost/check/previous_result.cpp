/*
 * Turns the JSON result of an earlier run into the set of check ids that did not pass. The text is
 * read whole, parsed and then checked entry by entry, and the first defect ends the call with no
 * set and a message in *why. An empty set is therefore a valid answer, distinct from none: the
 * file was a good result with nothing to run again.
 */
#include "previous_result.h"

#include "check.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace modhost::check {

namespace {

// "FILE:LINE:COLUMN" of the byte at `offset`, counted from 1.
std::string place(const std::string& path, const std::string& text, std::size_t offset)
{
    // An offset past the end would carry the iterator below out of the text.
    offset = std::min(offset, text.size());
    std::size_t line =
        1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + offset, '\n'));
    std::size_t newline = offset == 0 ? std::string::npos : text.rfind('\n', offset - 1);
    std::size_t column = newline == std::string::npos ? offset + 1 : offset - newline;
    return path + ":" + std::to_string(line) + ":" + std::to_string(column);
}

bool known_result(const nlohmann::json& result)
{
    for (Result r :
         {Result::Passed, Result::Failed, Result::Crashed, Result::TimedOut, Result::NotRun})
        if (result == result_name(r))
            return true;
    return false;
}

} // namespace

std::optional<std::set<std::string>> ids_not_passed(const std::string& path, std::string* why)
{
    const std::string no_result = ": not a result of `modhost check --json`";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *why = "cannot read the previous result '" + path + "'";
        return std::nullopt;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    nlohmann::json result;
    try {
        result = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        // e.byte counts from 1 and points past the byte that broke the syntax.
        *why = place(path, text, e.byte > 0 ? e.byte - 1 : 0) + no_result + " (not JSON)";
        return std::nullopt;
    }
    if (!result.is_object() || !result.contains("checks") || !result["checks"].is_array()) {
        *why = path + no_result + " (it has no \"checks\" list)";
        return std::nullopt;
    }
    std::set<std::string> ids;
    std::size_t n = 0;
    for (const nlohmann::json& c : result["checks"]) {
        ++n;
        if (!c.is_object() || !c.contains("id") || !c["id"].is_string() || !c.contains("result") ||
            !known_result(c["result"])) {
            *why = path + no_result + " (its check " + std::to_string(n) +
                   " has no \"id\" text, or a \"result\" no check has)";
            return std::nullopt;
        }
        if (c["result"] != "passed")
            ids.insert(c["id"].get<std::string>());
    }
    return ids;
}

} // namespace modhost::check
