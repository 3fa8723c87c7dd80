// Writes the report of a clean-up on a mesh no bundled example holds:
//   beyond: a mesh whose user had a polygon selected that reaches beyond the
//           clean-up's box (mesh files carry no selection);
//   fell:   a sliver triangle with two corners at one place, which merging
//           leaves with two points.
//   report_fixture beyond|fell OUT.html
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "engine/change_log.h"
#include "engine/engine.h"
#include "report/report.h"

int main(int argc, char** argv)
{
    using namespace modhost;
    const std::string which = argc == 3 ? argv[1] : "";
    if (which != "beyond" && which != "fell") {
        std::cerr << "usage: report_fixture beyond|fell OUT.html\n";
        return 2;
    }
    // A row of three unit quads; for `beyond` the last reaches out to
    // x = 1500, selected; for `fell` it is a sliver triangle over the point
    // (2, 0) twice and (3, 0.5).
    Scene scene;
    Mesh& m = scene.current();
    for (double x : {0.0, 1.0, 2.0, which == "beyond" ? 1500.0 : 3.0})
        for (double y : {0.0, which == "fell" && x == 3.0 ? 0.5 : 1.0})
            m.add_point({x, y, 0});
    const std::uint32_t quads[3][4] = {{0, 2, 3, 1}, {2, 4, 5, 3}, {4, 6, 7, 5}};
    if (which == "beyond") {
        for (const auto& q : quads)
            m.add_polygon(q, 4);
        m.poly_flags[2] |= FLAG_SELECTED;
    } else {
        m.add_polygon(quads[0], 4);
        m.add_polygon(quads[1], 4);
        const std::uint32_t copy = m.add_point({2, 0, 0});
        const std::uint32_t sliver[3] = {4, copy, 7};
        m.add_polygon(sliver, 3);
    }
    const nlohmann::json before{{"points", m.point_count()}, {"polygons", m.polygon_count()}};

    Engine engine(scene);
    ChangeLog log;
    engine.set_change_log(&log);
    for (const char* line :
         {"SEL_POINT SET VOLUME <0 0 0> <0 0 0>",
          "SEL_POLYGON CLEAR VOLINCL <1000 1000 1000> <-1000 -1000 -1000>",
          "SEL_POLYGON SET NVLT 3", which == "beyond" ? "DELETE" : "MERGEPOINTS 0.0"}) {
        std::string error;
        if (engine.run_command_line(line, &error) != STATUS_OK) {
            std::cerr << "report_fixture: " << line << ": " << error << "\n";
            return 1;
        }
    }
    report::ReportInput in;
    const nlohmann::json summary = {
        {"module", "(the clean-up's command lines)"},
        {"command", "Ferrow"},
        {"activation", {{"code", 0}, {"name", "ACTIVATE_OK"}}},
        {"input", which + ".obj"},
        {"output", which + "-cleaned.obj"},
        {"written", true},
        {"before", before},
        {"after", {{"points", m.point_count()}, {"polygons", m.polygon_count()}}},
        {"reports", engine.reports()},
        {"messages", nlohmann::json::array()}};
    in.after = &scene;
    in.log = &log;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(argv[2]).parent_path(), ec);
    std::ofstream out(argv[2], std::ios::binary);
    report::write_page(out, in, summary);
    out.close();
    if (!out) {
        std::cerr << "report_fixture: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
