// A module file as the modeler sees it: loaded with the platform loader, its
// `_mod_descrip` and server table held to the module-file rules of the host
// contract (contract/module_rules.h), read through the kernel. Activation is
// separate so that a caller can run a server against any host (the reference
// host, a validator's probing host, ...).
#pragma once

#include <halvane/halvane.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "activation_call.h"
#include "module_file.h"

namespace modhost {

struct ServerInfo {
    std::size_t index = 0; // position in the server table
    std::string class_name;
    std::string name;
    ActivateFn activate = nullptr;
};

class Module {
  public:
    // Loads `path` and checks its descriptor, server table and names. On
    // failure returns null and sets *error to a message that starts with the
    // path.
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
ActivationCall activate(const ServerInfo& server, HostLookupFn lookup, ModCommandIface* iface,
                        int version = MOD_INTERFACE_VERSION);

// "ACTIVATE_OK", "ACTIVATE_BAD_VERSION", "ACTIVATE_NO_SERVICE" or "unknown N".
std::string activation_code_name(int code);

} // namespace modhost
