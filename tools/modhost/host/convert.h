// `modhost convert IN OUT`: reads a mesh file and writes it again, with no
// module in between, in the format OUT's name asks for. Into the input's own
// format it is an identity: the same mesh and values, and for PLY in the same
// encoding the same bytes after the header.
#pragma once

#include <string>

#include "subcommand.h"

namespace modhost {

struct ConvertOptions {
    std::string input;
    std::string output;
    bool ply_ascii = false;
    bool ply_binary = false; // little-endian
    bool ply_big_endian = false;
    bool output_to_special = false; // OUT may be a device or a FIFO, written into directly
};

// Prints errors and notes on standard error; returns an ExitCode.
int convert_mesh(const ConvertOptions& options);

Subcommand add_convert_subcommand(CLI::App& app);

} // namespace modhost
