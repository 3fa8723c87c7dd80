/*
 * Counts a scene's points and polygons, prints a finished run's summary as text, and turns that
 * summary into JSON and back. summary_json builds the one document that both outputs start from:
 * dump_json makes text of it, while encode_summary adds the fields that decode_summary needs and
 * packs it as CBOR. Optional keys carry meaning by being present, so a key added, renamed or made
 * conditional on the writing side needs the same change on the reading side.
 */
#include "summary.h"

#include "module.h"

namespace modhost {

// Sums over the layers from zero, so a scene without layers gives 0 and 0.
MeshCounts count_scene(const Scene& scene)
{
    MeshCounts c;
    for (const Mesh& m : scene.layers) {
        c.points += m.point_count();
        c.polygons += m.polygon_count();
    }
    return c;
}

namespace {

std::string counts(const MeshCounts& c)
{
    return format_count(c.points, "point") + ", " + format_count(c.polygons, "polygon");
}

} // namespace

void print_summary(std::ostream& out, const RunSummary& s)
{
    out << s.command << " (" << s.module << "): " << activation_code_name(s.activation_code)
        << "\n";
    out << "before: " << counts(s.before) << "  (" << s.input << ")\n";
    out << "after:  " << counts(s.after) << "\n";
    if (s.reports.empty())
        out << "host commands: none reported\n";
    else
        out << "host commands:\n";
    for (const std::string& r : s.reports)
        out << "  " << r << "\n";
    // The list above holds just the reports that were kept; this line accounts for the rest, so a
    // cut list is not taken for a complete one.
    if (s.not_logged.reports > 0)
        out << "  ... and " << format_count(s.not_logged.reports, "more command")
            << " (modhost keeps the first " << format_count(records_kept) << ")\n";
    if (s.written)
        out << "wrote " << s.output << "\n";
    else
        out << "not written: " << s.not_written_reason << "\n";
}

void print_result_line(std::ostream& out, const RunSummary& s)
{
    // The parentheses round the choice are needed: << binds tighter than ?:, so without them
    // s.written itself would go to the stream.
    out << s.command << " (" << s.module << "): " << activation_code_name(s.activation_code)
        << "; before " << counts(s.before) << "; after " << counts(s.after) << "; "
        << (s.written ? "wrote " + s.output : "not written: " + s.not_written_reason) << "\n";
}

namespace {

nlohmann::json counts_json(const MeshCounts& c)
{
    return nlohmann::json{{"points", c.points}, {"polygons", c.polygons}};
}

// A missing key or a wrong type throws a json exception, which decode_summary turns into false.
MeshCounts counts_of(const nlohmann::json& j)
{
    return {j.at("points").get<std::size_t>(), j.at("polygons").get<std::size_t>()};
}

nlohmann::json outcome_json(const CommandOutcome& c)
{
    nlohmann::json j{
        {"command", c.command},
        {"line", c.line},
        {"status", c.status},
        {"action", c.action},
        {"before", counts_json({c.points_before, c.polygons_before})},
        {"after", counts_json({c.points_after, c.polygons_after})},
        {"seconds", c.seconds},
    };
    // A negative count means there is none to give, and the key is left out. A count of 0 is still
    // written, and outcome_of reads a missing key back as -1.
    if (c.changed >= 0)
        j["changed"] = c.changed;
    return j;
}

CommandOutcome outcome_of(const nlohmann::json& j)
{
    CommandOutcome c;
    c.command = j.at("command").get<std::string>();
    c.line = j.at("line").get<bool>();
    c.status = j.at("status").get<int>();
    c.action = j.at("action").get<std::string>();
    c.changed = j.value("changed", -1LL);
    MeshCounts before = counts_of(j.at("before")), after = counts_of(j.at("after"));
    c.points_before = before.points;
    c.polygons_before = before.polygons;
    c.points_after = after.points;
    c.polygons_after = after.polygons;
    c.seconds = j.at("seconds").get<double>();
    return c;
}

} // namespace

nlohmann::json summary_json(const RunSummary& s)
{
    nlohmann::json j{
        {"exit_code", s.exit_code}, {"module", s.module}, {"command", s.command},
        {"input", s.input},         {"output", s.output}, {"written", s.written},
    };
    if (s.written)
        j["output_bytes"] = s.output_bytes;
    // Without a returned activation these fields hold just their defaults, so they are left out
    // rather than shown as zero counts.
    if (s.activated) {
        j["before"] = counts_json(s.before);
        j["activation"] = {{"code", s.activation_code},
                           {"name", activation_code_name(s.activation_code)}};
        j["after"] = counts_json(s.after);
        j["reports"] = s.reports;
        // Starts as an array so that a run without commands gives [] and not null.
        nlohmann::json commands = nlohmann::json::array();
        for (const CommandOutcome& c : s.commands)
            commands.push_back(outcome_json(c));
        j["commands"] = commands;
        j["messages"] = s.messages;
    }
    if (!s.fault.empty())
        j["fault"] = s.fault;
    if (!s.written)
        j["not_written_reason"] = s.not_written_reason;
    // A traced run with no calls still writes an empty list, since decode_summary takes the key's
    // presence as the traced flag.
    if (s.traced)
        j["trace"] = s.trace;
    if (s.not_logged.any())
        j["not_logged"] = {{"reports", s.not_logged.reports},
                           {"commands", s.not_logged.commands},
                           {"messages", s.not_logged.messages},
                           {"trace", s.not_logged.trace}};
    return j;
}

std::string dump_json(const nlohmann::json& j)
{
    // The default error handler would throw on text that is not UTF-8; replace keeps the report
    // printable.
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string encode_summary(const RunSummary& s)
{
    nlohmann::json j = summary_json(s);
    // summary_json leaves this flag out, yet decode_summary must know it before it asks for the
    // counts and lists.
    j["activated"] = s.activated;
    // Set here whether or not the output was written, where summary_json gives the size for a
    // written one alone.
    j["output_bytes"] = s.output_bytes;
    std::vector<std::uint8_t> bytes = nlohmann::json::to_cbor(j);
    // Built from the whole range, because CBOR may hold zero bytes that would end a C string
    // early.
    return std::string(bytes.begin(), bytes.end());
}

bool decode_summary(const std::string& bytes, RunSummary* s)
{
    // Strict, so trailing bytes fail too; with exceptions off, bad input comes back as a discarded
    // value.
    nlohmann::json j = nlohmann::json::from_cbor(bytes, true, false);
    if (j.is_discarded() || !j.is_object())
        return false;
    try {
        // Filled apart from *s, so a failure halfway leaves the caller's summary untouched.
        RunSummary out;
        out.exit_code = j.at("exit_code").get<int>();
        out.module = j.at("module").get<std::string>();
        out.command = j.at("command").get<std::string>();
        out.input = j.at("input").get<std::string>();
        out.output = j.at("output").get<std::string>();
        out.written = j.at("written").get<bool>();
        out.activated = j.at("activated").get<bool>();
        if (out.activated) {
            out.before = counts_of(j.at("before"));
            out.activation_code = j.at("activation").at("code").get<int>();
            out.after = counts_of(j.at("after"));
            out.reports = j.at("reports").get<std::vector<std::string>>();
            for (const auto& c : j.at("commands"))
                out.commands.push_back(outcome_of(c));
            out.messages = j.at("messages").get<std::vector<std::string>>();
        }
        out.fault = j.value("fault", std::string());
        out.not_written_reason = j.value("not_written_reason", std::string());
        out.output_bytes = j.value("output_bytes", std::uint64_t{0});
        out.traced = j.contains("trace");
        if (out.traced)
            out.trace = j.at("trace").get<std::vector<std::string>>();
        if (j.contains("not_logged")) {
            const auto& n = j.at("not_logged");
            // Positional: the order must follow NotLogged's members, and as all four share a type
            // the compiler would not notice a swap.
            out.not_logged = {
                n.at("reports").get<std::size_t>(), n.at("commands").get<std::size_t>(),
                n.at("messages").get<std::size_t>(), n.at("trace").get<std::size_t>()};
        }
        *s = std::move(out);
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

} // namespace modhost
