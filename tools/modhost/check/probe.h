// What the checks share inside a check's child: the module file read by the
// module-file rules of the host contract, and the probing host an activation
// meets (the host kit's double playing a modeler, behind the contract guard),
// with the judgement of what the activation did.
#pragma once

#include "contract/module_rules.h"
#include <host_double.h>
#include <module_file.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "isolation.h"
#include "process_state.h"

namespace modhost::check {

Verdict pass(std::string reason);
Verdict fail(std::string reason, std::string fault = {});
// A failure on a contract fault: its wording and its id.
Verdict found(const contract::Finding& fault);

// "1 entry", "3 entries".
std::string plural(std::size_t n, const char* one, const char* many);
// "0x04121994".
std::string hex(std::uintptr_t word);

// The module file, loaded, and its descriptor copied through the kernel.
struct Module {
    testkit::ModuleFile file;
    ModDescriptor descriptor{};
    explicit Module(const std::string& path) : file(path) {}
    contract::ServerTable table() const;
};

// Loads the module and copies its descriptor; a failed verdict when either fails.
std::optional<Verdict> open_module(Module& module);

// ---- A host for one activation ----------------------------------------------------

using Setup = std::function<void(testkit::HostDouble&)>;

// What the contract lets an activation answer in a check's case.
enum class Answer {
    Ok,          // 0
    BadVersion,  // 1, and no call to the host
    OkOrMissing, // 0, or 2 when nothing was sent to the host
};

struct Activation {
    int version = MOD_INTERFACE_VERSION;
    Setup setup;
    Answer answer = Answer::Ok;
};

// Why an activation broke its case: the reason, and the contract fault's id
// when it broke the contract.
struct Problem {
    std::string reason;
    std::string fault;
};

// Runs one activation on a fresh probing host prepared by the case's setup and
// `extra`; why when it broke its case (the host contract first, as every host
// judges it, then the process state, then the case's answer), else nothing,
// with *said set to what it did.
std::optional<Problem> activate_on(ActivateFn activate, const Activation& a,
                                   const Setup& extra = {}, std::string* said = nullptr);

// Runs `body` between the start-up and shutdown hooks of a freshly loaded
// module, with the activation of server `index`.
Verdict with_server(const std::string& path, std::size_t index,
                    const std::function<Verdict(ActivateFn)>& body);

// One activation of server `index` in its case.
Verdict activate_once(const std::string& path, std::size_t index, const Activation& a);

// What one activation on the complete host left behind, for a check that
// judges one part of it.
struct Aftermath {
    int result = 0;
    testkit::ContractFault fault; // the host contract's verdict
    ProcessState before;
    ProcessState after;
    std::size_t threads_left = 0; // threads it started that still ran when it returned
};

// One activation of server `index` on the complete host, judged by `judge`
// alone: why it broke that check's rule, else nothing.
Verdict activate_judged(const std::string& path, std::size_t index,
                        const std::function<std::optional<Problem>(const Aftermath&)>& judge);

// The threads left running, as the contract fault every host names them by.
contract::Finding threads_fault(std::size_t left);

} // namespace modhost::check
