// Command lines: parsing into the same commands, malformed lines, and a fuzz
// pass that must never crash or change the mesh on a failed line.
#include <gtest/gtest.h>

#include <random>

#include "engine/engine.h"
#include "fixtures.h"

using namespace modhost;
using namespace fixtures;

namespace {

// Sends text lines through run_command_line and checks what they do to the mesh, the selection and
// the mode, or which status and message come back. Each test gets a fresh scene with an engine
// bound to it, so scene must be declared first. Tests put a mesh straight into the current layer
// through mesh(), which looks the layer up on each call because SETLAYER can change it. The fuzz
// test adds the rule that a failed line gives a message and leaves the mesh unchanged.
struct CommandLineTest : ::testing::Test {
    Scene scene;
    Engine engine{scene};
    Mesh& mesh() { return scene.current(); }
};

TEST_F(CommandLineTest, LinesRunTheirCommands)
{
    // Points 0..8 of a 2x2 grid; point 4 is the middle one at (1, 1, 0).
    const struct {
        const char* line;
        Indices points, polygons;
        SelectMode mode;
    } cases[] = {
        {"SEL_POINT SET VOLUME <0 0 0> <0 0 0>", {0}, {}, SelectMode::Points},
        {"SEL_POINT SET VOLUME <1,1,0> <2, 2, 0>", {4, 5, 7, 8}, {}, SelectMode::Points},
        {"  sel_point   set volume <1e0 1.0 -0> <+1 1 .0>  ", {4}, {}, SelectMode::Points},
        {"SEL_POLYGON SET VOLINCL <1000 1000 1000> <-1000 -1000 -1000>",
         {},
         {0, 1, 2, 3},
         SelectMode::Polygons},
        {"SEL_POLYGON SET VOLEXCL <0 0 0> <0.5 0.5 0.5>", {}, {0}, SelectMode::Polygons},
        {"SEL_POLYGON SET NVEQ 4", {}, {0, 1, 2, 3}, SelectMode::Polygons},
        {"SEL_POLYGON SET NVLT 3", {}, {}, SelectMode::Polygons},
        {"SEL_POLYGON SET SURFACE \"Red paint\"", {}, {2}, SelectMode::Polygons},
        {"SEL_POLYGON SET SURFACE \"say \\\"hi\\\"\"", {}, {3}, SelectMode::Polygons},
        {"SEL_POLYGON SET NONPLANAR", {}, {}, SelectMode::Polygons},
        {"SEL_POLYGON SET NONPLANAR 0.5", {}, {}, SelectMode::Polygons},
        {"SEL_POINT SET NPEQ 4", {4}, {}, SelectMode::Points},
    };
    for (const auto& c : cases) {
        // A new grid for each row, since SET would otherwise add to the previous row's selection.
        mesh() = grid(2, 2);
        // Gives quads 2 and 3 their own surface names, one with a space and one with quotes, so
        // the quoted text has to be unescaped correctly to match.
        mesh().poly_surface[2] = mesh().surface_index("Red paint");
        mesh().poly_surface[3] = mesh().surface_index("say \"hi\"");
        // Starts from the opposite mode, so the expected one can only come from the command.
        engine.set_mode(c.mode == SelectMode::Points ? SelectMode::Polygons : SelectMode::Points);
        std::string error;
        EXPECT_EQ(engine.run_command_line(c.line, &error), STATUS_OK) << c.line << ": " << error;
        EXPECT_EQ(selected_points(mesh()), c.points) << c.line;
        EXPECT_EQ(selected_polygons(mesh()), c.polygons) << c.line;
        EXPECT_EQ(engine.mode(), c.mode) << c.line;
    }
}

TEST_F(CommandLineTest, NumbersBecomeIntegersOrFloats)
{
    // MERGEPOINTS takes either; NVLT wants a whole number.
    mesh() = make_mesh({{0, 0, 0}, {0.5, 0, 0}}, {{0, 1}});
    std::string error;
    EXPECT_EQ(engine.run_command_line("MERGEPOINTS 1", &error), STATUS_OK) << error;
    EXPECT_EQ(mesh().point_count(), 1u);
    EXPECT_EQ(engine.run_command_line("SEL_POLYGON SET NVLT 2.5", &error), STATUS_BAD_ARGUMENTS);
    // 3e0 is written as a float but has a whole value, so it passes as a count where 2.5 does not.
    EXPECT_EQ(engine.run_command_line("SEL_POLYGON SET NVLT 3e0", &error), STATUS_OK) << error;
    EXPECT_EQ(engine.run_command_line("SETLAYER 2", &error), STATUS_OK) << error;
    // SETLAYER counts layers from 1, while foreground is an index from 0.
    EXPECT_EQ(scene.foreground, 1);
    // The unquoted path gets through the parser as text. LOAD itself then fails, because this
    // fixture sets no file handlers.
    EXPECT_EQ(engine.run_command_line("LOAD /no/reader/here.obj", &error), STATUS_FAILED);
    EXPECT_EQ(error, "LOAD: this host has no file reader");
}

TEST_F(CommandLineTest, MalformedLinesFailWithAMessage)
{
    // Columns count from 1: in the NVLT 3x row the bad word starts at column 22. A missing closing
    // sign is reported one past the end, so a 35-character line gives column 36. Lines that parse
    // but carry wrong arguments get the command's own message, without a column.
    const struct {
        const char* line;
        int status;
        const char* message;
    } cases[] = {
        {"", STATUS_BAD_ARGUMENTS, "an empty command line"},
        {"   \t ", STATUS_BAD_ARGUMENTS, "an empty command line"},
        {"3DELETE", STATUS_BAD_ARGUMENTS, "column 1: expected a command name"},
        {"SEL-POINT SET", STATUS_BAD_ARGUMENTS, "column 4: expected a command name"},
        {"\"DELETE\"", STATUS_BAD_ARGUMENTS, "column 1: expected a command name"},
        {"FROBNICATE 1 2", STATUS_UNKNOWN_COMMAND, "unknown command 'FROBNICATE'"},
        {"SEL_POINT SET VOLUME <0 0 0> <0 0 0", STATUS_BAD_ARGUMENTS,
         "column 36: the vector has no closing '>'"},
        {"SEL_POINT SET VOLUME <0 0> <0 0 0>", STATUS_BAD_ARGUMENTS,
         "column 27: a vector has three numbers, this one 2"},
        {"SEL_POINT SET VOLUME <0 0 0 0> <0 0 0>", STATUS_BAD_ARGUMENTS,
         "column 29: a vector has three numbers"},
        {"SEL_POINT SET VOLUME <0 x 0> <0 0 0>", STATUS_BAD_ARGUMENTS,
         "column 25: 'x' is not a number"},
        {"SEL_POINT SET VOLUME <0 0 0><0 0 0>", STATUS_BAD_ARGUMENTS,
         "column 29: expected a space"},
        {"SEL_POINT SET VOLUME 0 0 0> <0 0 0>", STATUS_BAD_ARGUMENTS,
         "column 27: expected a space"},
        {"SEL_POLYGON SET NVLT 3x", STATUS_BAD_ARGUMENTS, "column 22: '3x' is not a number"},
        {"SEL_POLYGON SET NVLT +-3", STATUS_BAD_ARGUMENTS, "column 22: '+-3' is not a number"},
        {"SEL_POLYGON SET SURFACE \"open", STATUS_BAD_ARGUMENTS,
         "column 30: the quoted text has no closing '\"'"},
        {"SEL_POLYGON SET SURFACE \"a\"b", STATUS_BAD_ARGUMENTS, "column 28: expected a space"},
        {"DELETE 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17", STATUS_BAD_ARGUMENTS,
         "more than 16 arguments"},
        {"SEL_POLYGON SET NVLT 3 4", STATUS_BAD_ARGUMENTS,
         "SEL_POLYGON NVLT needs an integer count"},
        {"SEL_POLYGON ADD NVLT 3", STATUS_BAD_ARGUMENTS,
         "SEL_POLYGON: unknown action 'ADD' (SET or CLEAR)"},
        {"MERGEPOINTS -1", STATUS_BAD_ARGUMENTS,
         "MERGEPOINTS: the distance must be a number of at least 0"},
    };
    // One grid serves all rows, because a failed line must leave it untouched for the next.
    mesh() = grid(2, 2);
    const Mesh before = mesh();
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(engine.run_command_line(c.line, &error), c.status) << c.line;
        EXPECT_EQ(error, c.message) << c.line;
        // The caller's string and last_error must carry the same text.
        EXPECT_EQ(engine.last_error(), c.message) << c.line;
        EXPECT_TRUE(same_mesh(mesh(), before)) << c.line;
    }
    std::string error;
    // The length is given so that the NUL stays in the line; built from the literal alone, the
    // view would end before it and run a valid DELETE.
    EXPECT_EQ(engine.run_command_line(std::string_view("DELETE\0", 7), &error),
              STATUS_BAD_ARGUMENTS);
    EXPECT_EQ(error, "column 7: a NUL character in the line");
    // A caller that does not want the message may pass null.
    EXPECT_EQ(engine.run_command_line("SEL_POLYGON SET NVLT 3", nullptr), STATUS_OK);
}

TEST_F(CommandLineTest, FuzzedLinesNeverCrash)
{
    // Mutations of real lines and random bytes; whatever they do, a failed line
    // leaves the mesh as it was.
    const std::string seeds[] = {
        "SEL_POINT SET VOLUME <0 0 0> <0 0 0>",
        "SEL_POLYGON CLEAR VOLINCL <1000 1000 1000> <-1000 -1000 -1000>",
        "SEL_POLYGON SET NVLT 3",
        "SEL_POLYGON SET SURFACE \"Default\"",
        "MERGEPOINTS 0.5",
        "SETLAYER 2",
    };
    // Weighted towards characters the parser treats specially, plus a control byte and a byte
    // above ASCII. The picks below use sizeof minus one to leave out the terminating NUL.
    const char alphabet[] = "<>\"\\ ,.-+0123456789eEinfaINFAN_SETVOLUMCR\t\n\x01\xff";
    std::mt19937 rng(1234);
    for (int k = 0; k < 20000; ++k) {
        std::string line = seeds[rng() % std::size(seeds)];
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            // May equal the line's length, so an insertion can append. Erasing and overwriting
            // need an existing character, hence their checks.
            const std::size_t at = line.empty() ? 0 : rng() % (line.size() + 1);
            switch (rng() % 3) {
            case 0: line.insert(line.begin() + at, alphabet[rng() % (sizeof alphabet - 1)]); break;
            case 1:
                if (at < line.size())
                    line.erase(at, 1 + rng() % 3);
                break;
            default:
                if (at < line.size())
                    line[at] = alphabet[rng() % (sizeof alphabet - 1)];
            }
        }
        // Every tenth line is replaced by 0 to 39 random bytes, which may include NUL, and so
        // covers empty lines as well.
        if (k % 10 == 0) { // now and then pure noise
            line.assign(rng() % 40, ' ');
            for (char& ch : line)
                ch = char(rng() % 256);
        }
        // Refilled each round because an earlier line may have run and changed the mesh, or moved
        // to another layer through SETLAYER.
        mesh() = grid(2, 2);
        const Mesh before = mesh();
        std::string error;
        const int status = engine.run_command_line(line, &error);
        // A mutated line may still be valid and edit the mesh, so only failures are held to the
        // rule.
        if (status != STATUS_OK) {
            EXPECT_FALSE(error.empty()) << line;
            EXPECT_TRUE(same_mesh(mesh(), before)) << line;
        }
    }
}

} // namespace
