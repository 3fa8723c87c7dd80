// A module file as the modeler sees it: loaded with the platform loader, its
// `_mod_descrip` checked word by word, its server table read up to the zero
// words that end it. Activation is separate so that a caller can run a server
// against any host (the reference host, a validator's probing host, ...).
#pragma once

#include <halvane/halvane.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "module_file.h"

namespace modhost {

// A table that runs past this many entries without its zero words is taken as
// unterminated: no real module registers anywhere near this many servers.
inline constexpr std::size_t max_server_entries = 64;
// A class or server name longer than this (NUL included) is taken as
// unterminated, as the validator takes it.
inline constexpr std::size_t max_name_bytes = 256;

struct ServerInfo {
    std::size_t index = 0; // position in the server table
    std::string class_name;
    std::string name;
    ActivateFn activate = nullptr;
};

// The descriptor's three fixed words; false with a message naming the first bad
// word and its value.
bool check_descriptor_words(const ModDescriptor& descriptor, std::string* error);

// Walks the server table up to its zero words, reading every entry and name
// through the kernel (sandbox/safe_read.h). False when the table is missing,
// an entry or a name is unreadable, an entry is incomplete, or no end is found
// within max_server_entries; *servers is then empty.
bool read_server_table(const ModDescriptor& descriptor, std::vector<ServerInfo>* servers,
                       std::string* error);

class Module {
  public:
    // Loads `path` and checks its descriptor and server table. On failure
    // returns null and sets *error to a message that starts with the path.
    static std::unique_ptr<Module> open(const std::string& path, std::string* error);

    const std::string& path() const { return path_; }
    // A copy of the exported descriptor, taken when the module was opened.
    const ModDescriptor& descriptor() const { return descriptor_; }
    const std::vector<ServerInfo>& servers() const { return servers_; }

    // The server of class `class_name` called `name`; an empty name picks the
    // only server of the class. Null with *error listing the candidates when
    // there is no such server or the choice is ambiguous.
    const ServerInfo* find_server(std::string_view class_name, std::string_view name,
                                  std::string* error) const;

    // Calls the start-up hook; false when the hook is missing or returns null.
    bool startup(std::string* error);
    // Calls the shutdown hook once, if start-up succeeded; also run on destruction.
    void shutdown();

    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

  private:
    Module(std::string path, std::unique_ptr<testkit::ModuleFile> file);

    std::string path_;
    std::unique_ptr<testkit::ModuleFile> file_;
    ModDescriptor descriptor_{};
    std::vector<ServerInfo> servers_;
    bool started_ = false;
};

// One activation, as the modeler makes it each time the user runs the command.
int activate(const ServerInfo& server, HostLookupFn lookup, ModCommandIface* iface,
             int version = MOD_INTERFACE_VERSION);

// "ACTIVATE_OK", "ACTIVATE_BAD_VERSION", "ACTIVATE_NO_SERVICE" or "unknown N".
std::string activation_code_name(int code);

} // namespace modhost
