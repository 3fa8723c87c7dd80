/*
 * Turns a run's plan into one flat JSON object and back, so that it can cross into a process that
 * shares no memory with modhost. The keys and value types written by plan_text must match those
 * read_plan_text asks for, so a required field has to be added on both sides at once.
 */
#include "plan_text.h"

#include <nlohmann/json.hpp>

namespace modhost {

using nlohmann::json;

std::string plan_text(const RunPlan& p)
{
    json j = {
        {"module", p.module},
        {"command", p.command},
        {"input", p.input},
        {"output", p.output},
        {"input_limit", p.input_limit},
        {"format", static_cast<int>(p.format)},
        {"mode", static_cast<int>(p.mode)},
        {"start_dir", p.start_dir.string()},
        {"scratch_dir", p.scratch_dir.string()},
        {"dir_answer", p.host.dir_answer},
        {"progress_bar", p.host.progress_bar},
        {"information_lines", p.host.information_lines},
        {"trace", p.trace},
        {"json", p.json},
    };
    // An unset answer is left out rather than written empty, and the reader leaves its field alone
    // when the key is missing.
    if (p.host.file_answer)
        j["file_answer"] = *p.host.file_answer;
    return j.dump();
}

bool read_plan_text(const std::string& text, RunPlan* p, std::string* why)
{
    // With exceptions off, broken text gives a discarded value, which is no object and fails the
    // next test.
    json j = json::parse(text, nullptr, false);
    if (!j.is_object()) {
        *why = "the plan is not a JSON object";
        return false;
    }
    // A missing key and a value of the wrong type both throw here; the fields read before it stay
    // filled in *p.
    try {
        p->module = j.at("module").get<std::string>();
        p->command = j.at("command").get<std::string>();
        p->input = j.at("input").get<std::string>();
        p->output = j.at("output").get<std::string>();
        p->input_limit = j.at("input_limit").get<std::uint64_t>();
        p->format = static_cast<MeshFormat>(j.at("format").get<int>());
        p->mode = static_cast<SelectMode>(j.at("mode").get<int>());
        p->start_dir = j.at("start_dir").get<std::string>();
        p->scratch_dir = j.at("scratch_dir").get<std::string>();
        p->host.dir_answer = j.at("dir_answer").get<std::string>();
        p->host.progress_bar = j.at("progress_bar").get<bool>();
        p->host.information_lines = j.at("information_lines").get<bool>();
        p->trace = j.at("trace").get<bool>();
        p->json = j.at("json").get<bool>();
        if (j.contains("file_answer"))
            p->host.file_answer = j.at("file_answer").get<std::string>();
    } catch (const json::exception& e) {
        *why = std::string("the plan lacks a field: ") + e.what();
        return false;
    }
    return true;
}

} // namespace modhost
