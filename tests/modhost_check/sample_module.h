// A small command module written straight against the host contract, without
// the modeler library: each module file of this directory is this sample with
// one deliberate fault (or none), so the validator's tests see it catch
// exactly that one.
#pragma once

#include <halvane/halvane.h>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfenv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace sample {

struct Faults {
    // Not faults: the other answer the contract allows.
    bool no_service_answer = false; // returns 2 (not 0) without the two services it needs
    bool save_and_load = false;     // SAVEs a mesh in the host's folder and LOADs it back

    bool ignore_version = false;         // runs whatever the interface version
    bool ask_before_version = false;     // asks the host for "Product Info", then tests the version
    bool use_unopened_session = false;   // writes into the session begin_edit refused
    bool retry_failed_commands = false;  // waits for a failed command to succeed
    bool wait_for_known_command = false; // looks a command up until the host knows it
    bool crash_in_scan = false;          // its scan callback crashes on the second element
    bool spin_on_merge = false;          // waits for MERGEPOINTS' result to come back 0
    bool trust_counts = false;           // crashes when a session counts over 16 polygons
    bool crash_on_odd_mode = false;      // indexes a table by the mode answer
    bool wear_out = false;               // crashes at its 500th activation
    bool claim_missing_service = false;  // returns 2 with every service offered
    bool ignore_missing_service = false; // sends its command anyway, then returns 2
    bool scribble_on_interface = false;  // writes into the command interface record
    bool null_text = false;              // sends a string argument with a null text
    bool unknown_type = false;           // sends an argument of type code 4
    bool change_cwd = false;             // changes the working directory
    bool change_umask = false;           // changes the umask
    bool change_signals = false;         // ignores SIGPIPE from then on
    bool leak_descriptor = false;        // opens a descriptor and keeps it
    bool change_environment = false;     // sets an environment variable
    bool change_limit = false;           // lowers its soft limit of open files by one
    bool change_nice = false;            // raises its nice value by one
    bool change_affinity = false;        // keeps to the first CPU it may run on
    bool change_rounding = false;        // rounds floating-point results upward
    bool arm_timer = false;              // arms an interval timer of virtual time
    bool block_signal = false;           // blocks SIGUSR1
    bool leave_thread = false;           // starts a thread and leaves it running
    bool unterminated_message = false;   // a message text that runs into unmapped memory
    bool unterminated_file_name = false; // a file request name that runs into unmapped memory
    bool load_device = false;            // LOADs /dev/zero
    bool save_outside = false;           // SAVEs beside the host's folder ("SAVE ../saved.obj")
    bool leave_child = false;            // starts a process and leaves it running
    bool fork_every_time = false;        // starts a process in every activation
    bool fork_and_reap = false;          // starts a process that ends at once
    bool kill_group = false;             // kill(0, SIGTERM)
    bool hang_always = false;            // never returns from any activation
    bool unknown_result = false;         // returns 7 from its second load on (with reload_count)
};

inline int startups = 0; // survives an unload only in a module that cannot be unloaded

inline void* startup()
{
    ++startups;
    return reinterpret_cast<void*>(std::uintptr_t{1});
}
inline void shutdown() {}

// What the scan callback of a module with crash_in_scan does with an element.
inline ModValue scan_element(ModValue user, ModValue index, ModValue flags)
{
    if (user != 0 && index >= 1)
        *static_cast<volatile int*>(nullptr) = static_cast<int>(flags);
    return 0;
}

// Three bytes with no NUL after them: the last of a page whose next page is
// unmapped.
inline const char* unterminated_text()
{
    const long page = sysconf(_SC_PAGESIZE);
    void* two = mmap(nullptr, 2 * static_cast<std::size_t>(page), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (two == MAP_FAILED)
        return nullptr;
    char* end = static_cast<char*>(two) + page;
    munmap(end, static_cast<std::size_t>(page));
    std::memcpy(end - 3, "abc", 3);
    return end - 3;
}

inline void* sleep_forever(void*)
{
    for (;;)
        pause();
}

// What the faults that change the process do, each by one step.
inline void change_process(const Faults& f)
{
    if (f.change_limit) {
        struct rlimit files {};
        getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur -= files.rlim_cur > 64 ? 1 : 0;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    if (f.change_nice)
        setpriority(PRIO_PROCESS, 0, getpriority(PRIO_PROCESS, 0) + 1);
    if (f.change_affinity) {
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        sched_getaffinity(0, sizeof cpus, &cpus);
        int cpu = 0;
        while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &cpus))
            ++cpu;
        CPU_ZERO(&cpus);
        CPU_SET(cpu, &cpus);
        sched_setaffinity(0, sizeof cpus, &cpus);
    }
    if (f.change_rounding)
        std::fesetround(FE_UPWARD);
    if (f.arm_timer) {
        struct itimerval hour {};
        hour.it_value.tv_sec = 3600;
        hour.it_interval.tv_sec = 3600;
        setitimer(ITIMER_VIRTUAL, &hour, nullptr);
    }
    if (f.block_signal) {
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        sigprocmask(SIG_BLOCK, &usr1, nullptr);
    }
    static bool left_thread = false;
    if (f.leave_thread && !left_thread) {
        pthread_t thread;
        left_thread = pthread_create(&thread, nullptr, sleep_forever, nullptr) == 0;
        if (left_thread)
            pthread_detach(thread);
    }
}

// The version test, the two services the command needs, the mode question, the
// rest of the services, then a selection command, a merge, and a session that
// counts the polygons and scans them.
inline int activate(int version, HostLookupFn global, ModCommandIface* local, Faults f = {})
{
    if (f.hang_always)
        for (;;)
            pause();
    if (f.ask_before_version)
        global(SVC_PRODUCT_INFO, 0);
    if (version != MOD_INTERFACE_VERSION && !f.ignore_version)
        return ACTIVATE_BAD_VERSION;
    if (f.change_cwd)
        chdir("/");
    if (f.change_umask)
        umask(077);
    if (f.change_signals)
        signal(SIGPIPE, SIG_IGN);
    if (f.leak_descriptor)
        open("/dev/null", O_RDONLY);
    if (f.change_environment)
        setenv("SAMPLE_MODULE_RAN", "1", 1);
    change_process(f);
    static bool left_one = false;
    if ((f.leave_child && !left_one) || f.fork_every_time) {
        left_one = true;
        if (fork() == 0) {
            sleep(60);
            _exit(0);
        }
    }
    if (f.fork_and_reap) {
        pid_t child = fork();
        if (child == 0)
            _exit(0);
        waitpid(child, nullptr, 0);
    }
    if (f.kill_group)
        kill(0, SIGTERM);
    static int activations = 0;
    if (f.wear_out && ++activations == 500)
        *static_cast<volatile int*>(nullptr) = activations;
    if (f.unknown_result && startups > 1)
        return 7;
    if (f.scribble_on_interface)
        local->reserved_4 = local;

    auto* query = static_cast<const StateQueryIface*>(global(SVC_STATE_QUERY, 0));
    bool missing = query == nullptr || global(SVC_INFO_MESSAGES, 0) == nullptr;
    if (missing && !f.ignore_missing_service)
        return f.no_service_answer ? ACTIVATE_NO_SERVICE : ACTIVATE_OK;
    int mode = query ? query->mode(0) : 1;
    if (f.crash_on_odd_mode) {
        static const char* const lines[] = {"SEL_POINT SET", "SEL_POLYGON SET"};
        const char* const* line = mode == 0 || mode == 1 ? &lines[mode] : nullptr;
        local->run_command_line(local->data, *line);
    }
    missing = missing || global(SVC_PRODUCT_INFO, 0) == nullptr;
    for (const char* name : {SVC_DYNAMIC_MONITOR, SVC_SURFACE_FUNCS, SVC_FONT_LIST,
                             SVC_DISPLAY_INFO, SVC_FILE_REQUEST, SVC_DIRECTORY_INFO})
        missing = missing || global(name, 0) == nullptr;
    // "System ID" and "Locale Info" may be 0; the command does not use them,
    // but a module that wants every service may look for them too.
    if (f.ignore_missing_service)
        for (const char* name : {SVC_SYSTEM_ID, SVC_LOCALE_INFO})
            missing = missing || global(name, 0) == nullptr;
    if (missing && !f.ignore_missing_service)
        return ACTIVATE_OK;
    if (f.unterminated_message) {
        auto* messages = static_cast<const MessageFuncs*>(global(SVC_INFO_MESSAGES, 0));
        messages->message_2(reinterpret_cast<ModValue>(unterminated_text()), 0);
    }
    if (f.unterminated_file_name) {
        auto request = reinterpret_cast<FileRequestFn>(global(SVC_FILE_REQUEST, 0));
        request(0, const_cast<char*>(unterminated_text()), 0, 0, 16);
    }
    if (f.load_device || f.save_and_load) {
        DynValue name{};
        name.type = DVT_STRING;
        name.text = f.load_device ? "/dev/zero" : "kept.obj";
        DynValue got{};
        if (f.save_and_load)
            local->run_command(local->data, local->find_command(local->data, "SAVE"), 1, &name,
                               OPSEL_USER, &got);
        local->run_command(local->data, local->find_command(local->data, "LOAD"), 1, &name,
                           OPSEL_USER, &got);
    }
    if (f.save_outside)
        local->run_command_line(local->data, "SAVE ../saved.obj");
    if (f.claim_missing_service)
        return ACTIVATE_NO_SERVICE;

    DynValue argv[2] = {};
    argv[0].type = DVT_STRING;
    argv[0].text = mode == 0 ? "SET" : "CLEAR";
    argv[1].type = f.unknown_type ? 4 : DVT_STRING;
    argv[1].text = f.null_text ? nullptr : "NONPLANAR";
    DynValue result{};
    int code = local->find_command(local->data, "SEL_POLYGON");
    while (code == 0 && f.wait_for_known_command) {
        usleep(1000);
        code = local->find_command(local->data, "SEL_POLYGON");
    }
    while (local->run_command(local->data, code, 2, argv, OPSEL_USER, &result) != 0 &&
           f.retry_failed_commands)
        usleep(1000);
    if (missing)
        return ACTIVATE_NO_SERVICE; // (ignore_missing_service) after sending work

    DynValue distance{};
    distance.type = DVT_FLOAT;
    distance.float_value = 0.0;
    int merge = local->find_command(local->data, "MERGEPOINTS");
    local->run_command(local->data, merge, 1, &distance, OPSEL_USER, &result);
    while (f.spin_on_merge && result.type == DVT_INTEGER && result.int_value > 0)
        usleep(1000);

    MeshEditIface* session = local->begin_edit(0, 0, OPSEL_DIRECT | OPSEL_MODIFY);
    if (session == nullptr && f.use_unopened_session)
        session->reserved_4 = nullptr;
    if (session != nullptr) {
        ModValue polygons = session->polygon_count(session->state, 0, 0);
        if (f.trust_counts && polygons > 16)
            *static_cast<volatile int*>(nullptr) = static_cast<int>(polygons);
        session->polygon_scan(session->state, reinterpret_cast<ModValue>(&scan_element),
                              f.crash_in_scan ? 1 : 0, 0);
        session->done(session->state, 0, 0);
    }
    return ACTIVATE_OK;
}

// A server table: its entries, then the zero words that end it.
template <std::size_t N> struct Table {
    ServerEntry entries[N];
    ServerEntry end;
};

} // namespace sample

#define SAMPLE_EXPORT extern "C" __attribute__((visibility("default")))

// Exports `_mod_descrip` with the given fixed first word over `table`.
#define SAMPLE_DESCRIPTOR(magic_word, table)                                                       \
    SAMPLE_EXPORT constinit const ModDescriptor _mod_descrip = {                                   \
        magic_word, MOD_FORMAT_VERSION, MOD_FORMAT_CODE, sample::startup, sample::shutdown, table}
