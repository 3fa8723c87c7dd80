// The read-back of an output before its commit: a file as modhost's writer
// wrote it, with the summary of it, passes in every format; one cut short,
// extended, with bytes in front or with counts the summary does not give
// is named, whoever wrote it.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "host/output_check.h"
#include "io/mesh_io.h"

namespace {

using modhost::MeshFormat;

// A cube's six quads, a triangle, a two-point line and a lone point, each
// kind of polygon the formats hold.
constexpr const char* mesh_obj = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                                 "v 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\nv 2 2 2\n"
                                 "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\n"
                                 "f 4 1 5 8\nf 1 2 9\nl 1 9\np 9\n";

struct Format {
    const char* name;
    MeshFormat format;
    bool counts_polygons; // STL and glTF hold triangles, not the mesh's polygons
    bool counts_points;   // glTF splits points by the values it carries alone
};

const Format formats[] = {
    {"obj", MeshFormat::Obj, true, true},
    {"ply-ascii", MeshFormat::PlyAscii, true, true},
    {"ply-little", MeshFormat::PlyBinaryLittle, true, true},
    {"ply-big", MeshFormat::PlyBinaryBig, true, true},
    {"stl-ascii", MeshFormat::StlAscii, false, true},
    {"stl-binary", MeshFormat::StlBinary, false, true},
    {"off", MeshFormat::Off, true, true},
    {"gltf", MeshFormat::Gltf, false, false},
    {"glb", MeshFormat::Glb, false, false},
};

struct Written {
    std::string bytes;
    modhost::RunSummary summary;
};

// The mesh as the module's process writes it, and the summary it hands back.
Written written(MeshFormat format)
{
    modhost::Scene scene;
    std::string error;
    EXPECT_TRUE(modhost::read_obj(mesh_obj, "mesh.obj", &scene, &error)) << error;
    Written w;
    std::vector<std::string> notes;
    EXPECT_TRUE(modhost::write_mesh_to_string(scene, format, &w.bytes, &error, {&notes})) << error;
    w.summary.output = "out.mesh";
    w.summary.output_bytes = w.bytes.size();
    w.summary.after = {modhost::written_point_count(scene, format),
                       modhost::written_polygon_count(scene, format)};
    return w;
}

// The fault for these bytes as the file behind a descriptor, "" for none.
std::string fault_of(const std::string& bytes, MeshFormat format,
                     const modhost::RunSummary& summary)
{
    int fd = ::memfd_create("output", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    std::optional<std::string> fault = modhost::output_fault(fd, format, summary);
    ::close(fd);
    return fault ? *fault : std::string();
}

TEST(OutputCheck, TakesTheFileItsSummaryDescribes)
{
    for (const Format& f : formats) {
        SCOPED_TRACE(f.name);
        Written w = written(f.format);
        EXPECT_EQ(fault_of(w.bytes, f.format, w.summary), "");
    }
}

TEST(OutputCheck, NamesASummaryWhoseCountsAreNotTheFiles)
{
    for (const Format& f : formats) {
        SCOPED_TRACE(f.name);
        Written w = written(f.format);
        for (long off : {-1L, 1L}) {
            modhost::RunSummary s = w.summary;
            s.after.points += static_cast<std::size_t>(off);
            const std::string said = std::to_string(s.after.points);
            EXPECT_EQ(fault_of(w.bytes, f.format, s),
                      f.counts_points
                          ? "the output holds " + std::to_string(w.summary.after.points) +
                                " points, the result says " + said
                          : "");
            s = w.summary;
            s.after.polygons += static_cast<std::size_t>(off);
            EXPECT_EQ(fault_of(w.bytes, f.format, s),
                      f.counts_polygons
                          ? "the output holds " + std::to_string(w.summary.after.polygons) +
                                " polygons, the result says " + std::to_string(s.after.polygons)
                          : "");
        }
    }
}

TEST(OutputCheck, NamesAFileLargerOrSmallerThanTheSummarySays)
{
    for (const Format& f : formats) {
        SCOPED_TRACE(f.name);
        Written w = written(f.format);
        const std::string n = std::to_string(w.bytes.size());
        // Holes at the end read as zeros, as a file extended sparse does.
        EXPECT_EQ(fault_of(w.bytes + std::string(4096, '\0'), f.format, w.summary),
                  "the output holds " + std::to_string(w.bytes.size() + 4096) +
                      " bytes, the result says " + n + " were written");
        EXPECT_EQ(fault_of(w.bytes.substr(0, w.bytes.size() - 1), f.format, w.summary),
                  "the output holds " + std::to_string(w.bytes.size() - 1) +
                      " bytes, the result says " + n + " were written");
        EXPECT_EQ(fault_of("", f.format, w.summary),
                  "the output holds 0 bytes, the result says " + n + " were written");
    }
}

// Cut, padded or prefixed, with a summary that claims what the file now
// measures: the file itself is not a whole mesh of the counts.
TEST(OutputCheck, NamesAFileCutShortOrWithBytesItsFormatDoesNotHold)
{
    for (const Format& f : formats) {
        SCOPED_TRACE(f.name);
        Written w = written(f.format);
        const std::size_t size = w.bytes.size();
        const std::string variants[] = {
            w.bytes.substr(0, size - 1),
            w.bytes.substr(0, size - 13),
            w.bytes.substr(0, size / 2),
            w.bytes.substr(0, 10),
            "",
            w.bytes + std::string(50, '\0'),
            std::string(50, '\0') + w.bytes,
        };
        for (const std::string& bytes : variants) {
            // An OBJ read without the last line's end is written back so.
            if (f.format == MeshFormat::Obj && bytes.size() == size - 1)
                continue;
            modhost::RunSummary s = w.summary;
            s.output_bytes = bytes.size();
            // The counts of a glTF are not compared; a file it cannot read whole is named.
            EXPECT_NE(fault_of(bytes, f.format, s), "") << bytes.size() << " of " << size;
        }
    }
}

// The text formats hold unknown lines where a reader takes them, so only
// what the count reads is held: a line of the mesh's kind more or less.
TEST(OutputCheck, CountsTheElementLinesOfTheTextFormats)
{
    struct Case {
        MeshFormat format;
        std::string extra;
        const char* fault;
    };
    const Case cases[] = {
        {MeshFormat::Obj, "v 5 5 5\n", "the output holds 10 points, the result says 9"},
        {MeshFormat::Obj, "f 1 2 3\n", "the output holds 10 polygons, the result says 9"},
        {MeshFormat::Obj, "l 1 2\n", "the output holds 10 polygons, the result says 9"},
        {MeshFormat::Obj, "p 1\n", "the output holds 10 polygons, the result says 9"},
        {MeshFormat::Obj, "vt 0 0\nvn 0 0 1\n# v 1 1 1\n", nullptr},
        {MeshFormat::Obj, "f 1 2 3", "the output holds 10 polygons, the result says 9"},
        {MeshFormat::Obj, std::string("v 1\0", 4),
         "the output is not a whole mesh of its format: it holds a NUL byte"},
        {MeshFormat::Off, "3 0 1",
         "the output is not a whole mesh of its format: it ends inside a line"},
        {MeshFormat::Off, "3 0 1 2\n",
         "the output is not a whole mesh of its format: it has 17 lines after its OFF header, "
         "which counts 16"},
        {MeshFormat::Off, "# a comment\n\n", nullptr},
        {MeshFormat::PlyAscii, "3 0 1 2\n",
         "the output is not a whole mesh of its format: it has 19 records after its PLY header, "
         "which counts 18"},
        {MeshFormat::StlAscii, "facet normal 0 0 1\n",
         "the output is not a whole mesh of its format: its ASCII STL has 39 vertices for 14 "
         "facets"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        Written w = written(c.format);
        std::string bytes = w.bytes;
        if (c.format == MeshFormat::StlAscii)
            bytes.insert(bytes.rfind("endsolid"), c.extra);
        else
            bytes += c.extra;
        w.summary.output_bytes = bytes.size();
        EXPECT_EQ(fault_of(bytes, c.format, w.summary), c.fault ? c.fault : "");
    }
}

} // namespace
