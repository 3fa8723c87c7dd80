// The rules of a module file, for every host that loads one (modhost run's
// loader in host/module.cpp, the validator in check/): the descriptor's fixed
// words and pointers, the server table read to the zero words that end it,
// and every class and server name a printable text. The module's memory is
// read through a MemoryReader, so that a wild address is a fault, not a crash.
#pragma once

#include <halvane/halvane.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "contract_faults.h"
#include "memory.h"

namespace modhost::contract {

// A table that runs past this many entries without its zero words is taken as
// unterminated: no real module registers anywhere near this many servers.
inline constexpr std::size_t max_server_entries = 64;
// A class or server name longer than this (its NUL included) is taken as
// unterminated.
inline constexpr std::size_t max_name_bytes = 256;

// Copies the descriptor the module exports at `exported` (the symbol's address,
// null when it has none).
std::optional<Finding> read_descriptor(const void* exported, const MemoryReader& memory,
                                       ModDescriptor* descriptor);

// The first of the three fixed words that is wrong, with its value.
std::optional<Finding> check_descriptor_words(const ModDescriptor& descriptor);
// The first of the start-up hook, the shutdown hook and the server table that
// is missing.
std::optional<Finding> check_descriptor_pointers(const ModDescriptor& descriptor);

// One entry of the table, its names read.
struct TableEntry {
    std::size_t index = 0;
    ServerEntry entry{};
    std::optional<std::string> class_name; // nothing when it cannot be read
    std::optional<std::string> name;
};

struct ServerTable {
    std::vector<TableEntry> entries; // those before the zero words, or before the problem
    // The table's own fault: none, an unreadable or incomplete entry, no end.
    std::optional<Finding> problem;
    // The first name that is unreadable, unterminated, empty or not printable.
    std::optional<Finding> name_problem;
};

// Reads the table at `at` up to its zero words, and each entry's names.
ServerTable read_server_table(const ServerEntry* at, const MemoryReader& memory);

} // namespace modhost::contract
