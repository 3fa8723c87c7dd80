// The engine's state, shared by its source files: the scene it works on, the
// selection mode, the undo history, the reports and the mesh-edit session.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "change_log.h"
#include "engine.h"
#include "operations.h"

namespace modhost::detail {

// What an undo step keeps: the whole scene (NEW, LOAD), one layer's mesh
// (point-mode DELETE), one layer's polygon arrays (commands that change only
// polygons), one layer's point positions (the point transforms), or what
// MERGEPOINTS changes (points, point flags and polygon
// indices, and every polygon array when it removed polygons). Steps are undone
// in order, so a step's layer is exactly as the command left it when the step
// is undone.
enum class UndoScope { Scene, Layer, Polygons, Points, Merge, MergeAndPolygons };

struct UndoStep {
    UndoScope scope = UndoScope::Scene;
    int layer = 0;       // all but Scene: the layer index
    Scene scene;         // Scene: the scene before the command
    Mesh mesh;           // the layer's mesh before, or just the arrays the scope names
    std::string command; // the command's name, for the reports
};

struct EngineState {
    explicit EngineState(Scene& s, SelectMode m) : scene(s), mode(m) {}

    Scene& scene;
    SelectMode mode;
    std::vector<std::string> reports;
    std::size_t reports_made = 0; // those past records_kept included
    std::string last_action;      // the last report's words after the command's name
    std::string error;
    LoadHandler load;
    SaveHandler save;
    ChangeLog* log = nullptr;     // where the commands say what they changed, when set
    Mesh clipboard;               // what COPY and CUT took, for PASTE; no undo step keeps it
    unsigned threads = 1;         // how many the host's own work may use
    Progress* progress = nullptr; // told each command's name and its elements done

    // Undo history: newest last. `spare` keeps the buffers of dropped steps so
    // that the next copy reuses their memory.
    int undo_levels = 1;
    std::vector<UndoStep> undo, redo, spare;
    bool snapshot_taken = false;  // the running command filled `pending`
    bool pending_is_copy = false; // by copying, rather than by the operation's swap
    UndoStep pending;

    // The one mesh-edit session.
    MeshEditIface edit{};
    bool session_open = false;
    int session_opsel = 0;
    struct FlagChange {
        bool polygon;
        std::uint32_t index;
        std::uint8_t old;
    };
    std::vector<FlagChange> session_log; // undone in reverse when the session is discarded

    Mesh& mesh() { return scene.current(); }
};

// A layer list that commands can work on: at least one layer, a foreground in range.
// The running command's work, for the progress it shows: `total` elements
// to do, then `count` more done (from any of its threads).
inline void progress_total(const EngineState& st, std::size_t total)
{
    if (st.progress)
        st.progress->set_total(total, Progress::Unit::Elements);
}
inline void progress_add(const EngineState& st, std::size_t count)
{
    if (st.progress)
        st.progress->add(count);
}

void normalize_scene(Scene& scene);

// Copies the scene just before a command changes it (nothing when undo is off).
// Called only when the change is certain.
void take_snapshot(EngineState& st, UndoScope scope);
// After the command: keeps the copy as an undo step when the command changed the
// scene, otherwise drops it.
void finish_snapshot(EngineState& st, bool changed, std::string_view command);
// Steps back (or, with `redo`, forward) one level; *action is what it did
// ("undid DELETE").
int undo(EngineState& st, bool redo, std::string* action);
// For an operation about to rebuild the foreground layer's polygon arrays: the
// buffers to build them in, which then receive the old arrays and so become the
// undo step; null when undo is off. Called only when the change is certain.
Mesh* take_rebuild_buffer(EngineState& st, UndoScope scope);
// Puts the pending step's contents back into the scene (a command that failed
// part-way).
void restore_pending(EngineState& st);
// A MERGEPOINTS that removed polygons swapped all of the polygons' arrays into
// its buffers, not just their point indices: its step keeps them all.
void widen_merge_step(EngineState& st);

int find_command_code(std::string_view name);
std::string_view command_name(int code);
int run_command(EngineState& st, int code, std::span<const DynValue> args, int opsel,
                DynValue* result);
int run_command_line(EngineState& st, std::string_view line, std::string* error);
MeshEditIface* begin_edit(EngineState& st, int a, int b, int opsel);

} // namespace modhost::detail
