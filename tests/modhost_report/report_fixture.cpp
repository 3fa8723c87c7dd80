// Writes the report of a clean-up on a mesh whose user had a polygon selected
// that reaches beyond the clean-up's box: the one change no bundled example
// shows, since mesh files carry no selection.
//   report_fixture OUT.html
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
    if (argc != 2) {
        std::cerr << "usage: report_fixture OUT.html\n";
        return 2;
    }
    // A row of three unit quads; the last reaches out to x = 1500, selected.
    Scene scene;
    Mesh& m = scene.current();
    for (double x : {0.0, 1.0, 2.0, 1500.0})
        for (double y : {0.0, 1.0})
            m.add_point({x, y, 0});
    const std::uint32_t quads[3][4] = {{0, 2, 3, 1}, {2, 4, 5, 3}, {4, 6, 7, 5}};
    for (const auto& q : quads)
        m.add_polygon(q, 4);
    m.poly_flags[2] |= FLAG_SELECTED;
    const nlohmann::json before{{"points", m.point_count()}, {"polygons", m.polygon_count()}};

    Engine engine(scene);
    ChangeLog log;
    engine.set_change_log(&log);
    for (const char* line : {"SEL_POINT SET VOLUME <0 0 0> <0 0 0>",
                             "SEL_POLYGON CLEAR VOLINCL <1000 1000 1000> <-1000 -1000 -1000>",
                             "SEL_POLYGON SET NVLT 3", "DELETE"}) {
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
        {"input", "beyond.obj"},
        {"output", "beyond-cleaned.obj"},
        {"written", true},
        {"before", before},
        {"after", {{"points", m.point_count()}, {"polygons", m.polygon_count()}}},
        {"reports", engine.reports()},
        {"messages", nlohmann::json::array()}};
    in.after = &scene;
    in.log = &log;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(argv[1]).parent_path(), ec);
    std::ofstream out(argv[1], std::ios::binary);
    report::write_page(out, in, summary);
    out.close();
    if (!out) {
        std::cerr << "report_fixture: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
