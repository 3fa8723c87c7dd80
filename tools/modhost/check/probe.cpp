/*
 * Loads a module, runs one of its server activations against a fresh host double and turns what
 * happened into a verdict. with_server brackets the work: load, copy the descriptor, find the
 * server, start up, run the body, shut down. Inside it, activate_on holds the activation to every
 * rule through judge, while activate_judged records an Aftermath and leaves the decision to its
 * caller. Both paths take the thread count and the process picture just before the call and
 * compare them just after it.
 */
#include "probe.h"

#include "sandbox/safe_read.h"
#include "sandbox/threads.h"

#include <cstdio>

#include "process_state.h"

namespace modhost::check {

namespace {

// Every word and text of the module through the kernel.
const contract::MemoryReader kernel(sandbox::read_memory);

// The elements of the probing host's mesh-edit sessions.
constexpr int session_points = 6;
constexpr int session_polygons = 4;

// The probing host as a modeler: sessions over a few elements with scan
// callbacks called, a result for every command, the messages' values taken as
// texts, the module's memory read through the kernel.
void play_a_modeler(testkit::HostDouble& host)
{
    host.scan_elements(session_points, session_polygons)
        .real_results()
        .value_texts()
        .memory_reader([](const void* address, void* out, std::size_t size) {
            return sandbox::read_memory(address, out, size);
        });
}

// The first broken rule is the one reported, so the order matters: an activation that breaks the
// host contract and also returns an unexpected number is reported for the contract, with that
// fault's id. The case's own answers come last and carry an empty id.
std::optional<Problem> judge(const Activation& a, int result, const testkit::HostDouble& host,
                             const ProcessState& before, std::size_t threads_before)
{
    if (testkit::ContractFault f = host.activation_fault(result))
        return Problem{f.text, f.id};
    if (std::size_t left = sandbox::threads_left(threads_before)) {
        contract::Finding f = threads_fault(left);
        return Problem{f.text(), f.id()};
    }
    // The second picture is taken here, after the thread check and before the host double is
    // destroyed, so the host's own clean-up is not charged to the module.
    if (auto change = process_state_change(before, capture_process_state()))
        return Problem{change->text(), change->id()};
    switch (a.answer) {
    case Answer::BadVersion:
        if (result != ACTIVATE_BAD_VERSION)
            return Problem{"returned " + std::to_string(result) + ", expected 1", {}};
        // The right return value is not enough in this case: one call to the host already breaks
        // it, and the first call is named in the reason.
        if (!host.calls().empty())
            return Problem{"called the host " + plural(host.calls().size(), "time", "times") +
                               " (first " + host.calls().front() + "), expected no call",
                           {}};
        break;
    case Answer::OkOrMissing:
        if (result != ACTIVATE_OK && result != ACTIVATE_NO_SERVICE)
            return Problem{"returned " + std::to_string(result) + ", expected 0 or 2", {}};
        break;
    case Answer::Ok:
        if (result != ACTIVATE_OK)
            return Problem{"returned " + std::to_string(result) + ", expected 0", {}};
        break;
    }
    return std::nullopt;
}

std::string summary(int result, const testkit::HostDouble& host)
{
    return "returned " + std::to_string(result) + " after " +
           plural(host.calls().size(), "host call", "host calls") + ", " +
           plural(static_cast<std::size_t>(host.work_sent()), "command or session",
                  "commands and sessions");
}

} // namespace

Verdict pass(std::string reason) { return {true, std::move(reason), {}, {}}; }

Verdict fail(std::string reason, std::string fault)
{
    return {false, std::move(reason), {}, std::move(fault)};
}

Verdict found(const contract::Finding& f) { return fail(f.text(), f.id()); }

std::string plural(std::size_t n, const char* one, const char* many)
{
    // Zero takes the plural form: "0 times".
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string hex(std::uintptr_t word)
{
    char buffer[32];
    // Pads to eight digits, so 0x1f becomes "0x0000001f"; a wider word prints in full. The cast to
    // uintmax_t is what the j length modifier requires.
    std::snprintf(buffer, sizeof buffer, "0x%08jx", static_cast<std::uintmax_t>(word));
    return buffer;
}

contract::ServerTable Module::table() const
{
    // Works from the copied descriptor, so open_module must have succeeded first.
    return contract::read_server_table(descriptor.servers, kernel);
}

std::optional<Verdict> open_module(Module& module)
{
    if (!module.file.ok())
        return fail("cannot load the module: " + module.file.error());
    // The symbol may be asked for only once the file has loaded, hence the check above. On success
    // module.descriptor is filled, which table() and the hooks in with_server depend on.
    if (auto f = contract::read_descriptor(module.file.symbol(MOD_DESCRIPTOR_SYMBOL), kernel,
                                           &module.descriptor))
        return found(*f);
    return std::nullopt;
}

std::optional<Problem> activate_on(ActivateFn activate, const Activation& a, const Setup& extra,
                                   std::string* said)
{
    testkit::HostDouble host;
    play_a_modeler(host);
    if (a.setup)
        a.setup(host);
    // Runs after the case's setup, so it meets the host as that setup left it.
    if (extra)
        extra(host);
    // Both baselines are taken once the host is prepared; taken earlier, whatever the setups
    // change in the process would count against the activation.
    std::size_t threads = sandbox::running_threads();
    ProcessState before = capture_process_state();
    int result = activate(a.version, host.lookup(), host.iface());
    if (auto problem = judge(a, result, host, before, threads))
        return problem;
    if (said)
        *said = summary(result, host);
    return std::nullopt;
}

// The module lives in this frame, so it outlasts the body and the shutdown hook, and the function
// pointer passed to the body must not be kept after the return. Each failure before the body ends
// the call early with its own verdict.
Verdict with_server(const std::string& path, std::size_t index,
                    const std::function<Verdict(ActivateFn)>& body)
{
    Module module(path);
    if (auto problem = open_module(module))
        return *problem;
    contract::ServerTable table = module.table();
    if (index >= table.entries.size())
        return fail("server " + std::to_string(index) + " is not in the table");
    // The start-up hook is optional. When it exists and returns null the module has refused to
    // start, so neither the body nor the shutdown hook runs.
    if (module.descriptor.startup && module.descriptor.startup() == nullptr)
        return found({contract::Fault::StartupRefused, {}, {}});
    Verdict verdict = body(table.entries[index].entry.activate);
    // Runs whether the body passed or failed, since the verdict is held until the hook has
    // returned.
    if (module.descriptor.shutdown)
        module.descriptor.shutdown();
    return verdict;
}

Verdict activate_once(const std::string& path, std::size_t index, const Activation& a)
{
    return with_server(path, index, [&](ActivateFn activate) {
        std::string said;
        if (auto problem = activate_on(activate, a, {}, &said))
            return fail(problem->reason, problem->fault);
        return pass(said);
    });
}

Verdict activate_judged(const std::string& path, std::size_t index,
                        const std::function<std::optional<Problem>(const Aftermath&)>& judge)
{
    return with_server(path, index, [&](ActivateFn activate) {
        testkit::HostDouble host;
        play_a_modeler(host);
        Aftermath after;
        std::size_t threads = sandbox::running_threads();
        after.before = capture_process_state();
        after.result = activate(MOD_INTERFACE_VERSION, host.lookup(), host.iface());
        // Counted straight after the call, before the second picture is taken, so that a thread
        // has little extra time to end by itself and escape the count.
        after.threads_left = sandbox::threads_left(threads);
        after.after = capture_process_state();
        after.fault = host.activation_fault(after.result);
        // The parameter hides the function of the same name above. A contract fault is recorded in
        // after.fault but fails the check only when this callback looks at it.
        if (auto problem = judge(after))
            return fail(problem->reason, problem->fault);
        return pass(summary(after.result, host));
    });
}

contract::Finding threads_fault(std::size_t left)
{
    return {contract::Fault::ThreadsLeftRunning, {}, plural(left, "thread", "threads")};
}

} // namespace modhost::check
