#include "summary.h"

#include "module.h"

namespace modhost {

MeshCounts count_scene(const Scene& scene)
{
    MeshCounts c;
    for (const Mesh& m : scene.layers) {
        c.points += m.point_count();
        c.polygons += m.polygon_count();
    }
    return c;
}

std::string grouped(std::size_t n)
{
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

void print_summary(std::ostream& out, const RunSummary& s)
{
    auto counts = [](const MeshCounts& c) {
        return grouped(c.points) + " points, " + grouped(c.polygons) + " polygons";
    };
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
    if (s.written)
        out << "wrote " << s.output << "\n";
    else
        out << "not written: " << s.not_written_reason << "\n";
}

nlohmann::json summary_json(const RunSummary& s)
{
    auto counts = [](const MeshCounts& c) {
        return nlohmann::json{{"points", c.points}, {"polygons", c.polygons}};
    };
    nlohmann::json j{
        {"module", s.module},
        {"command", s.command},
        {"activation",
         {{"code", s.activation_code}, {"name", activation_code_name(s.activation_code)}}},
        {"input", s.input},
        {"output", s.output},
        {"written", s.written},
        {"before", counts(s.before)},
        {"after", counts(s.after)},
        {"reports", s.reports},
        {"messages", s.messages},
    };
    if (!s.written)
        j["not_written_reason"] = s.not_written_reason;
    if (s.traced)
        j["trace"] = s.trace;
    return j;
}

} // namespace modhost
