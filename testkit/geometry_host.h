/// \file
/// The reference host with real geometry, for a plug-in's tests: a scene read
/// from a mesh file (OBJ, PLY, STL, OFF, by the readers of `modhost run`) or
/// built in code, and a plug-in activated against the reference host's own
/// engine and services, the ones `modhost run` hands a module. Its commands
/// change the scene, its sessions count, scan and select real points and
/// polygons, and every call goes through the host contract's guard; the test
/// then asserts on the scene (MeshView, layer by layer), on what the host's
/// commands reported and on what the plug-in told the user.
///
/// The plug-in runs in the test's own process, without the sandbox of
/// `modhost run`: a crash of the plug-in is the test's crash. The engine reads
/// what the module hands over through the kernel, so a wild pointer in an
/// argument is a contract fault, not a crash.
///
/// One host of the kit (this one or a HostDouble) is live at a time: the
/// lookup function and the services carry no data word.
#pragma once

#include <halvane/halvane.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "host_double.h"
#include "host_message.h"
#include "module_file.h"

namespace testkit {

/// A point's position.
struct Point {
    double x = 0, y = 0, z = 0;
    friend bool operator==(const Point& a, const Point& b)
    {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    }
    friend bool operator!=(const Point& a, const Point& b) { return !(a == b); }
    friend std::ostream& operator<<(std::ostream& out, const Point& p)
    {
        return out << '<' << p.x << ' ' << p.y << ' ' << p.z << '>';
    }
};

/// One layer's geometry as plain values: what a test builds a layer from and
/// what it reads back. Flags are HostDouble::element_selected and
/// HostDouble::element_hidden; a hidden element counts as not selected.
struct MeshView {
    std::vector<Point> points;
    /// Each polygon's point numbers (from 0), in winding order.
    std::vector<std::vector<std::uint32_t>> polygons;
    /// One per point, or empty for none selected or hidden.
    std::vector<int> point_flags;
    /// One per polygon, or empty for none selected or hidden.
    std::vector<int> polygon_flags;
    /// Each polygon's surface name; empty for "Default" everywhere.
    std::vector<std::string> surfaces;

    std::size_t point_count() const { return points.size(); }
    std::size_t polygon_count() const { return polygons.size(); }
    /// The numbers of the selected (and visible) points, in order.
    std::vector<std::size_t> selected_points() const;
    /// The numbers of the selected (and visible) polygons, in order.
    std::vector<std::size_t> selected_polygons() const;
    /// The positions of polygon `p`'s points, in winding order.
    std::vector<Point> corners(std::size_t p) const;
};

/// The reference host over a scene; see the file's description.
class GeometryHost {
  public:
    /// Which kind of element the selection commands and OPSEL_USER act on.
    enum class Mode { Points, Polygons };

    /// An empty scene of one layer, in polygon mode.
    GeometryHost();
    ~GeometryHost();
    GeometryHost(const GeometryHost&) = delete;
    GeometryHost& operator=(const GeometryHost&) = delete;

    // ---- The scene (each starts the host afresh: no messages, no fault) ----
    /// Reads a mesh file into a fresh scene, its geometry in layer 1; false when
    /// it does not read, error() then saying why with the file and line, and
    /// the scene is an empty one.
    bool open(const std::string& path);
    /// Sets layer `number` (1 to 32; the scene grows to it) to `mesh`; false
    /// when the number is out of range or a polygon names a point the mesh
    /// lacks, or the flags or surfaces do not match the counts (error() says
    /// which), the scene then unchanged. The layer holds the view's points,
    /// faces, flags and surfaces alone: none of the values a file carries
    /// beside them (normals, texture coordinates, ...).
    bool set_layer(int number, const MeshView& mesh);
    /// The layer the commands act on (default 1); false when it does not exist.
    bool set_foreground(int number);
    /// The selection mode the plug-in starts in (default Mode::Polygons).
    void set_mode(Mode mode);
    /// What "File Request" answers (default: every request is cancelled).
    void set_file_answer(const std::string& path);
    /// Why open, set_layer, set_foreground or activate failed.
    const std::string& error() const { return error_; }

    // ---- Running a plug-in --------------------------------------------------
    /// Starts the module (its startup hook), activates its command server
    /// named `server` (empty: its first) on this host, shuts it down and gives
    /// the activation's result. -1 when the module has no such server or its
    /// startup refused; error() says which.
    int activate(const ModuleFile& module, const std::string& server = "");
    /// What an activation is handed, for a test that calls one itself.
    HostLookupFn lookup() const;
    ModCommandIface* iface();

    // ---- What happened --------------------------------------------------------
    /// Layer `number` (default: the foreground layer) as it is now; throws
    /// std::out_of_range for a layer the scene does not have.
    MeshView mesh(int number = 0) const;
    int layer_count() const;
    int foreground() const; ///< from 1
    Mode mode() const;
    /// What each host command did, in order: "TRIPLE split 1 polygon".
    const std::vector<std::string>& reports() const;
    /// What the plug-in showed the user, in order.
    std::vector<Message> messages() const;
    /// The first contract fault a call made, empty when none.
    const std::string& fault() const;
    /// The contract fault of an activation that returned `result`, as `modhost
    /// run` and `modhost check` give it (HostDouble::activation_fault).
    ContractFault activation_fault(int result) const;

  private:
    struct State;
    void restart();
    std::unique_ptr<State> state_;
    std::string error_;
};

} // namespace testkit
