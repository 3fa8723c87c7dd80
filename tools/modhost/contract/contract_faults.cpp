/*
 * Holds the wording of each contract fault in one constant table and builds the reported sentence
 * from it. The table is indexed by the enumerator's value, so its order has to be that of the
 * enumeration, which is checked at compile time. A Finding gets its text and its id through
 * describe() and info(), and both end in this table.
 */
#include "contract_faults.h"

#include <array>
#include <cstdio>

namespace modhost::contract {

namespace {

// In the order of the enumeration, which info() relies on.
constexpr std::array<FaultInfo, 36> faults{{
    {Fault::NoDescriptor, "no-descriptor", "exports no _mod_descrip: not a Halvane module", false},
    {Fault::UnreadableDescriptor, "unreadable-descriptor", "_mod_descrip is not six readable words",
     false},
    {Fault::WrongMagic, "wrong-magic", "_mod_descrip has the wrong magic word", false},
    {Fault::WrongFormatVersion, "wrong-format-version", "_mod_descrip has the wrong format version",
     false},
    {Fault::WrongFormatCode, "wrong-format-code", "_mod_descrip has the wrong format code", false},
    {Fault::NoStartupHook, "no-startup-hook", "_mod_descrip has no start-up hook", false},
    {Fault::NoShutdownHook, "no-shutdown-hook", "_mod_descrip has no shutdown hook", false},
    {Fault::StartupRefused, "startup-refused",
     "the start-up hook returned null (the module did not start)", false},
    {Fault::NoServerTable, "no-server-table", "_mod_descrip has no server table", false},
    {Fault::UnreadableEntry, "unreadable-entry", "is not readable memory", true},
    {Fault::IncompleteEntry, "incomplete-entry", "is neither a complete entry nor zero words",
     true},
    {Fault::UnterminatedTable, "unterminated-table", "the server table has no zero words to end it",
     false},
    {Fault::UnreadableName, "unreadable-name", "is not readable memory", true},
    {Fault::UnterminatedName, "unterminated-name", "has no terminating NUL", true},
    {Fault::EmptyName, "empty-name", "is empty", true},
    {Fault::UnprintableName, "unprintable-name", "holds a byte that is not printable ASCII", true},
    {Fault::UnknownResultCode, "unknown-result-code",
     "the activation returned a result code the contract does not define", false},
    {Fault::WrongDataWord, "wrong-data-word", "the data word is not the one the host handed over",
     false},
    {Fault::WrongStateWord, "wrong-state-word", "the state word is not the open session's", false},
    {Fault::SlotAfterDone, "slot-after-done", "called on a session that is already done", false},
    {Fault::CommandInSession, "command-in-session", "sent while a mesh-edit session is open", true},
    {Fault::SecondSession, "second-session", "a session opened while another is open", false},
    {Fault::SessionLeftOpen, "session-left-open", "a mesh-edit session was left open", false},
    {Fault::BadArgumentList, "bad-argument-list",
     "the argument count does not match the argument array", false},
    {Fault::NoResultRecord, "no-result-record", "no result record", false},
    {Fault::UnknownMonitor, "unknown-monitor", "not a monitor the host made", false},
    {Fault::ProcessesLeftRunning, "processes-left-running",
     "processes the module started were still running when it returned", false},
    {Fault::ThreadsLeftRunning, "threads-left-running",
     "threads the module started were still running when its activation returned", false},
    {Fault::WrongCallingConvention, "wrong-calling-convention",
     "the activation is not __cdecl, the convention the host calls it by", false},
    {Fault::UnknownValueType, "unknown-value-type",
     "has a DynValue type code the contract does not define", true},
    {Fault::UnreadableText, "unreadable-text", "is not a readable NUL-terminated text", true},
    {Fault::RecordWritten, "record-written", "was written by the module; the host owns it", true},
    {Fault::WorkWithoutService, "work-without-service",
     "the activation returned 2 (a service missing) after it had sent work to the host", false},
    {Fault::ProcessStateChanged, "process-state-changed",
     "is not as the activation found it: a module leaves the host's process alone", true},
    {Fault::WorkAfterReturn, "work-after-return",
     "the module asked the host for work after its activation had returned; the host refused it",
     false},
    {Fault::ResultNotAsWritten, "result-not-as-written",
     "the result its process handed back is not the output it wrote", false},
}};

// Compares each entry's own enumerator with its position. An array literal with too few entries is
// caught as well: the entries left out are zero-filled, so their fault reads as the first
// enumerator, which does not match a position past 0.
constexpr bool in_order()
{
    for (std::size_t i = 0; i < faults.size(); ++i)
        if (static_cast<std::size_t>(faults[i].fault) != i)
            return false;
    // Ties the table's size to the last enumerator: its value is 35, and 35 + 1 is the 36 entries.
    // A fault added at the end of the enumeration has to take the place of the name here, along
    // with a new entry and a larger array size.
    return static_cast<std::size_t>(Fault::ResultNotAsWritten) + 1 == faults.size();
}
static_assert(in_order(), "one entry per fault, in the order of the enumeration");

} // namespace

std::span<const FaultInfo> all_faults() { return faults; }

// A plain index with no range check: the argument must be one of the enumerators, not an integer
// cast to Fault.
const FaultInfo& info(Fault fault) { return faults[static_cast<std::size_t>(fault)]; }

// The flag of_where picks the joint between the place and the wording. With it set, EmptyName at
// "entry 3" reads "entry 3 is empty"; without it, SecondSession at "begin_edit" reads "begin_edit:
// a session opened while another is open". With no place given, the wording starts the text and no
// joint is written.
std::string describe(Fault fault, std::string_view where, std::string_view detail)
{
    std::string text(where);
    if (!text.empty())
        text += info(fault).of_where ? " " : ": ";
    text += info(fault).wording;
    if (!detail.empty()) {
        text += " (";
        text += detail;
        text += ")";
    }
    return text;
}

std::string word_detail(std::uintptr_t found, std::uintptr_t expected)
{
    // Eight digits are the least width, so a 64-bit value above 32 bits is printed whole. The
    // longest text is then 47 characters and its NUL, which the buffer holds.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "0x%08jx, expected 0x%08jx",
                  static_cast<std::uintmax_t>(found), static_cast<std::uintmax_t>(expected));
    return buffer;
}

} // namespace modhost::contract
