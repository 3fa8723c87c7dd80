#include "run.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "host.h"
#include "io/mesh_io.h"
#include "module.h"
#include "output_file.h"
#include "subcommand.h"
#include "summary.h"

namespace modhost {

namespace fs = std::filesystem;

namespace {

int fail(int code, const std::string& message)
{
    std::cerr << "modhost: error: " << message << "\n";
    return code;
}

// The module's own LOAD and SAVE go through the same files code as the run.
bool load_file(const std::string& path, Scene* into, std::string* why)
{
    return read_mesh(path, into, why);
}

// SAVE, too, never leaves a half-written file, and spares the input unless the
// run may replace it.
SaveHandler save_file_for(const RunOptions& o)
{
    return [&o](const std::string& path, const Scene& from, std::string* why) {
        MeshFormat format{};
        if (!format_from_path(path, &format)) {
            *why = "cannot tell the format from " + path + ": use a .obj or .ply file name";
            return false;
        }
        if (!o.in_place && same_file(o.input, path)) {
            *why = "SAVE onto the input " + o.input + " needs --in-place";
            return false;
        }
        auto write = [&](const std::string& temp, std::string* e) {
            return write_mesh(temp, from, format, e);
        };
        return replace_file(path, write, why);
    };
}

} // namespace

int run_module(const RunOptions& o)
{
    std::error_code ec;
    if (fs::is_directory(o.output, ec))
        return fail(EXIT_USAGE, "the output " + o.output + " is a directory; name a file");
    MeshFormat format{};
    if (!format_from_path(o.output, &format))
        return fail(EXIT_USAGE, "cannot tell the output format from " + o.output +
                                    ": use a .obj or .ply file name");
    if (o.ply_binary && format == MeshFormat::Ply)
        format = MeshFormat::PlyBinaryLittle;
    if (!o.in_place && same_file(o.input, o.output))
        return fail(EXIT_USAGE,
                    "the output " + o.output + " is the input file; give --in-place to replace it");

    if (!fs::exists(o.input, ec))
        return fail(EXIT_BAD_INPUT, o.input + ": input file not found");
    Scene scene;
    std::string error;
    if (!read_mesh(o.input, &scene, &error))
        return fail(EXIT_BAD_INPUT, "cannot read the input mesh: " + error);

    std::unique_ptr<Module> module = Module::open(o.module, &error);
    if (!module)
        return fail(EXIT_BAD_MODULE, error);
    const ServerInfo* server = module->find_server(MOD_CLASS_COMMAND_SEQUENCE, o.command, &error);
    if (!server)
        return fail(EXIT_BAD_MODULE, error);

    RunSummary summary;
    summary.module = o.module;
    summary.command = server->name;
    summary.input = o.input;
    summary.output = o.output;
    summary.before = count_scene(scene);
    summary.traced = o.trace;

    Engine engine(scene, o.mode);
    engine.set_file_handlers(load_file, save_file_for(o));
    HostOptions host_options;
    host_options.file_answer = o.file_answer;
    host_options.dir_answer = o.dir_answer.empty() ? fs::current_path(ec).string() : o.dir_answer;
    host_options.progress_bar = o.progress_bar;
    Host host(engine, host_options);
    if (o.trace)
        host.set_trace([&](const std::string& line) {
            summary.trace.push_back(line);
            if (!o.json)
                std::cout << line << std::endl; // live, so a crash still shows the last call
        });

    if (!module->startup(&error))
        return fail(EXIT_BAD_MODULE, error);
    summary.activation_code = activate(*server, host.lookup(), host.iface());
    module->shutdown();
    module.reset(); // unloads: nothing below may reach into the module

    summary.after = count_scene(engine.scene());
    summary.reports = engine.reports();
    summary.messages = host.messages();

    int code = EXIT_DONE;
    std::string problem;
    if (!host.fault().empty())
        problem = "the module broke the host contract: " + host.fault();
    else if (host.session_open())
        problem = "the module broke the host contract: " +
                  contract::describe(contract::Fault::SessionLeftOpen);
    else if (!known_activation_code(summary.activation_code))
        problem = "the module broke the host contract: " +
                  contract::describe(contract::Fault::UnknownResultCode, {},
                                     std::to_string(summary.activation_code));
    else if (summary.activation_code != ACTIVATE_OK)
        problem = "the activation returned " + activation_code_name(summary.activation_code);
    if (problem.empty()) {
        auto write = [&](const std::string& path, std::string* why) {
            return write_mesh(path, engine.scene(), format, why);
        };
        if (!replace_file(o.output, write, &error))
            problem = "cannot write " + o.output + ": " + error;
    }
    if (problem.empty()) {
        summary.written = true;
    } else {
        summary.not_written_reason = problem;
        code = EXIT_RUN_FAILED;
    }

    if (o.json)
        std::cout << summary_json(summary).dump(2) << "\n";
    else
        print_summary(std::cout, summary);
    if (!problem.empty())
        fail(code, problem + "; " + o.output + " was not written");
    return code;
}

Subcommand add_run_subcommand(CLI::App& app)
{
    auto o = std::make_shared<RunOptions>();
    CLI::App* run = app.add_subcommand(
        "run", "Load MODULE, run its command once on the mesh IN and write the result to OUT");
    run->add_option("MODULE", o->module, "The module file (e.g. build/ferrow.p)")->required();
    run->add_option("IN", o->input, "The input mesh (.obj or .ply)")->required();
    run->add_option("-o,--output", o->output,
                    "The output mesh; its extension (.obj, .ply) picks the format")
        ->type_name("OUT")
        ->required();
    run->add_option("--command", o->command,
                    "The CommandSequence server to run (default: the module's only one)");
    run->add_flag("--in-place", o->in_place, "Allow OUT to be IN and replace it");
    auto mode = std::make_shared<std::string>("polygons");
    run->add_option("--mode", *mode, "The selection mode the command starts in: points or polygons")
        ->check(CLI::IsMember({"points", "polygons"}))
        ->default_str("polygons");
    run->add_option("--file-answer", o->file_answer,
                    "What the \"File Request\" service answers (default: every request is "
                    "cancelled)");
    run->add_option("--dir-answer", o->dir_answer,
                    "What the \"Directory Info\" service answers (default: the current "
                    "directory)");
    run->add_flag("--trace", o->trace, "Print every host call the module makes, one per line");
    run->add_flag("--json", o->json, "Print the summary as JSON");
    run->add_flag("--ply-binary", o->ply_binary,
                  "Write a .ply output as binary (little-endian) instead of ASCII");
    return {run, [o, mode] {
                o->mode = *mode == "points" ? SelectMode::Points : SelectMode::Polygons;
                o->progress_bar = ::isatty(STDERR_FILENO) == 1;
                return run_module(*o);
            }};
}

} // namespace modhost
