#include "module.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "contract/contract_faults.h"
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

bool check_descriptor_words(const ModDescriptor& d, std::string* error)
{
    struct Word {
        Fault fault;
        std::uintptr_t value;
        std::uintptr_t expected;
    };
    const Word words[] = {
        {Fault::WrongMagic, d.magic, MOD_MAGIC},
        {Fault::WrongFormatVersion, d.format_version, MOD_FORMAT_VERSION},
        {Fault::WrongFormatCode, d.format_code, MOD_FORMAT_CODE},
    };
    for (const Word& w : words) {
        if (w.value == w.expected)
            continue;
        *error = describe(w.fault, {}, contract::word_detail(w.value, w.expected));
        return false;
    }
    return true;
}

bool read_server_table(const ModDescriptor& d, std::vector<ServerInfo>* servers, std::string* error)
{
    servers->clear();
    if (!d.servers) {
        *error = describe(Fault::NoServerTable);
        return false;
    }
    // Every word and text through the kernel: a wild address is a fault to
    // report, not a crash.
    auto name_at = [&](const char* text, const std::string& where, std::string* into) {
        std::string why;
        std::optional<std::string> value = sandbox::read_text(text, max_name_bytes, &why);
        if (value) {
            *into = std::move(*value);
            return true;
        }
        if (why.rfind("unreadable ", 0) == 0)
            *error = describe(Fault::UnreadableName, where, why.substr(11));
        else
            *error = describe(Fault::UnterminatedName, where,
                              "within " + std::to_string(max_name_bytes) + " bytes");
        return false;
    };
    for (std::size_t i = 0; i < max_server_entries; ++i) {
        std::string where = "server table entry " + std::to_string(i);
        ServerEntry e{};
        if (!sandbox::read_memory(d.servers + i, &e, sizeof e)) {
            *error = describe(Fault::UnreadableEntry, where);
            servers->clear();
            return false;
        }
        if (!e.class_name && !e.server_name && !e.activate)
            return true;
        if (!e.class_name || !e.server_name || !e.activate) {
            *error = describe(Fault::IncompleteEntry, where,
                              !e.class_name    ? "no class name"
                              : !e.server_name ? "no name"
                                               : "no activation function");
            servers->clear();
            return false;
        }
        ServerInfo info{i, {}, {}, e.activate};
        if (!name_at(e.class_name, where + " class name", &info.class_name) ||
            !name_at(e.server_name, where + " server name", &info.name)) {
            servers->clear();
            return false;
        }
        servers->push_back(std::move(info));
    }
    *error = describe(Fault::UnterminatedTable, {},
                      "none within the first " + std::to_string(max_server_entries) + " entries");
    servers->clear();
    return false;
}

Module::Module(std::string path, std::unique_ptr<testkit::ModuleFile> file)
    : path_(std::move(path)), file_(std::move(file))
{
}

Module::~Module() { shutdown(); }

std::unique_ptr<Module> Module::open(const std::string& path, std::string* error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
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
    std::unique_ptr<Module> module(new Module(path, std::move(file)));
    const ModDescriptor* exported = module->file_->descriptor();
    if (!exported) {
        *error = describe(Fault::NoDescriptor, path);
        return nullptr;
    }
    if (!sandbox::read_memory(exported, &module->descriptor_, sizeof module->descriptor_)) {
        *error = describe(Fault::UnreadableDescriptor, path);
        return nullptr;
    }
    std::string why;
    if (!check_descriptor_words(module->descriptor_, &why) ||
        !read_server_table(module->descriptor_, &module->servers_, &why)) {
        *error = path + ": " + why;
        return nullptr;
    }
    return module;
}

const ServerInfo* Module::find_server(std::string_view class_name, std::string_view name,
                                      std::string* error) const
{
    std::vector<const ServerInfo*> of_class;
    for (const ServerInfo& s : servers_)
        if (s.class_name == class_name)
            of_class.push_back(&s);
    if (of_class.empty()) {
        *error = path_ + ": no " + std::string(class_name) + " server in the module";
        return nullptr;
    }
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
    if (started_)
        return true;
    if (!descriptor_.startup) {
        *error = describe(Fault::NoStartupHook, path_);
        return false;
    }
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
    started_ = false;
    if (descriptor_.shutdown)
        descriptor_.shutdown();
}

int activate(const ServerInfo& server, HostLookupFn lookup, ModCommandIface* iface, int version)
{
    return server.activate(version, lookup, iface);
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
