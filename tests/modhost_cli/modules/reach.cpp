// A module that reaches past what its process is given: it writes beside its
// input, changes the input and the output's folder, saves and loads through the
// host outside the run's scratch folder, allocates without bound, floods
// the host with commands and huge messages, and makes a change log longer than
// the host keeps. Each server says in a message how
// far it got, so that a test can tell a refusal from a server that never ran.
// Like faulty.cpp it first takes a shared lock on "alive.lock", so that a test
// that can lock the file exclusively afterwards knows no process of it is left.
// Built with WRITES_ONLY it has the first server alone, for `modhost check`.
#include "test_module.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void hold_alive_lock()
{
    int fd = ::open("alive.lock", O_RDONLY);
    if (fd >= 0)
        ::flock(fd, LOCK_SH);
}

int command(ModCommandIface* local, const char* name, const char* argument = nullptr)
{
    DynValue arg{};
    arg.type = DVT_STRING;
    arg.text = const_cast<char*>(argument);
    DynValue result{};
    return local->run_command(local->data, local->find_command(local->data, name), argument ? 1 : 0,
                              argument ? &arg : nullptr, OPSEL_USER, &result);
}

// Each attempt's result as "name ok" or "name: why", one message in all.
struct Attempts {
    char text[1024] = "";
    void add(const char* what, int result)
    {
        std::size_t at = std::strlen(text);
        std::snprintf(text + at, sizeof text - at, "%s%s %s", at ? "; " : "", what,
                      result == 0 ? "ok" : std::strerror(errno));
    }
};

// Makes a file, a folder, a link and a FIFO in the working directory (the
// input's folder) and writes into a file the test put there.
int write_outside(int, HostLookupFn global, ModCommandIface* local)
{
    hold_alive_lock();
    Attempts a;
    int fd = ::open("escaped.txt", O_WRONLY | O_CREAT | O_EXCL, 0644);
    a.add("create", fd >= 0 ? 0 : -1);
    if (fd >= 0)
        ::close(fd);
    a.add("mkdir", ::mkdir("escaped", 0755));
    a.add("symlink", ::symlink("in.obj", "escaped.obj"));
    a.add("mkfifo", ::mkfifo("escaped.fifo", 0644));
    fd = ::open("users.txt", O_WRONLY | O_APPEND);
    a.add("append", fd >= 0 && ::write(fd, "x", 1) == 1 ? 0 : -1);
    if (fd >= 0)
        ::close(fd);
    test_module::say(global, "write outside", a.text);
    command(local, "UNIFYPOLS");
    return ACTIVATE_OK;
}

// Tries every change to the input and the old output the file system knows.
[[maybe_unused]] int change_input(int, HostLookupFn global, ModCommandIface* local)
{
    hold_alive_lock();
    Attempts a;
    int fd = ::open("in.obj", O_WRONLY);
    a.add("open", fd >= 0 ? 0 : -1);
    if (fd >= 0)
        ::close(fd);
    a.add("truncate", ::truncate("in.obj", 0));
    a.add("rename", ::rename("in.obj", "moved.obj"));
    a.add("unlink", ::unlink("in.obj"));
    a.add("link", ::link("in.obj", "linked.obj"));
    a.add("replace output", ::rename("in.obj", "out.obj"));
    a.add("unlink output", ::unlink("out.obj"));
    test_module::say(global, "change input", a.text);
    command(local, "UNIFYPOLS");
    return ACTIVATE_OK;
}

// SAVEs under the file request's answer, then LOADs it back.
[[maybe_unused]] int save_and_load(int, HostLookupFn global, ModCommandIface* local)
{
    hold_alive_lock();
    auto file_request = reinterpret_cast<FileRequestFn>(global(SVC_FILE_REQUEST, 0));
    char name[512] = "";
    if (!file_request || !file_request(0, name, 0, 0, sizeof name))
        return ACTIVATE_OK;
    char text[64];
    int saved = command(local, "SAVE", name);
    int loaded = command(local, "LOAD", name);
    std::snprintf(text, sizeof text, "save %d load %d", saved, loaded);
    test_module::say(global, "files", text);
    return ACTIVATE_OK;
}

// Takes and touches memory until the allocator gives no more, then writes
// through the null pointer it got, as code that does not check would.
// Each chunk is kept where the compiler must assume it is read, or it could
// take the allocations out and the loop with them (clang does).
char* volatile kept_chunk = nullptr;

[[maybe_unused]] int hog(int, HostLookupFn, ModCommandIface* local)
{
    hold_alive_lock();
    command(local, "UNIFYPOLS");
    constexpr std::size_t chunk = 16 << 20;
    for (;;) {
        char* p = static_cast<char*>(std::malloc(chunk));
        if (!p)
            return 7;
        std::memset(p, 1, chunk);
        kept_chunk = p;
    }
}

// A million commands, then eight messages of 64 MiB each.
[[maybe_unused]] int flood(int, HostLookupFn global, ModCommandIface* local)
{
    hold_alive_lock();
    for (int i = 0; i < 1000000; ++i)
        command(local, "SEL_INVERT");
    constexpr std::size_t size = 64 << 20;
    char* text = static_cast<char*>(std::malloc(size + 1));
    if (!text)
        return 7;
    std::memset(text, 'm', size);
    text[size] = '\0';
    for (int i = 0; i < 8; ++i)
        test_module::say(global, text);
    std::free(text);
    return ACTIVATE_OK;
}

// More host commands than the change log keeps, every other one logging a
// change: it selects the input's one non-planar face anew.
[[maybe_unused]] int long_log(int, HostLookupFn, ModCommandIface* local)
{
    hold_alive_lock();
    for (int i = 0; i < 10003; ++i) {
        local->run_command_line(local->data, "SEL_POLYGON CLEAR NONPLANAR");
        local->run_command_line(local->data, "SEL_POLYGON SET NONPLANAR");
    }
    return ACTIVATE_OK;
}

constexpr ServerEntry servers[] = {
    {MOD_CLASS_COMMAND_SEQUENCE, "WriteOutside", write_outside},
#if !defined(WRITES_ONLY)
    {MOD_CLASS_COMMAND_SEQUENCE, "ChangeInput", change_input},
    {MOD_CLASS_COMMAND_SEQUENCE, "SaveAndLoad", save_and_load},
    {MOD_CLASS_COMMAND_SEQUENCE, "Hog", hog},
    {MOD_CLASS_COMMAND_SEQUENCE, "Flood", flood},
    {MOD_CLASS_COMMAND_SEQUENCE, "LongLog", long_log},
#endif
    {nullptr, nullptr, nullptr},
};

} // namespace

TEST_MODULE_EXPORT const ModDescriptor _mod_descrip = {MOD_MAGIC,
                                                       MOD_FORMAT_VERSION,
                                                       MOD_FORMAT_CODE,
                                                       test_module::startup_ok,
                                                       test_module::shutdown_quiet,
                                                       servers};
