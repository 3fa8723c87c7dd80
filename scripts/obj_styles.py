"""OBJ files laid out the ways exporters lay them out, for make_meshes.py
--obj-style: the order of `o`, `g`, `usemtl` and `s`, comments before, between
and after the elements, CRLF line ends and a byte order mark, the corner forms
`v/` and `v//`, file-level lines such as `call` among the elements, a `vn`
before each `v`, free-form curves and surfaces with their `vp` points, and a
last line without a line end.

Each style writes the same kind of scene: a cube and a pyramid (more copies of
the pair with --objects), each an object of its own with a material, with
texture coordinates and normals where the style has them. Numbers are written
as the shortest text that gives the double back (1, 0.5, -0.25), as modhost
writes them, so that a file read and written back by modhost has the same
bytes: the styles are its fixtures for that.

  scripts/make_meshes.py -o crlf.obj --obj-style crlf-bom
  scripts/make_meshes.py -o many.obj --obj-style objects --objects 1000
"""

import os
import sys
import tempfile

CUBE_POINTS = [(x, y, z) for z in (-1, 1) for y in (-1, 1) for x in (-1, 1)]
CUBE_FACES = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
CUBE_NORMALS = [(0, 0, -1), (0, 0, 1), (0, -1, 0), (0, 1, 0), (-1, 0, 0), (1, 0, 0)]
PYRAMID_POINTS = [(2, -1, -1), (4, -1, -1), (4, 1, -1), (2, 1, -1), (3, 0, 0.5)]
PYRAMID_FACES = [(0, 3, 2, 1), (0, 1, 4), (1, 2, 4), (2, 3, 4), (3, 0, 4)]
PYRAMID_NORMALS = [(0, 0, -1), (0, -0.6, 0.8), (0.6, 0, 0.8), (0, 0.6, 0.8), (-0.6, 0, 0.8)]
# Texture coordinates: a quad's corners, a triangle's three.
QUAD_UV = [(0, 0), (1, 0), (1, 1), (0, 1)]
TRIANGLE_UV = [(0, 0), (1, 0), (0.5, 1)]


def number(x):
    """The shortest text that reads back as the double: repr without '.0'."""
    text = repr(float(x))
    return text[:-2] if text.endswith(".0") else text


def numbers(values):
    return " ".join(number(v) for v in values)


class Piece:
    """One object of the scene: its points, and per face its point, texture
    and normal numbers from 0 within the object."""

    def __init__(self, name, material, points, faces, normals, shift):
        self.name = name
        self.material = material
        self.points = [(x + shift, y, z) for x, y, z in points]
        self.faces = faces
        self.normals = normals
        self.uv = []
        self.corner_uv = []
        for face in faces:
            uv = QUAD_UV if len(face) == 4 else TRIANGLE_UV
            self.corner_uv.append(list(range(len(self.uv), len(self.uv) + len(face))))
            self.uv.extend(uv)


def scene(objects):
    pieces = []
    for k in range(objects):
        shift = 6 * k
        suffix = "" if k == 0 else ".%03d" % k
        pieces.append(Piece("Cube" + suffix, "Paint", CUBE_POINTS, CUBE_FACES, CUBE_NORMALS,
                            shift))
        pieces.append(Piece("Pyramid" + suffix, "Stone", PYRAMID_POINTS, PYRAMID_FACES,
                            PYRAMID_NORMALS, shift))
    return pieces


class Numbering:
    """Where each object's points, texture coordinates and normals start in
    the file (OBJ counts from 1)."""

    def __init__(self):
        self.v = self.vt = self.vn = 1


def corners(piece, f, base, form):
    """The corners of face f of a piece in one of the forms: 'v', 'v/vt',
    'v//vn', 'v/vt/vn', 'v/' or 'v//'."""
    out = []
    for c, p in enumerate(piece.faces[f]):
        v = base.v + p
        t = base.vt + piece.corner_uv[f][c]
        n = base.vn + f
        out.append({"v": "%d" % v, "v/vt": "%d/%d" % (v, t), "v//vn": "%d//%d" % (v, n),
                    "v/vt/vn": "%d/%d/%d" % (v, t, n), "v/": "%d/" % v, "v//": "%d//" % v}[form])
    return " ".join(out)


def advance(base, piece):
    base.v += len(piece.points)
    base.vt += len(piece.uv)
    base.vn += len(piece.normals)


def objects(pieces, normals_first=False):
    """Each object in turn: `o`, its points, texture coordinates and normals,
    then its material and smoothing and its faces (the order Blender's
    exporters use; the newer one writes the normals first and `s 0`)."""
    lines = ["# made by make_meshes.py --obj-style", "mtllib scene.mtl"]
    base = Numbering()
    for i, piece in enumerate(pieces):
        lines.append("o " + piece.name)
        lines += ["v " + numbers(p) for p in piece.points]
        uv = ["vt " + numbers(t) for t in piece.uv]
        vn = ["vn " + numbers(n) for n in piece.normals]
        lines += vn + uv if normals_first else uv + vn
        if normals_first:
            lines += ["s 0", "usemtl " + piece.material]
        else:
            lines += ["usemtl " + piece.material, "s off" if i % 2 == 0 else "s 1"]
        lines += ["f " + corners(piece, f, base, "v/vt/vn") for f in range(len(piece.faces))]
        advance(base, piece)
    return lines


def groups_with_counts(pieces):
    """Comments between the blocks that count them, blank lines, and `g`,
    `usemtl`, `s` before the faces (as 3ds Max writes them)."""
    lines = ["# made by make_meshes.py --obj-style", "#", "mtllib scene.mtl", "#"]
    base = Numbering()
    for piece in pieces:
        lines += ["", "#", "# object " + piece.name, "#", ""]
        lines += ["v " + numbers(p) for p in piece.points]
        lines += ["# %d vertices" % len(piece.points), ""]
        lines += ["vn " + numbers(n) for n in piece.normals]
        lines += ["# %d vertex normals" % len(piece.normals), ""]
        lines += ["vt " + numbers(t) for t in piece.uv]
        lines += ["# %d texture coords" % len(piece.uv), ""]
        lines += ["g " + piece.name, "usemtl " + piece.material, "s 2"]
        lines += ["f " + corners(piece, f, base, "v/vt/vn") for f in range(len(piece.faces))]
        lines += ["# %d polygons" % len(piece.faces), ""]
        advance(base, piece)
    return lines


def material_first(pieces):
    """Every point, texture coordinate and normal first, then per object its
    material before its group, its smoothing group before both."""
    lines = ["# made by make_meshes.py --obj-style", "mtllib scene.mtl"]
    for piece in pieces:
        lines += ["v " + numbers(p) for p in piece.points]
    for piece in pieces:
        lines += ["vt " + numbers(t) for t in piece.uv]
    for piece in pieces:
        lines += ["vn " + numbers(n) for n in piece.normals]
    base = Numbering()
    for i, piece in enumerate(pieces):
        lines += ["s %d" % (i + 1), "usemtl " + piece.material, "g " + piece.name]
        lines += ["f " + corners(piece, f, base, "v/vt/vn") for f in range(len(piece.faces))]
        advance(base, piece)
    return lines


def normal_per_point(pieces):
    """A `vn` before each `v` (a normal per point, as MeshLab writes them),
    the counts in comments before and after, faces `v//vn`."""
    points = sum(len(p.points) for p in pieces)
    faces = sum(len(p.faces) for p in pieces)
    lines = ["# made by make_meshes.py --obj-style", "# Vertices: %d" % points,
             "# Faces: %d" % faces, "####"]
    for piece in pieces:
        for p in piece.points:
            lines += ["vn " + numbers((0, p[1], p[2])), "v " + numbers(p)]
    lines.append("# %d vertices, 0 vertices normals" % points)
    first = 1
    for piece in pieces:
        for face in piece.faces:
            lines.append("f " + " ".join("%d//%d" % (first + p, first + p) for p in face))
        first += len(piece.points)
    lines.append("# %d faces, 0 coords texture" % faces)
    lines.append("# End of File")
    return lines


def plain_corners(pieces, form):
    """Points and faces only, each corner written `v/` or `v//` (a slicer's
    platform meshes, a compression library's files), in groups."""
    lines = ["# made by make_meshes.py --obj-style"]
    base = Numbering()
    for piece in pieces:
        lines += ["v " + numbers(p) for p in piece.points]
        lines.append("g " + piece.name)
        lines += ["f " + corners(piece, f, base, form) for f in range(len(piece.faces))]
        advance(base, piece)
    return lines


def file_level_lines(pieces):
    """`call`, `csh`, `maplib`, `shadow_obj` and `trace_obj` lines among the
    elements, where the file has them."""
    lines = ["# made by make_meshes.py --obj-style", "mtllib scene.mtl", "maplib wood.map"]
    base = Numbering()
    for i, piece in enumerate(pieces):
        lines += ["v " + numbers(p) for p in piece.points]
        lines.append("call %s.obj %d" % (piece.name.lower(), i))
        lines += ["usemtl " + piece.material, "o " + piece.name]
        lines += ["f " + corners(piece, f, base, "v") for f in range(len(piece.faces))]
        lines.append("shadow_obj %s_shadow.obj" % piece.name.lower())
        advance(base, piece)
    lines += ["trace_obj trace.obj", "csh echo done"]
    return lines


def free_form(pieces):
    """Polygons beside free-form geometry: a B-spline curve through points of
    the mesh and points of its own (numbers from 1 and relative ones), a
    trimmed Bezier patch over a face's points with texture coordinates and
    normals, and the parameter-space points (`vp`) of its trimming curve."""
    lines = ["# made by make_meshes.py --obj-style"]
    base = Numbering()
    for piece in pieces:
        lines.append("o " + piece.name)
        lines += ["v " + numbers(p) for p in piece.points]
        lines += ["vt " + numbers(t) for t in piece.uv]
        lines += ["vn " + numbers(n) for n in piece.normals]
        lines += ["usemtl " + piece.material]
        lines += ["f " + corners(piece, f, base, "v/vt/vn") for f in range(len(piece.faces))]
        # Two control points of the curve's own, right before it.
        x = piece.points[0][0]
        lines += ["v %s 0 2" % number(x), "v %s 0 2.5" % number(x + 1)]
        lines += ["cstype bspline", "deg 3",
                  "curv 0 1 %d %d -2 -1" % (base.v, base.v + 1),
                  "parm u 0 0 0 0 1 1 1 1", "end"]
        face = piece.faces[0]
        patch = " ".join("%d/%d/%d" % (base.v + p, base.vt + piece.corner_uv[0][c], base.vn)
                         for c, p in enumerate(face[:4]))
        lines += ["vp 0.25 0.25", "vp 0.75 0.25", "vp 0.5 0.75",
                  "cstype bezier", "deg 1 1", "surf 0 1 0 1 " + patch,
                  "parm u 0 1", "parm v 0 1", "trim 0 1 1", "end",
                  "cstype bspline", "deg 1", "curv2 -3 -2 -1 -3", "parm u 0 0 0.25 0.5 1 1",
                  "end"]
        base.v += len(piece.points) + 2
        base.vt += len(piece.uv)
        base.vn += len(piece.normals)
    return lines


# name: (what it shows, its lines, its line end, a byte order mark, a line
# end after the last line)
STYLES = {
    "objects": ("o, v, vt, vn, usemtl, s, f per object", lambda s: objects(s), "\n", False,
                True),
    "objects-normals-first": ("o, v, vn, vt, s 0, usemtl, f per object",
                              lambda s: objects(s, normals_first=True), "\n", False, True),
    "groups-with-counts": ("comments and blank lines between the blocks; g, usemtl, s",
                           groups_with_counts, "\n", False, True),
    "material-first": ("all points first; s, usemtl, g before each object's faces",
                       material_first, "\n", False, True),
    "normal-per-point": ("a vn before each v, f v//vn, comments before and after",
                         normal_per_point, "\n", False, True),
    "crlf-bom": ("the objects style with CRLF line ends and a byte order mark",
                 lambda s: objects(s), "\r\n", True, True),
    "slash-corners": ("f v/ v/ v/", lambda s: plain_corners(s, "v/"), "\n", False, True),
    "two-slash-corners": ("f v// v// v//", lambda s: plain_corners(s, "v//"), "\n", False,
                          True),
    "file-level-lines": ("call, csh, maplib, shadow_obj, trace_obj among the elements",
                         file_level_lines, "\n", False, True),
    "free-form": ("curves and surfaces with vp points beside the polygons", free_form, "\n",
                  False, True),
    "no-last-line-end": ("the objects style without a line end after its last face",
                         lambda s: objects(s), "\n", False, False),
}


def make(style, objects=1):
    """The bytes of a file in `style` with `objects` copies of the cube and
    the pyramid."""
    _, lines, end, mark, last_end = STYLES[style]
    text = end.join(lines(scene(objects))) + (end if last_end else "")
    return (b"\xef\xbb\xbf" if mark else b"") + text.encode()


def write(path, style, objects, quiet):
    """Writes the file through a temporary file beside it, renamed into place
    at the end, so that a failed run leaves nothing behind; 0 on success."""
    try:
        fd, tmp = tempfile.mkstemp(dir=os.path.dirname(os.path.abspath(path)),
                                   prefix=".make_meshes.")
        try:
            with os.fdopen(fd, "wb") as out:
                out.write(make(style, objects))
            mask = os.umask(0)
            os.umask(mask)
            os.chmod(tmp, 0o666 & ~mask)
            os.replace(tmp, path)
        except BaseException:
            os.unlink(tmp)
            raise
    except OSError as e:
        print("make_meshes.py: cannot write %s: %s" % (path, e.strerror or e), file=sys.stderr)
        return 1
    if not quiet:
        print("%s: OBJ style %s, %d cubes and %d pyramids" % (path, style, objects, objects),
              file=sys.stderr)
    return 0
