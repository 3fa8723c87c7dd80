// A host whose every answer comes from the fuzz input: which services it offers,
// "Product Info", the mode, each command's code and status, each session it
// opens or refuses, each count and each service result, and what the file
// requester writes into the buffer it is handed (never beyond the length it is
// told). Its slots check the data words and the buffer bounds on every call;
// in strict mode also the session rules a correct module keeps. A broken rule
// stops the run as a finding.
#pragma once

#include <halvane/halvane.h>

#include <map>
#include <string>
#include <vector>

#include "fuzz_input.h"

namespace fuzz {

// What the host saw in the current round.
struct HostLog {
    std::vector<std::string> lookups;         // service names, in order
    std::map<std::string, bool> last_present; // per service: whether the last lookup gave one
    std::uint32_t last_product_info = 0;
    int mode_calls = 0;
    int mode_answer = 0;
    int host_calls = 0; // every slot of every record
    int commands = 0;   // find_command, run_command, lines, begin_edit
    std::vector<std::string> command_lines;
    bool session_open = false;
};

// Starts a round: answers come from `input` (which must outlive the round) and
// the log starts empty.
void host_begin(Input& input, bool strict);
const HostLog& host_log();

HostLookupFn host_lookup();
ModCommandIface* host_iface();
EditBeginFn host_opener();

// Stops the run: a broken contract is a finding, like a crash.
[[noreturn]] void finding(const std::string& what);

} // namespace fuzz
