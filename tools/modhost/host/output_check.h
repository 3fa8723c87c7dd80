// What modhost's own process checks of an output the module's process wrote,
// before it is committed: the file holds exactly the bytes the summary says
// were written, and as many points and polygons as its "after" counts. The
// counts are taken cheaply, without the full parse where the format allows:
//
// - OBJ: the `v` lines, and the `f`, `l` and `p` lines;
// - PLY: the header's vertex and face counts, then the records after it: for
//   binary PLY each record walked to the file's exact end (lists by their
//   counts), for ASCII PLY one line per record;
// - STL: binary, the facet count and the size it gives (84 + 50 per facet);
//   ASCII, the `facet` and `vertex` lines and the closing `endsolid`; the
//   points are three per facet, the polygons cannot be told from the file
//   (a polygon is written as its triangles) and are not compared;
// - OFF: the header's counts and one line per point and polygon after them;
// - glTF and GLB: the full reader, which must take the file whole; the counts
//   are not compared (the file holds triangles, and its points are split by
//   the corner values glTF carries, not by every value the summary counts).
//
// So a summary that does not match the mesh written, an output cut short or
// extended, or one that is no mesh of its format at all is caught, whoever
// wrote it. What the count does not see is a malformed number inside an
// element's line or record.
#pragma once

#include <optional>
#include <string>

#include "io/mesh_io.h"
#include "summary.h"

namespace modhost {

// Reads the file behind `fd` (from its start, not moving its offset) as
// `format` and compares it with `summary` (output_bytes and after). Returns
// what does not match, in words ("the output holds 12 points, the result
// says 13"), or nothing.
std::optional<std::string> output_fault(int fd, MeshFormat format, const RunSummary& summary);

} // namespace modhost
