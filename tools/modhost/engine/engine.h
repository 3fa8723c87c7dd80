// The reference host's command engine: the host's side of find_command,
// run_command, run_command_line and begin_edit over a Scene. The C records the
// module sees are adapted onto this by the host program (tools/modhost/host).
// README.md beside this file describes every command, the selection mode, what
// OPSEL_USER and OPSEL_DIRECT act on, command lines and sessions.
#pragma once

#include <halvane/halvane.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mesh.h"
#include "progress.h"

namespace modhost {

struct ChangeLog;

// The selection mode: the one the last SEL_POINT or SEL_POLYGON switched to.
enum class SelectMode { Points = 0, Polygons = 1 };

// Non-zero statuses of run_command and run_command_line.
enum Status : int {
    STATUS_OK = 0,
    STATUS_UNKNOWN_COMMAND = 1, // code 0 or a code the engine never gave
    STATUS_BAD_ARGUMENTS = 2,   // wrong count or types; the mesh is unchanged
    STATUS_FAILED = 3,          // the command could not do its work (e.g. LOAD of a bad file)
    STATUS_SESSION_OPEN = 4,    // a command sent while a mesh-edit session is open
};

// Reads a mesh file into a fresh scene, or gives false with a message; the host
// program installs one over tools/modhost/io (LOAD).
using LoadHandler = std::function<bool(const std::string& path, Scene* scene, std::string* error)>;
// Writes the scene to a file, or gives false with a message (SAVE).
using SaveHandler =
    std::function<bool(const std::string& path, const Scene& scene, std::string* error)>;

// Mesh-edit sessions (begin_edit). The first value of point_count and
// polygon_count, and the third of point_scan and polygon_scan, says which
// elements: 0 or EDIT_ALL every element, EDIT_HIDDEN the hidden ones,
// EDIT_SELECTED the selected ones (never hidden), EDIT_VISIBLE the visible
// ones. The second value of the count slots says which layers: 0 or
// EDIT_FOREGROUND the foreground layer, EDIT_ALL_LAYERS every layer.
enum EditWhich : int { EDIT_ALL = 1, EDIT_HIDDEN = 2, EDIT_SELECTED = 3, EDIT_VISIBLE = 4 };
enum EditScope : int { EDIT_FOREGROUND = 1, EDIT_ALL_LAYERS = 2 };
// What a slot answers for values it does not know, an element that does not
// exist, a session already closed, and every slot the engine does not
// implement (op_28 to op_136); such a call changes nothing.
constexpr ModValue EDIT_NOT_SUPPORTED = -1;
// The scan callback: point_scan(state, fn, user, which) calls
// fn(user, index, flags) for each matching element of the foreground layer in
// index order (index from 0, flags the element's FLAG_ bits). A non-zero return
// stops the scan, which then returns that value; a finished scan returns 0. The
// callback may call point_select / polygon_select of the same session.
using EditScanFn = ModValue (*)(ModValue user, ModValue index, ModValue flags);

// What modhost keeps of a module's activity for the summary: the first
// records_kept reports, commands, messages and trace lines (the rest only
// counted), each message's text up to text_kept bytes, so that a module that
// sends millions of commands or huge texts does not grow modhost's memory.
inline constexpr std::size_t records_kept = 10000;
inline constexpr std::size_t text_kept = 4096;

// "3,404": a count with thousands separators, as the reports write them.
std::string format_count(std::uint64_t n);
// "1 point", "3,404 points": a count and its noun, singular for one.
std::string format_count(std::uint64_t n, const char* singular);

class Engine {
  public:
    explicit Engine(Scene& scene, SelectMode mode = SelectMode::Polygons);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The code of a command the engine implements, 0 for any other name.
    int find_command(std::string_view name) const;
    // Every name find_command knows, in code order, joined by ", ".
    static std::string command_list();
    // The name of the command with `code`, empty for a code no command has.
    static std::string command_name(int code);
    // Runs a command; a non-zero status leaves the scene unchanged (except for
    // a command that runs out of memory part-way with undo off). *result, when
    // given, becomes DVT_INTEGER with the number of elements changed, or
    // DVT_NONE on failure. Nothing is thrown.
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
    // ("DELETE removed 12 polygons", "MERGEPOINTS merged 3,404 points"): the
    // first records_kept of them.
    const std::vector<std::string>& reports() const;
    // The reports made in all, those past records_kept included.
    std::size_t report_count() const;
    // The last report's words after the command's name ("removed 12
    // polygons"); empty before any command ran.
    const std::string& last_action() const;
    void clear_reports();
    // Where each command then says what it changed and how long it took
    // (change_log.h); null, the default, keeps no log. The log must outlive
    // the engine's use of it.
    void set_change_log(ChangeLog* log);

    // Why the last failing command or command line failed (empty after success).
    const std::string& last_error() const;

    // The hooks of LOAD and SAVE; without them both fail with STATUS_FAILED.
    void set_file_handlers(LoadHandler load, SaveHandler save);
    // How many steps UNDO can go back (default 1). Each geometry command copies
    // the scene first, reusing the buffers of older copies; 0 turns the copies,
    // and UNDO and REDO, off.
    void set_undo_levels(int levels);
    // How many threads the commands' own work may use (default 1); the result
    // is the same for every count. The calls into the engine stay on one
    // thread.
    void set_threads(unsigned threads);
    // Where each command tells its name and how far it has come; none by
    // default. It must outlive the engine's use of it.
    void set_progress(Progress* progress);

    Scene& scene();
    const Scene& scene() const;
    bool session_open() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace modhost
