// Runs one built plug-in DLL the way the host does, on the host kit: loads it
// with LoadLibrary, reads its descriptor, calls its start-up hook, activates
// the server named on the command line against the recording host double,
// and calls its shutdown hook. Prints the host calls it made. Exits 0 when the
// activation returned ACTIVATE_OK, did some work past its service lookups (a
// command, a session, a message, ...) and broke no slot's contract; 1
// otherwise, saying why.
//   run_module MODULE.p SERVER
#include <halvane/halvane.h>
#include <host_double.h>
#include <module_file.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: run_module MODULE.p SERVER\n");
        return 2;
    }
    testkit::ModuleFile file(argv[1]);
    if (!file.ok()) {
        std::fprintf(stderr, "run_module: %s\n", file.error().c_str());
        return 1;
    }
    const ModDescriptor* d = file.descriptor();
    if (d == nullptr || d->magic != MOD_MAGIC || d->servers == nullptr) {
        std::fprintf(stderr, "run_module: %s has no valid descriptor\n", argv[1]);
        return 1;
    }
    const ServerEntry* server = d->servers;
    while (server->class_name != nullptr && std::strcmp(server->server_name, argv[2]) != 0)
        ++server;
    if (server->class_name == nullptr) {
        std::fprintf(stderr, "run_module: %s has no server %s\n", argv[1], argv[2]);
        return 1;
    }
    if (d->startup() == nullptr) {
        std::fprintf(stderr, "run_module: the start-up hook returned null\n");
        return 1;
    }

    int result = 0;
    std::size_t work = 0;
    std::string fault;
    {
        testkit::HostDouble host;
        host.polygon_counts({2, 2});
        result = server->activate(MOD_INTERFACE_VERSION, host.lookup(), host.iface());
        for (const std::string& call : host.calls()) {
            std::printf("%s\n", call.c_str());
            if (call.rfind("lookup(", 0) != 0)
                ++work;
        }
        fault = host.fault();
    }
    d->shutdown();

    if (result != ACTIVATE_OK || work == 0 || !fault.empty()) {
        std::fprintf(stderr, "run_module: %s returned %d after %zu calls past its lookups%s%s\n",
                     argv[2], result, work, fault.empty() ? "" : "; fault: ", fault.c_str());
        return 1;
    }
    std::printf("%s: ACTIVATE_OK after %zu calls past its lookups\n", argv[2], work);
    return 0;
}
