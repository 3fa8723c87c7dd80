// An OBJ file's own layout: the order of its statements, its kept lines in
// their places, its line ends and its corner forms, so that writing OBJ again
// gives the file back as it was. The mesh holds what the statements mean; this
// holds only where they stood. No command changes it: after a command that
// removes or adds elements the writer fits the lines to the elements that are
// left (tools/modhost/io/README.md says how).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "number_text.h"

namespace modhost {

// One step of the file: a run of elements of one kind, a run in which two or
// three kinds take turns one element at a time (a `vn` before each `v`), or a
// line of text.
enum class ObjStep : std::uint8_t { Points, TexCoords, Normals, Polygons, Turns, Line };

// What a kept line is. Each is written as it was; a statement also sets a
// state of the polygons after it, which the writer follows.
enum class ObjLine : std::uint8_t {
    Blank,
    Comment,
    FileLevel, // mtllib, maplib, shadow_obj, trace_obj, call, csh
    FreeForm,  // vp, cstype, curv, surf, end, ...: carried as text
    Surface,   // usemtl
    Group,     // g
    Object,    // o
    Smoothing, // s
    State,     // usemap, lod, bevel, c_interp, d_interp, mg
};

struct ObjItem {
    ObjStep step = ObjStep::Line;
    ObjLine line = ObjLine::Blank;
    // A run: its elements. A statement: the surface, part or smoothing group
    // it sets, or for a state statement the index of its text in `values`.
    // Free-form: how many point, texture and normal numbers it holds.
    std::uint32_t count = 0;
    // Polygons: the index in `states` of the state of the run's first
    // polygon. Turns: the kinds that take turns, in order, two bits each
    // (Points 0, TexCoords 1, Normals 2) above their number in the low two
    // bits. State: which statement (0 usemap ... 5 mg). Free-form: the index
    // of its first number in `references`.
    std::uint32_t extra = 0;
    // A line: where its text ends in `text`; it starts where the line before
    // it ended.
    std::uint64_t end = 0;
    friend bool operator==(const ObjItem&, const ObjItem&) = default;
};

// The state a run of polygons was read in, as the mesh keeps it: surface and
// part numbers, the smoothing group, the object of groups and the value of
// each state statement (per-polygon map values; 0 where the map is absent).
struct ObjRunState {
    std::uint32_t surface = 0, part = 0, smoothing = 0, object = 0;
    std::uint32_t statements[6] = {}; // usemap, lod, bevel, c_interp, d_interp, mg
    friend bool operator==(const ObjRunState&, const ObjRunState&) = default;
};

// A number in a free-form statement that names a point (`curv`, `surf`), a
// texture coordinate or a normal (`surf`'s `v/vt/vn`), with what it named, so
// that the writer can name the same point after the points changed.
struct ObjReference {
    std::uint64_t at = 0;     // offset of its digits in `text`
    std::uint32_t length = 0; // of its digits, a '-' included
    std::uint8_t kind = 0;    // 0 a point, 1 a texture coordinate, 2 a normal
    bool relative = false;    // written as a negative number
    std::uint32_t index = 0;  // what it names, from 0
    // A point's x, y, z and the numbers after them on its `v` line, as bits.
    std::uint64_t point[7] = {};
    std::uint8_t extras = 0;
    friend bool operator==(const ObjReference&, const ObjReference&) = default;
};

// How the corners without a texture coordinate or normal were written, and
// those with a texture coordinate and no normal: `1`, `1/` or `1//`; `1/2` or
// `1/2/`. A file that mixed them has the plain forms.
enum class ObjCornerForm : std::uint8_t { Plain, Slash, TwoSlashes };

struct ObjLayout {
    std::vector<ObjItem> items;
    std::string text; // the kept lines, back to back, without their line ends
    std::vector<ObjRunState> states;
    std::vector<std::string> values; // the texts of the state statements
    std::vector<ObjReference> references;
    // The number text of each column: a `v` line's x, y, z and the numbers
    // after them, a `vt`'s and a `vn`'s numbers. (A `vp` line is kept whole.)
    NumberText point_numbers[7], texture_numbers[3], normal_numbers[3];
    // The `vt` and `vn` rows that no corner and no free-form number named, in
    // order: written while none does, as the file had them. A row a command
    // took the last user of is not among them, and is left out.
    std::vector<std::uint32_t> unused_texture_rows, unused_normal_rows;
    ObjCornerForm bare = ObjCornerForm::Plain;
    ObjCornerForm textured = ObjCornerForm::Plain;
    bool byte_order_mark = false;
    bool crlf = false;         // every line ended in CR LF
    bool last_line_end = true; // the last line had a line end
    bool counts_line = false;  // the first line was modhost's "# modhost mesh: ..."
    bool empty() const { return items.empty(); }
    friend bool operator==(const ObjLayout&, const ObjLayout&) = default;
};

} // namespace modhost
