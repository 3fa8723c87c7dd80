// The module file: it loads, its descriptor's words and pointers, its server
// table and the names in it.
#include "checks.h"
#include "probe.h"

namespace modhost::check {

namespace {

// Each check loads the module afresh in its own child.
template <typename Body> std::function<Verdict(const Subject&)> on_module(Body body)
{
    // Holds its own copy of the body, since the table entry outlives this call. The body sees only
    // a module that opened; otherwise the problem found on opening is the verdict.
    return [body](const Subject& s) {
        Module module(s.path);
        if (auto problem = open_module(module))
            return *problem;
        return body(module);
    };
}

// Nothing is left to test here: on_module has already opened the module, and a failure there never
// reaches this body.
Verdict load(const Module&) { return pass("loaded; it exports " MOD_DESCRIPTOR_SYMBOL); }

Verdict fixed_words(const Module& module)
{
    const ModDescriptor& d = module.descriptor;
    if (auto f = contract::check_descriptor_words(d))
        return found(*f);
    return pass("magic " + hex(d.magic) + ", format_version " + std::to_string(d.format_version) +
                ", format_code " + hex(d.format_code));
}

Verdict pointers(const Module& module)
{
    if (auto f = contract::check_descriptor_pointers(module.descriptor))
        return found(*f);
    return pass("start-up hook, shutdown hook and server table are set");
}

// Reports only faults in the table's shape. A bad name is left to the names check, so one module
// can fail either check without the other.
Verdict terminator(const Module& module)
{
    contract::ServerTable table = module.table();
    if (table.problem)
        return found(*table.problem);
    return pass(plural(table.entries.size(), "entry", "entries") + ", then zero words");
}

Verdict names(const Module& module)
{
    contract::ServerTable table = module.table();
    // This return has to come before the loop, which dereferences both texts of each entry without
    // testing them.
    if (table.name_problem)
        return found(*table.name_problem);
    std::string seen;
    for (const contract::TableEntry& e : table.entries)
        for (const auto* name : {&e.class_name, &e.name})
            seen += (seen.empty() ? "\"" : ", \"") + **name + "\"";
    if (table.entries.empty())
        return pass("the table has no entry");
    return pass("printable, NUL-terminated: " + seen);
}

// Starts as a failed verdict and becomes a pass once a matching entry is found, so an empty table
// fails with the same reason as one holding other classes only.
Verdict command_servers(const Module& module)
{
    Verdict v = fail("no entry of class \"" MOD_CLASS_COMMAND_SEQUENCE "\"");
    std::size_t count = 0;
    for (const contract::TableEntry& e : module.table().entries) {
        // An entry with no class name compares unequal too and is skipped.
        if (e.class_name != MOD_CLASS_COMMAND_SEQUENCE)
            continue;
        // A server with an unreadable name is still listed, by its place in the table: entry 2
        // without a name gives the line "2", a tab, "#2".
        std::string shown = e.name ? *e.name : "#" + std::to_string(e.index);
        // A tab or line break in a name would split the payload's line, so each byte outside 0x20
        // to 0x7E becomes a question mark: a name of "a", tab, "b" is sent as "a?b".
        for (char& c : shown) // one line per server, whatever the name holds
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
                c = '?';
        v.payload += std::to_string(e.index) + "\t" + shown + "\n";
        ++count;
    }
    if (count > 0) {
        v.passed = true;
        v.reason = plural(count, "command server", "command servers");
    }
    return v;
}

} // namespace

// Order matters: an entry that gives something stands before those that need it, so load comes
// first and table.terminator before table.command-sequence. The names check needs only the file,
// and so does not wait on the terminator check.
std::vector<Check> module_file_checks()
{
    // Both limits come from the contract's constants, so these rule texts follow a change there.
    // The magic, version and format code in the descriptor rule are written out by hand and have
    // to be changed along with the contract.
    const std::string entries = std::to_string(contract::max_server_entries);
    const std::string bytes = std::to_string(contract::max_name_bytes);
    return {
        {"load", "the file loads and exports " MOD_DESCRIPTOR_SYMBOL, Needs::Nothing,
         on_module(load), Gives::File},
        {"descriptor.fixed-words",
         MOD_DESCRIPTOR_SYMBOL " starts with magic 0x04121994, format version 3 and format code "
                               "0x300",
         Needs::File, on_module(fixed_words)},
        {"descriptor.pointers",
         "the descriptor's start-up hook, shutdown hook and server table are set", Needs::File,
         on_module(pointers)},
        {"table.terminator",
         "the server table ends with zero words within " + entries +
             " entries, and no entry is half filled",
         Needs::File, on_module(terminator), Gives::Table},
        {"table.names",
         "class and server names are printable texts, NUL-terminated within " + bytes + " bytes",
         Needs::File, on_module(names)},
        {"table.command-sequence",
         "the table has an entry of class \"" MOD_CLASS_COMMAND_SEQUENCE "\"", Needs::Table,
         on_module(command_servers), Gives::Servers},
    };
}

} // namespace modhost::check
