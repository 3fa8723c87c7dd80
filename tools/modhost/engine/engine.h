// The reference host's command engine: the host's side of find_command,
// run_command, run_command_line and begin_edit over a Scene. The C records the
// module sees are adapted onto this by the host program (tools/modhost/host).
#pragma once

#include <halvane/halvane.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mesh.h"

namespace modhost {

// The selection mode: the one the last SEL_POINT or SEL_POLYGON switched to.
enum class SelectMode { Points = 0, Polygons = 1 };

// Non-zero statuses of run_command and run_command_line.
enum Status : int {
    STATUS_OK = 0,
    STATUS_UNKNOWN_COMMAND = 1,  // code 0 or a code the engine never gave
    STATUS_BAD_ARGUMENTS = 2,    // wrong count or types; the mesh is unchanged
    STATUS_FAILED = 3,           // the command could not do its work (e.g. LOAD of a bad file)
    STATUS_SESSION_OPEN = 4,     // a command sent while a mesh-edit session is open
};

class Engine {
public:
    explicit Engine(Scene& scene, SelectMode mode = SelectMode::Polygons);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The code of a command the engine implements, 0 for any other name.
    int find_command(std::string_view name) const;
    // Runs a command; a non-zero status leaves the scene unchanged.
    int run_command(int code, std::span<const DynValue> args, int opsel, DynValue* result);
    // Parses and runs one command line ("SEL_POLYGON SET NVLT 3", "<x y z>"
    // vectors, numbers, keywords). A malformed line gives STATUS_BAD_ARGUMENTS
    // and a message in *error.
    int run_command_line(std::string_view line, std::string* error);
    // Opens a mesh-edit session over the foreground layer, or null when one is
    // already open. The record stays valid until its done slot returns.
    MeshEditIface* begin_edit(int a, int b, int opsel);

    SelectMode mode() const;
    void set_mode(SelectMode mode);

    // What each command did, in order, for the run summary
    // ("DELETE removed 12 polygons", "MERGEPOINTS merged 3,404 points").
    const std::vector<std::string>& reports() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace modhost
