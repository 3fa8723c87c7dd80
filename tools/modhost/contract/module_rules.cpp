/*
 * Checks a module's descriptor and server table, returning each broken rule as a Finding and an
 * empty optional when the rule holds. The descriptor is first copied out through the MemoryReader;
 * the word and pointer checks then work on that copy alone. The table is read in two passes:
 * entries are copied up to the zero words or the first problem, then the names of the entries
 * collected are read and judged.
 */
#include "module_rules.h"

#include <cstdio>

namespace modhost::contract {

namespace {

std::string entry_at(std::size_t i) { return "server table entry " + std::to_string(i); }

// A name's fault: unreadable, unterminated, empty or holding a byte that is not
// printable ASCII.
std::optional<Finding> name_fault(const TextRead& read, const std::string& where)
{
    // Must precede the general test: an unterminated read also converts to false and would be
    // reported as unreadable.
    if (read.end == TextEnd::Unterminated)
        return Finding{Fault::UnterminatedName, where, read.detail()};
    if (!read)
        return Finding{Fault::UnreadableName, where, read.detail()};
    if (read.text.empty())
        return Finding{Fault::EmptyName, where, {}};
    for (std::size_t k = 0; k < read.text.size(); ++k) {
        // Unsigned, so that a byte such as 0xE9 prints as 0xe9 and not sign-extended. A tab in
        // second place gives "byte 1 is 0x09".
        auto c = static_cast<unsigned char>(read.text[k]);
        if (c < 0x20 || c > 0x7E) {
            char byte[8];
            std::snprintf(byte, sizeof byte, "0x%02x", c);
            return Finding{Fault::UnprintableName, where,
                           "byte " + std::to_string(k) + " is " + byte};
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<Finding> read_descriptor(const void* exported, const MemoryReader& memory,
                                       ModDescriptor* descriptor)
{
    if (exported == nullptr)
        return Finding{Fault::NoDescriptor, {}, {}};
    // The caller may use *descriptor only when nothing is returned; a null export leaves it
    // untouched.
    if (!memory.read(exported, descriptor, sizeof *descriptor))
        return Finding{Fault::UnreadableDescriptor, {}, {}};
    return std::nullopt;
}

std::optional<Finding> check_descriptor_words(const ModDescriptor& d)
{
    struct Word {
        Fault fault;
        std::uintptr_t value;
        std::uintptr_t expected;
    };
    const Word words[] = {
        {Fault::WrongMagic, d.magic, MOD_MAGIC},
        {Fault::WrongFormatVersion, d.format_version, MOD_FORMAT_VERSION},
        {Fault::WrongFormatCode, d.format_code, MOD_FORMAT_CODE},
    };
    for (const Word& w : words)
        if (w.value != w.expected)
            return Finding{w.fault, {}, word_detail(w.value, w.expected)};
    return std::nullopt;
}

std::optional<Finding> check_descriptor_pointers(const ModDescriptor& d)
{
    // The pointers are only compared with null here, neither called nor followed.
    if (!d.startup)
        return Finding{Fault::NoStartupHook, {}, {}};
    if (!d.shutdown)
        return Finding{Fault::NoShutdownHook, {}, {}};
    if (!d.servers)
        return Finding{Fault::NoServerTable, {}, {}};
    return std::nullopt;
}

ServerTable read_server_table(const ServerEntry* at, const MemoryReader& memory)
{
    ServerTable table;
    if (at == nullptr) {
        table.problem = Finding{Fault::NoServerTable, {}, {}};
        return table;
    }
    for (std::size_t i = 0;; ++i) {
        // Tested before the read, so indexes 0 to 63 are read and the zero words must be among
        // them: a table holds at most 63 servers.
        if (i == max_server_entries) {
            table.problem =
                Finding{Fault::UnterminatedTable,
                        {},
                        "none within the first " + std::to_string(max_server_entries) + " entries"};
            break;
        }
        ServerEntry e{};
        if (!memory.read(at + i, &e, sizeof e)) {
            table.problem = Finding{Fault::UnreadableEntry, entry_at(i), {}};
            break;
        }
        // Has to come before the incomplete test, which would otherwise take the end of the table
        // for a faulty entry.
        if (!e.class_name && !e.server_name && !e.activate)
            break;
        if (!e.class_name || !e.server_name || !e.activate) {
            table.problem = Finding{Fault::IncompleteEntry, entry_at(i),
                                    !e.class_name    ? "no class name"
                                    : !e.server_name ? "no name"
                                                     : "no activation function"};
            break;
        }
        table.entries.push_back({i, e, {}, {}});
    }
    // Runs even when the table has a problem, so problem and name_problem can both be set.
    for (TableEntry& t : table.entries) {
        auto name = [&](const char* text, const char* what, std::optional<std::string>* into) {
            TextRead read = memory.text(text, max_name_bytes);
            auto fault = name_fault(read, entry_at(t.index) + " " + what);
            // An empty or unprintable name is still stored, beside its fault; only a failed read
            // leaves the optional empty.
            if (read)
                *into = read.text;
            // Keeps the earliest fault in table order, an entry's class name before its server
            // name.
            if (fault && !table.name_problem)
                table.name_problem = fault;
        };
        name(t.entry.class_name, "class name", &t.class_name);
        name(t.entry.server_name, "server name", &t.name);
    }
    return table;
}

} // namespace modhost::contract
