/*
 * Copies a mesh from one file to another in the format that the output's name picks, and registers
 * the subcommand that does it. Faults in the command line are looked for first, then a missing or
 * unreadable input, and writing comes last, so an early failure never gets as far as the output.
 */
#include "convert.h"

#include <filesystem>
#include <iostream>
#include <memory>

#include "io/mesh_io.h"
#include "output_file.h"

namespace modhost {

namespace {

int fail(int code, const std::string& message)
{
    std::cerr << "modhost: error: " << message << "\n";
    return code;
}

} // namespace

int convert_mesh(const ConvertOptions& o)
{
    std::error_code ec;
    if (std::string problem = special_output_problem(o.output, o.output_to_special);
        !problem.empty())
        return fail(EXIT_USAGE, problem);
    MeshFormat format{};
    if (!format_from_path(o.output, &format))
        return fail(EXIT_USAGE, "cannot tell the output format from " + o.output +
                                    ": use a file name ending in " + mesh_extensions_text());
    // The three encoding flags refine a .ply output only and have no effect on another format.
    // Without a flag the plain Ply value goes on to the writer.
    if (format == MeshFormat::Ply) {
        if (o.ply_ascii)
            format = MeshFormat::PlyAscii;
        else if (o.ply_binary)
            format = MeshFormat::PlyBinaryLittle;
        else if (o.ply_big_endian)
            format = MeshFormat::PlyBinaryBig;
    }
    if (same_file(o.input, o.output))
        return fail(EXIT_USAGE, "the output " + o.output + " is the input file");
    // With an error code passed, exists answers false instead of throwing when the path cannot be
    // examined, so that case is reported as not found too.
    if (!std::filesystem::exists(o.input, ec))
        return fail(EXIT_BAD_INPUT, o.input + ": input file not found");
    Scene scene;
    std::string error;
    if (!read_mesh(o.input, &scene, &error))
        return fail(EXIT_BAD_INPUT, "cannot read the input mesh: " + error);
    // What OUT's format cannot hold is named on standard error, once per kind.
    auto write = [&](int fd, std::string* why) {
        return write_mesh_to_fd(fd, o.output, scene, format, why);
    };
    if (!replace_file(o.output, write, &error, o.output_to_special))
        return fail(EXIT_RUN_FAILED, error + "; " + o.output + " was not written");
    return EXIT_DONE;
}

Subcommand add_convert_subcommand(CLI::App& app)
{
    // The parser keeps references to these fields and the returned callback runs after this
    // function has ended. The callback's copy of the shared pointer keeps the options alive until
    // then; a local struct would be gone.
    auto o = std::make_shared<ConvertOptions>();
    CLI::App* c = app.add_subcommand(
        "convert", "Read the mesh IN and write it to OUT without running a module: in IN's own "
                   "format an identity, else what the formats share (the rest is named on "
                   "standard error)");
    c->add_option("IN", o->input, "The input mesh (" + mesh_extensions_text() + ")")->required();
    c->add_option("OUT", o->output,
                  "The output mesh; its extension (" + mesh_extensions_text() +
                      ") picks the format")
        ->required();
    auto* ascii = c->add_flag("--ply-ascii", o->ply_ascii, "Write a .ply output as ASCII");
    auto* little =
        c->add_flag("--ply-binary", o->ply_binary, "Write a .ply output as binary, little-endian");
    auto* big = c->add_flag("--ply-big-endian", o->ply_big_endian,
                            "Write a .ply output as binary, big-endian");
    c->add_flag("--output-to-special", o->output_to_special,
                "Allow OUT to be a device or a FIFO and write into it directly (it is not "
                "replaced)");
    // These two lines cover all three pairs of flags, so convert_mesh sees at most one of them
    // set.
    ascii->excludes(little)->excludes(big);
    little->excludes(big);
    c->footer("Formats:\n" + mesh_formats_help());
    return {c, [o] { return convert_mesh(*o); }};
}

} // namespace modhost
