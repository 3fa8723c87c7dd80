// A check's result as one JSON object: the form each check takes in the
// validator's --json output, and the one the Windows DLL's check runner
// (tools/modhost/win32) hands results back in, with the payload a later check
// needs.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "check.h"

namespace modhost::check {

// {"name", "id", "rule", "result", "reason"}, "fault" when it failed on a
// contract fault, "payload" when one is given.
nlohmann::ordered_json result_record(const CheckResult& result, const std::string& payload = {});

// The result a record holds; false when it is no such record.
bool read_result_record(const nlohmann::json& record, CheckResult* result,
                        std::string* payload = nullptr);

} // namespace modhost::check
