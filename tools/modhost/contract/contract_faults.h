// The ways a module can break the host contract, one list with one wording for
// each, so that every host that judges a module (the reference host, the
// validator, the recording host double) names the same fault the same way.
// Standard library only: the list ships with a host kit on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace modhost::contract {

enum class Fault {
    // The module file and its descriptor.
    NoDescriptor,         // the file exports no _mod_descrip
    UnreadableDescriptor, // _mod_descrip is not six readable words
    WrongMagic,           // the detail gives the word found and the one expected
    WrongFormatVersion,
    WrongFormatCode,
    NoStartupHook,
    NoShutdownHook,
    StartupRefused, // the start-up hook returned null
    // The server table.
    NoServerTable,     // the table's address is null
    UnreadableEntry,   // where: "server table entry N"
    IncompleteEntry,   // neither a complete entry nor zero words
    UnterminatedTable, // no zero words within the bound the detail gives
    UnreadableName,    // where: "server table entry N class name" (or server name)
    UnterminatedName,  // no NUL within the bound
    EmptyName,         //
    UnprintableName,   // a byte outside printable ASCII
    // An activation.
    UnknownResultCode,      // the activation returned a code the contract does not define
    WrongDataWord,          // where: the slot
    WrongStateWord,         // a session slot called with another state word
    SlotAfterDone,          // a session slot (a second done included) after done
    CommandInSession,       // a command or command line sent while a session is open
    SecondSession,          // begin_edit while a session is open
    SessionLeftOpen,        // the activation returned with a session open
    BadArgumentList,        // an argument count that does not match the array
    NoResultRecord,         // run_command without a result record
    UnknownMonitor,         // a monitor record or data word the host did not make
    ProcessesLeftRunning,   // processes the module started still ran when it returned
    ThreadsLeftRunning,     // threads the module started still ran when the activation returned
    WrongCallingConvention, // the activation took its arguments off the stack itself (32-bit x86)
    // What a module hands over, and what it leaves behind.
    UnknownValueType,    // where: "run_command argument N"; the detail gives the code
    UnreadableText,      // where: "find_command name", "run_command argument N text", ...
    RecordWritten,       // where: the record; the detail gives the byte
    WorkWithoutService,  // returned 2 (a service missing) after sending work to the host
    ProcessStateChanged, // where: "the working directory", "the umask", ...
    // What a run takes from the module's process.
    WorkAfterReturn,    // a command, command line or session asked for once the activation returned
    ResultNotAsWritten, // the result handed back does not match the output; the detail says how
};

struct FaultInfo {
    Fault fault;
    const char* id;      // stable, for scripts: "wrong-data-word"
    const char* wording; // for people: "the data word is not the one the host handed over"
    bool of_where;       // the wording goes on from WHERE as its subject ("entry 3 is empty")
};

// Every fault, in the order above.
std::span<const FaultInfo> all_faults();
const FaultInfo& info(Fault fault);

// The one way a fault is reported: "WHERE: WORDING (DETAIL)" ("WHERE WORDING
// (DETAIL)" for a wording of WHERE), each part left out when empty. describe(Fault::WrongDataWord,
// "find_command") gives "find_command: the data word is not the one the host handed over".
std::string describe(Fault fault, std::string_view where = {}, std::string_view detail = {});

// One fault as found: which, where and the detail.
struct Finding {
    Fault fault;
    std::string where;
    std::string detail;

    std::string text() const { return describe(fault, where, detail); }
    const char* id() const { return info(fault).id; }
};

// The detail of a wrong descriptor word: "0x00000002, expected 0x00000003".
std::string word_detail(std::uintptr_t found, std::uintptr_t expected);

} // namespace modhost::contract
