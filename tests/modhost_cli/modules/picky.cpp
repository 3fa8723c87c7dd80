// A module that cleans most meshes and fails on one kind, told by the mesh's
// point count, the way a real module trips over one file of a collection:
//   5 points: crashes (SIGSEGV)      6 points: spins forever
//   7 points: exits its process      8 points: leaves a process running
//   9 points: returns an error code
// Any other mesh gets UNIFYPOLS and the messages "activation N", N counting
// the activations since the module was loaded, so a test sees the library's
// state live from load to unload, and "writable files N", the regular files
// its process holds open for writing while its command runs (none is the
// host's to hand it then).
#include "test_module.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

int activations = 0;

[[noreturn]] void spin()
{
    volatile unsigned long n = 0;
    for (;;)
        n = n + 1;
}

long point_count(ModCommandIface* local)
{
    MeshEditIface* edit = local->begin_edit(0, 0, OPSEL_DIRECT);
    if (!edit)
        return -1;
    const long points = static_cast<long>(edit->point_count(edit->state, 0, 0));
    edit->done(edit->state, 0, 0);
    return points;
}

int writable_files()
{
    int found = 0;
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds)
        return -1;
    while (dirent* e = ::readdir(fds)) {
        const int fd = std::atoi(e->d_name);
        struct stat st {};
        if (e->d_name[0] == '.' || fd == ::dirfd(fds) || ::fstat(fd, &st) != 0)
            continue;
        const int mode = ::fcntl(fd, F_GETFL);
        if (S_ISREG(st.st_mode) && mode >= 0 && (mode & O_ACCMODE) != O_RDONLY)
            ++found;
    }
    ::closedir(fds);
    return found;
}

int picky(int, HostLookupFn global, ModCommandIface* local)
{
    ++activations;
    switch (point_count(local)) {
    case 5: ::raise(SIGSEGV); break;
    case 6: spin();
    case 7: std::exit(0);
    case 8:
        if (::fork() == 0)
            for (;;)
                ::pause();
        break;
    case 9: return 3;
    default: break;
    }
    char text[32];
    std::snprintf(text, sizeof text, "activation %d", activations);
    test_module::say(global, text);
    std::snprintf(text, sizeof text, "writable files %d", writable_files());
    test_module::say(global, text);
    DynValue result{};
    return local->run_command(local->data, local->find_command(local->data, "UNIFYPOLS"), 0,
                              nullptr, OPSEL_USER, &result) == 0
               ? ACTIVATE_OK
               : 7;
}

const ServerEntry servers[] = {
    {MOD_CLASS_COMMAND_SEQUENCE, "Picky", picky},
    {nullptr, nullptr, nullptr},
};

} // namespace

TEST_MODULE_EXPORT const ModDescriptor _mod_descrip = {MOD_MAGIC,
                                                       MOD_FORMAT_VERSION,
                                                       MOD_FORMAT_CODE,
                                                       test_module::startup_ok,
                                                       test_module::shutdown_quiet,
                                                       servers};
