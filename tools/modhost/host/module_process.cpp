#include "module_process.h"

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>
#include <thread>

#include "contract/contract_faults.h"
#include "exit_codes.h"
#include "host.h"
#include "io/mesh_io.h"
#include "module.h"
#include "replace_file.h"
#include "run_progress.h"
#include "sandbox/scratch_folder.h"
#include "sandbox/threads.h"

namespace modhost {

namespace fs = std::filesystem;

namespace {

// The module's own LOAD and SAVE go through the same files code as the run,
// in the run's scratch folder alone (relative names are taken there, whatever
// the module did to its working directory): the input, the output and the
// user's other files are out of their reach.
LoadHandler load_file_for(const RunPlan& p)
{
    return [&p](const std::string& path, Scene* into, std::string* why) {
        fs::path full;
        return sandbox::resolve_in(p.scratch_dir, path, &full, why) &&
               read_mesh(full.string(), into, why);
    };
}

// SAVE, too, never leaves a half-written file.
SaveHandler save_file_for(const RunPlan& p)
{
    return [&p](const std::string& path, const Scene& from, std::string* why) {
        MeshFormat format{};
        if (!format_from_path(path, &format)) {
            *why = "cannot tell the format from " + path + ": use a file name ending in " +
                   mesh_extensions_text();
            return false;
        }
        fs::path full;
        if (!sandbox::resolve_in(p.scratch_dir, path, &full, why))
            return false;
        auto write = [&](int fd, std::string* e) {
            return write_mesh_to_fd(fd, path, from, format, e);
        };
        return replace_file(full, write, why);
    };
}

} // namespace

RunSummary first_summary(const RunPlan& p)
{
    RunSummary summary;
    summary.module = p.module;
    summary.input = p.input;
    summary.output = p.output;
    summary.traced = p.trace;
    return summary;
}

bool read_input(const RunPlan& p, Scene* scene, RunSummary* summary, Progress* progress)
{
    std::string error;
    ReadOptions read_options;
    read_options.input_limit = p.input_limit;
    read_options.fd = p.input_fd;
    read_options.progress = progress;
    if (!read_mesh(p.input, scene, &error, read_options)) {
        summary->exit_code = EXIT_BAD_INPUT;
        summary->not_written_reason = "cannot read the input mesh: " + error;
        return false;
    }
    summary->before = count_scene(*scene);
    return true;
}

RunSummary activate_and_write(const RunPlan& p, Scene& scene, Module& module,
                              const ServerInfo& server, RunSummary summary,
                              const PageWriter& page_writer, const OutputTaker& take,
                              bool last_activation, Progress* told)
{
    ChangeLog change_log;
    bool activated = false;
    int output_fd = p.output_fd;
    int report_fd = p.report_fd;
    // The page's first part. Where the output is written it is written on a
    // thread of its own at the same time (both only read the scene), else, or
    // where no thread can start, when the run ends.
    const bool with_page = page_writer && (report_fd >= 0 || (take && !p.report.empty()));
    auto write_page = [&] {
        if (report_fd < 0)
            return;
        page_writer(report_fd, scene, change_log);
        start_writeback(report_fd);
    };
    std::jthread page;
    auto finish = [&](int code, const std::string& problem) {
        summary.exit_code = code;
        summary.not_written_reason = problem;
        if (page.joinable())
            page.join();
        else if (with_page && activated)
            write_page();
        return summary;
    };
    summary.command = server.name;

    Engine engine(scene, p.mode);
    if (with_page)
        engine.set_change_log(&change_log);
    engine.set_file_handlers(load_file_for(p), save_file_for(p));
    engine.set_threads(p.threads);
    engine.set_progress(told);
    Host host(engine, p.host);
    host.set_progress(told, server.name);
    if (p.trace)
        host.set_trace([&](const std::string& line) {
            if (summary.trace.size() < records_kept)
                summary.trace.push_back(line.substr(0, text_kept));
            else
                ++summary.not_logged.trace;
            if (!p.json)
                std::cout << line << std::endl; // live, so a crash still shows the last call
        });

    if (told)
        told->begin(server.name, 0, Progress::Unit::Elements);
    std::size_t threads = sandbox::running_threads();
    const ActivationCall call = activate(server, host.lookup(), host.iface());
    summary.activation_code = call.code;
    if (call.stack_bytes_taken != 0) {
        summary.activated = true;
        summary.fault = contract::info(contract::Fault::WrongCallingConvention).id;
        return finish(EXIT_RUN_FAILED,
                      "the module broke the host contract: " +
                          contract::describe(contract::Fault::WrongCallingConvention, {},
                                             "it took " + std::to_string(call.stack_bytes_taken) +
                                                 " bytes of its arguments off the stack itself"));
    }
    // Judged before anything reads the mesh: a thread left running may be
    // changing it, so the fault is the same whatever the thread does next.
    // Again after the shutdown hook, before the output is taken.
    auto threads_fault = [&](std::size_t left) {
        summary.activated = true;
        summary.fault = contract::info(contract::Fault::ThreadsLeftRunning).id;
        return finish(
            EXIT_RUN_FAILED,
            "the module broke the host contract: " +
                contract::describe(contract::Fault::ThreadsLeftRunning, {},
                                   std::to_string(left) + (left == 1 ? " thread" : " threads")));
    };
    if (std::size_t left = sandbox::threads_left(threads))
        return threads_fault(left);
    // The mesh is the activation's result: the shutdown hook may tidy up the
    // module's own state, not change it.
    host.close();
    if (last_activation) {
        module.shutdown();
        if (std::size_t left = sandbox::threads_left(threads))
            return threads_fault(left);
    }

    summary.activated = true;
    activated = true;
    // The points and polygons as the output file holds them: a seam merged and
    // split again on writing counts once per copy, a line OFF cannot hold not at all.
    summary.after = {written_point_count(engine.scene(), p.format),
                     written_polygon_count(engine.scene(), p.format)};
    summary.reports = engine.reports();
    summary.commands = host.outcomes();
    for (const Message& m : host.messages())
        summary.messages.push_back(m.text);
    summary.not_logged.reports = engine.report_count() - engine.reports().size();
    summary.not_logged.commands = host.outcomes_dropped();
    summary.not_logged.messages = host.messages_dropped();

    if (auto fault = host.verdict(summary.activation_code)) {
        summary.fault = fault->id();
        return finish(EXIT_RUN_FAILED, "the module broke the host contract: " + fault->text());
    }
    if (std::size_t refused = host.refused_after_close()) {
        summary.fault = contract::info(contract::Fault::WorkAfterReturn).id;
        return finish(EXIT_RUN_FAILED,
                      "the module broke the host contract: " +
                          contract::describe(contract::Fault::WorkAfterReturn, {},
                                             std::to_string(refused) + " refused"));
    }
    if (summary.activation_code != ACTIVATE_OK)
        return finish(EXIT_RUN_FAILED,
                      "the activation returned " + activation_code_name(summary.activation_code));

#ifdef SIGXFSZ
    // A write past a file size limit fails with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    std::string error;
    if (take && !take(&output_fd, &report_fd, &error))
        return finish(EXIT_RUN_FAILED, error);
    if (with_page) {
        try {
            page = std::jthread(write_page);
        } catch (const std::system_error&) {
        }
    }
    WriteOptions write_options;
    write_options.progress = told;
    if (!write_mesh_to_fd(output_fd, p.output, engine.scene(), p.format, &error, write_options))
        return finish(EXIT_WRITE_FAILED, error);
    start_writeback(output_fd);
    off_t end = ::lseek(output_fd, 0, SEEK_CUR);
    summary.output_bytes = end < 0 ? 0 : static_cast<std::uint64_t>(end);
    return finish(EXIT_DONE, {});
}

// The mesh is read here, not in the parent, so that no page of it is shared
// with the parent and copied on the first write (a tenth of the run's time at
// a million polygons).
std::string run_in_module_process(const RunPlan& p, const PageWriter& page_writer,
                                  const OutputTaker& take)
{
    RunSummary summary = first_summary(p);
    std::optional<BoardProgress> progress;
    if (p.progress_board)
        progress.emplace(*p.progress_board, STDERR_FILENO);
    Progress* told = progress ? &*progress : nullptr;
    Scene scene;
    if (!read_input(p, &scene, &summary, told))
        return encode_summary(summary);
    auto refuse = [&](const std::string& error) {
        summary.exit_code = EXIT_BAD_MODULE;
        summary.not_written_reason = error;
        return encode_summary(summary);
    };
    std::string error;
    // Never unloaded: the process ends soon, unloading would run more of the
    // module's code for nothing, and it would take that code from under a
    // thread the module left running, which then crashes.
    Module* module = Module::open(p.module, &error).release();
    if (!module)
        return refuse(error);
    const ServerInfo* server = module->find_server(MOD_CLASS_COMMAND_SEQUENCE, p.command, &error);
    if (!server)
        return refuse(error);
    if (!module->startup(&error))
        return refuse(error);
    return encode_summary(activate_and_write(p, scene, *module, *server, std::move(summary),
                                             page_writer, take, true, told));
}

} // namespace modhost
