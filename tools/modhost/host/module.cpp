/*
 * Loads a module file, copies its descriptor and server table out through checked reads, and runs
 * its start-up, activation and shutdown hooks. A Module exists for callers only after open() has
 * found no fault, so the other methods work on the checked copies. The usual order is open,
 * find_server, startup, any number of activations, then shutdown. startup and shutdown share
 * started_, which pairs each shutdown hook call with a start-up that succeeded.
 */
#include "module.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "contract/module_rules.h"
#include "sandbox/safe_read.h"

namespace modhost {

using contract::describe;
using contract::Fault;

namespace {

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string joined_names(const std::vector<const ServerInfo*>& servers)
{
    std::string out;
    for (const ServerInfo* s : servers)
        out += (out.empty() ? "" : ", ") + in_quotes(s->name);
    return out;
}

} // namespace

Module::Module(std::string path, std::unique_ptr<testkit::ModuleFile> file)
    : path_(std::move(path)), file_(std::move(file))
{
}

// The body runs before the members are destroyed, so the hook is called while file_ still exists.
Module::~Module() { shutdown(); }

std::unique_ptr<Module> Module::open(const std::string& path, std::string* error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // With an error_code these calls return false instead of throwing, so a path that cannot be
    // examined is also reported as not found.
    if (!fs::exists(path, ec)) {
        *error = path + ": module file not found";
        return nullptr;
    }
    if (!fs::is_regular_file(path, ec)) {
        *error = path + ": not a module file (not a regular file)";
        return nullptr;
    }
    // An absolute path keeps the loader from searching its library path for a
    // bare file name such as "ferrow.p".
    fs::path absolute = fs::absolute(path, ec);
    auto file = std::make_unique<testkit::ModuleFile>(ec ? path : absolute.string());
    if (!file->ok()) {
        *error = path + ": cannot load module: " + file->error();
        return nullptr;
    }
    // The constructor is private, which rules out std::make_unique here.
    std::unique_ptr<Module> module(new Module(path, std::move(file)));
    // Every word and text through the kernel: a wild address is a fault to
    // report, not a crash.
    const contract::MemoryReader memory(sandbox::read_memory);
    ModDescriptor& d = module->descriptor_;
    // The first fault wins: each later check runs only when the earlier ones passed, because it
    // relies on what they read into d.
    std::optional<contract::Finding> fault =
        contract::read_descriptor(module->file_->descriptor(), memory, &d);
    if (!fault)
        fault = contract::check_descriptor_words(d);
    if (!fault)
        fault = contract::check_descriptor_pointers(d);
    contract::ServerTable table;
    if (!fault) {
        table = contract::read_server_table(d.servers, memory);
        fault = table.problem ? table.problem : table.name_problem;
    }
    if (fault) {
        *error = path + ": " + fault->text();
        return nullptr;
    }
    // Both names are dereferenced without a test, so this loop has to stay behind the fault return
    // above.
    for (const contract::TableEntry& e : table.entries)
        module->servers_.push_back({e.index, *e.class_name, *e.name, e.entry.activate});
    return module;
}

const ServerInfo* Module::find_server(std::string_view class_name, std::string_view name,
                                      std::string* error) const
{
    // These point into servers_, which is filled only in open(), so the result stays valid as long
    // as the Module does.
    std::vector<const ServerInfo*> of_class;
    for (const ServerInfo& s : servers_)
        if (s.class_name == class_name)
            of_class.push_back(&s);
    if (of_class.empty()) {
        *error = path_ + ": no " + std::string(class_name) + " server in the module";
        return nullptr;
    }
    // With two servers "a" and "b", an empty name fails with the list "a", "b"; with one server it
    // is returned.
    if (name.empty()) {
        if (of_class.size() == 1)
            return of_class.front();
        *error = path_ + ": the module has " + std::to_string(of_class.size()) + " " +
                 std::string(class_name) + " servers (" + joined_names(of_class) +
                 "); choose one with --command";
        return nullptr;
    }
    for (const ServerInfo* s : of_class)
        if (s->name == name)
            return s;
    *error = path_ + ": no " + std::string(class_name) + " server named " + in_quotes(name) +
             "; the module has " + joined_names(of_class);
    return nullptr;
}

bool Module::startup(std::string* error)
{
    // A repeated call succeeds without running the hook again.
    if (started_)
        return true;
    if (!descriptor_.startup()) {
        *error = describe(Fault::StartupRefused, path_);
        return false;
    }
    started_ = true;
    return true;
}

void Module::shutdown()
{
    if (!started_)
        return;
    // Cleared before the hook runs, so a later call, such as the destructor's after an explicit
    // shutdown, returns early.
    started_ = false;
    if (descriptor_.shutdown)
        descriptor_.shutdown();
}

ActivationCall activate(const ServerInfo& server, HostLookupFn lookup, ModCommandIface* iface,
                        int version)
{
    return call_activation(server.activate, version, lookup, iface);
}

std::string activation_code_name(int code)
{
    switch (code) {
    case ACTIVATE_OK: return "ACTIVATE_OK";
    case ACTIVATE_BAD_VERSION: return "ACTIVATE_BAD_VERSION";
    case ACTIVATE_NO_SERVICE: return "ACTIVATE_NO_SERVICE";
    default: return "unknown " + std::to_string(code);
    }
}

} // namespace modhost
