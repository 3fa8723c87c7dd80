/*
 * Turns a check's result into a JSON object and reads one back, so that a result can pass between
 * processes; both directions take the outcome's spelling from result_name(), which keeps them in
 * step.
 */
#include "result_record.h"

namespace modhost::check {

nlohmann::ordered_json result_record(const CheckResult& r, const std::string& payload)
{
    nlohmann::ordered_json record = {{"name", r.name},
                                     {"id", r.id},
                                     {"rule", r.rule},
                                     {"result", result_name(r.result)},
                                     {"reason", r.reason}};
    if (!r.fault.empty())
        record["fault"] = r.fault;
    if (!payload.empty())
        record["payload"] = payload;
    return record;
}

bool read_result_record(const nlohmann::json& record, CheckResult* r, std::string* payload)
{
    if (!record.is_object())
        return false;
    // A missing key counts as success and leaves the target as the caller had it; a key whose
    // value is not a string refuses the whole record.
    auto text = [&](const char* key, std::string* out) {
        auto it = record.find(key);
        if (it == record.end())
            return true; // left out when empty
        if (!it->is_string())
            return false;
        *out = it->get<std::string>();
        return true;
    };
    std::string result, ignored;
    if (!text("name", &r->name) || !text("id", &r->id) || !text("rule", &r->rule) ||
        !text("result", &result) || !text("reason", &r->reason) || !text("fault", &r->fault) ||
        !text("payload", payload ? payload : &ignored))
        return false;
    // The texts above are already stored in *r by now, so a false from here leaves it partly
    // filled.
    for (Result known :
         {Result::Passed, Result::Failed, Result::Crashed, Result::TimedOut, Result::NotRun})
        if (result == result_name(known)) {
            r->result = known;
            return true;
        }
    return false;
}

} // namespace modhost::check
