#!/usr/bin/env python3
"""Makes polygon meshes with the defects a clean-up has to deal with.

The mesh is a tilted grid of shared points inside the +-1000 box, mostly
quads with some quads split into triangles, and these defects:

  two-point polygons   about 2 % of the base polygons (an edge of the polygon)
  one-point polygons   about 1 % (a corner of the polygon)
  duplicate polygons   about 1 %: the same points again, rotated or reversed
  concave n-gons       about 1 % of the cells: an L-shaped 8-gon over three cells
  non-planar quads     about 3 % of the points are lifted out of the plane,
                       so the quads around them are not flat
  coincident points    about 2 % of the points have an exact copy, used by the
                       polygons on the right of the point (an unwelded seam)
  a point at the origin, used by the first polygons
  slivers (--slivers)  off by default: beside that fraction of the polygons
                       whose first corner has a coincident copy, a triangle
                       over the copy, the point itself and the polygon's
                       second corner: a triangle with two corners at one
                       place, which merging leaves with two points

With --attributes every point also carries a texture coordinate and a normal
(OBJ: one `vt` and one `vn` per point, referenced by every corner as
`f v/vt/vn`; PLY: float nx, ny, nz and s, t and uchar red, green, blue per
vertex). The coincident copies carry texture coordinates of their own, one
unit to the right of their original's: a UV seam through coincident points.
With --format ply-float every value is a float: the coordinates, and with
--attributes the normals and texture coordinates, without colours (a file
of float properties only, as scanners and game tools write them).

With --short-polygons no the one- and two-point polygons are left out, and
the rest of the grid is as it was (the same draws of the random numbers).
With --decimals N the numbers are written with N decimals (printf's %.Nf)
instead of Python's shortest text of them.

With --shape it makes instead one of the planar primitives or bent faces of
mesh_primitives.py, for the planarity figures and tests. With --ply-style it
writes such a shape (a sphere unless --shape says) as a PLY file the way some
other kind of writer does (ply_styles.py), in --ply-encoding. With --format stl
or stl-ascii it makes a height field as a triangle soup (mesh_soups.py). With
--obj-style it makes instead a small scene laid out as an OBJ exporter lays it
out (obj_styles.py). With --format off (or coff, noff, cnoff, stoff, 4off,
stcnoff) it makes a grid of quads with duplicate faces and coincident points
as that variant of OFF (mesh_offs.py). With --format glb or gltf it makes the
STL height field as glTF, its triangles in --gltf-primitives primitives
(mesh_gltf.py).

The same arguments always give the same file. Output goes to a temporary file
beside OUTPUT that is renamed into place at the end, so a failed run leaves
nothing behind.

  scripts/make_meshes.py -o examples/grid.obj --polygons 200 --seed 1
  scripts/make_meshes.py -o big.ply --format ply-binary --polygons 10000000
  scripts/make_meshes.py -o sphere.obj --shape sphere --scale 0.01 --offset 1000 --decimals 6
  scripts/make_meshes.py -o field.stl --polygons 1002528
  scripts/make_meshes.py -o grid.off --format cnoff --off-face-colours int
"""

import argparse
import math
import os
import random
import struct
import sys
import tempfile

import mesh_gltf
import mesh_offs
import mesh_primitives
import mesh_soups
import obj_styles
import ply_styles

FORMATS = (("obj", "ply", "ply-binary", "ply-float") + mesh_soups.STL_FORMATS
           + mesh_offs.OFF_FORMATS + mesh_gltf.GLTF_FORMATS)
BINARY = ("ply-binary", "ply-float")


def point_encoder(fmt, decimals):
    """A function that gives one point as the format stores it: text with the
    shortest round-trip digits or a fixed number of decimals, or binary
    doubles, or binary floats (ply-float)."""
    if fmt in BINARY:
        return struct.Struct("<3f" if fmt == "ply-float" else "<3d").pack
    prefix = "v " if fmt == "obj" else ""
    if decimals is None:
        return lambda x, y, z: "%s%r %r %r\n" % (prefix, x, y, z)
    line = prefix + " ".join(["%%.%df" % decimals] * 3) + "\n"
    return lambda x, y, z: line % (x, y, z)


class Stats:
    def __init__(self):
        self.polygons = 0
        self.triangles = 0
        self.two_point = 0
        self.one_point = 0
        self.duplicates = 0
        self.slivers = 0
        self.concave = 0
        self.points = 0
        self.copies = 0
        self.lifted = 0


class Generator:
    def __init__(self, polygons, seed, defects, fmt, attributes=False, slivers=0.0,
                 short_polygons=True, decimals=None):
        self.target = polygons
        self.fmt = fmt
        self.attributes = attributes
        self.short_polygons = short_polygons
        # The text of a coordinate, normal or texture coordinate.
        self.number = "%r" if decimals is None else "%%.%df" % decimals
        self.rng = random.Random(seed)
        self.stats = Stats()
        self.seed_mix = (seed * 2654435761) & 0xFFFFFFFF

        self.width = max(3, math.isqrt(max(polygons - 1, 0)) + 2)  # points per row
        cells = self.width - 1
        rows_expected = polygons // cells + 1
        self.rows_max = 2 * rows_expected + 4
        self.center = (self.width - 1) // 2  # column of the point at the origin
        self.step = 1000.0 / self.rows_max

        self.p_two = 0.02 * defects
        self.p_one = 0.01 * defects
        self.p_dup = 0.01 * defects
        self.p_concave = 0.01 * defects
        self.p_triangles = 0.10
        self.p_sliver = slivers
        self.lift_per_mille = int(round(30 * defects))

        # Coincident copies come first in the file, so that their numbers are
        # known before the grid's extent is.
        wanted = int(round(0.02 * defects * self.width * rows_expected))
        used_rows = max(1, int(rows_expected * 0.8))
        self.copy_of = {}
        self.copy_sources = []
        candidates = self.width * used_rows
        for _ in range(min(wanted, candidates // 2)):
            g = self.rng.randrange(candidates)
            if g not in self.copy_of and g != self.center and g % self.width != self.width - 1:
                self.copy_of[g] = len(self.copy_sources)
                self.copy_sources.append(g)
        # OBJ counts points from 1, PLY from 0.
        self.first = 1 if fmt == "obj" else 0
        self.base = len(self.copy_sources)  # index of grid point (0, 0), from 0
        self.max_row = 0

    # Geometry --------------------------------------------------------------

    def lifted(self, i, j):
        if j == 0 and i == self.center:
            return False
        h = ((i * 73856093) ^ (j * 19349663) ^ self.seed_mix) % 1000
        return h < self.lift_per_mille

    def position(self, g):
        j, i = divmod(g, self.width)
        x = (i - self.center) * self.step
        y = j * self.step
        z = 0.25 * x + 0.125 * y
        if self.lifted(i, j):
            z += 0.4 * self.step
        return x, y, z

    # Polygons --------------------------------------------------------------

    def corner(self, i, j, left):
        """Point number of grid point (i, j) as seen from a cell; the cells on
        the right of a point with a copy use the copy."""
        g = j * self.width + i
        if left:
            c = self.copy_of.get(g)
            if c is not None:
                return self.first + c
        return self.first + self.base + g

    def run(self, out):
        rng = self.rng.random
        emit = self.emitter(out)
        width = self.width
        consumed = set()
        surface = None
        j = 0
        while True:
            if self.fmt == "obj":
                want = "Trim" if (j // 8) % 3 == 2 else "Body"
                if want != surface:
                    out.write(b"usemtl " + want.encode() + b"\n")
                    surface = want
            for i in range(width - 1):
                if (i, j) in consumed:
                    consumed.discard((i, j))
                    continue
                a = self.corner(i, j, True)
                b = self.corner(i + 1, j, False)
                c = self.corner(i + 1, j + 1, False)
                d = self.corner(i, j + 1, True)
                if self.max_row < j + 1:
                    self.max_row = j + 1
                r = rng()
                if r < self.p_concave and i + 2 < width and (i + 1, j) not in consumed:
                    # An L over cells (i, j), (i+1, j) and (i, j+1); (i+1, j+1) is
                    # its reflex corner.
                    poly = [a, b, self.corner(i + 2, j, False), self.corner(i + 2, j + 1, False),
                            self.corner(i + 1, j + 1, False), self.corner(i + 1, j + 2, False),
                            self.corner(i, j + 2, True), d]
                    consumed.add((i + 1, j))
                    consumed.add((i, j + 1))
                    self.max_row = max(self.max_row, j + 2)
                    self.stats.concave += 1
                    if emit(poly):
                        return
                elif r < self.p_concave + self.p_triangles:
                    self.stats.triangles += 1
                    if emit([a, b, c]):
                        return
                    poly = [a, c, d]
                    self.stats.triangles += 1
                    if emit(poly):
                        return
                else:
                    poly = [a, b, c, d]
                    if emit(poly):
                        return
                r = rng()
                # Without short polygons their draws stay, so that the rest
                # of the grid is the same.
                if r < self.p_two:
                    if self.short_polygons:
                        self.stats.two_point += 1
                        if emit(poly[:2]):
                            return
                elif r < self.p_two + self.p_one:
                    if self.short_polygons:
                        self.stats.one_point += 1
                        if emit(poly[:1]):
                            return
                elif r < self.p_two + self.p_one + self.p_dup:
                    self.stats.duplicates += 1
                    if rng() < 0.5:
                        k = 1 + int(rng() * (len(poly) - 1))
                        dup = poly[k:] + poly[:k]
                    else:
                        dup = poly[::-1]
                    if emit(dup):
                        return
                # Without --slivers no random number is drawn here, so the
                # files of every other choice stay as they were.
                if self.p_sliver > 0 and a != self.corner(i, j, False) and rng() < self.p_sliver:
                    self.stats.slivers += 1
                    if emit([a, self.corner(i, j, False), poly[1]]):
                        return
            j += 1

    def emitter(self, out):
        """A function that writes one polygon and says whether the target is
        reached; output is gathered in chunks."""
        chunk = []
        stats = self.stats
        target = self.target
        if self.fmt not in BINARY:
            formats = {}
            head = "f" if self.fmt == "obj" else None

            triple = head and self.attributes

            def encode(poly):
                n = len(poly)
                f = formats.get(n)
                if f is None:
                    f = formats[n] = (head or str(n)) + (" %d/%d/%d" if triple else " %d") * n + "\n"
                return f % (tuple(v for v in poly for _ in range(3)) if triple else tuple(poly))
        else:
            packers = {}

            def encode(poly):
                n = len(poly)
                s = packers.get(n)
                if s is None:
                    s = packers[n] = struct.Struct("<B%dI" % n)
                return s.pack(n, *poly)
        binary = self.fmt in BINARY

        def emit(poly):
            chunk.append(encode(poly))
            stats.polygons += 1
            done = stats.polygons >= target
            if done or len(chunk) >= 65536:
                out.write(b"".join(chunk) if binary else "".join(chunk).encode())
                chunk.clear()
            return done
        return emit

    def write_points(self, out):
        width = self.width
        rows = self.max_row + 1
        self.stats.copies = len(self.copy_sources)
        self.stats.points = self.base + rows * width
        sources = list(self.copy_sources) + list(range(rows * width))
        self.stats.lifted = sum(1 for j in range(rows) for i in range(width) if self.lifted(i, j))
        binary = self.fmt in BINARY
        attributes = self.attributes
        floats = self.fmt == "ply-float"
        pack = struct.Struct(("<3f3f2f" if floats else "<3d3f2f3B") if attributes else
                             "<3f" if floats else "<3d").pack
        chunk = []
        prefix = "v " if self.fmt == "obj" else ""
        # The plane's normal (z = x / 4 + y / 8), as a float.
        length = math.sqrt(0.25 ** 2 + 0.125 ** 2 + 1.0)
        normal = tuple(struct.unpack("<f", struct.pack("<f", c / length))[0]
                       for c in (-0.25, -0.125, 1.0))
        extra = []  # OBJ: the vt and vn lines, after the points
        number = self.number
        point_line = prefix + " ".join([number] * 3) + "\n"
        vt_line = "vt " + " ".join([number] * 2) + "\n"
        ply_row = " ".join([number] * 8 + ["%d"] * 3) + "\n"

        def flush(force=False):
            if force or len(chunk) >= 65536:
                out.write(b"".join(chunk) if binary else "".join(chunk).encode())
                chunk.clear()
        for n, g in enumerate(sources):
            x, y, z = self.position(g)
            if not attributes:
                if binary:
                    chunk.append(pack(x, y, z))
                else:
                    chunk.append(point_line % (x, y, z))
                flush()
                continue
            j, i = divmod(g, width)
            # Texture coordinates as floats, so PLY and OBJ hold the same values.
            u, v = struct.unpack("<2f", struct.pack("<2f", i / (width - 1) + (1.0 if n < self.base else 0.0),
                                                    j / rows))
            rgb = ((i * 7) % 256, (j * 11) % 256, 128)
            if floats:
                chunk.append(pack(x, y, z, *normal, u, v))
            elif binary:
                chunk.append(pack(x, y, z, *normal, u, v, *rgb))
            elif self.fmt == "obj":
                chunk.append(point_line % (x, y, z))
                extra.append(vt_line % (u, v))
            else:
                chunk.append(ply_row % ((x, y, z) + normal + (u, v) + rgb))
            flush()
        flush(True)
        if extra:
            for start in range(0, len(extra), 65536):
                out.write("".join(extra[start:start + 65536]).encode())
            vn = ("vn " + " ".join([number] * 3) + "\n") % normal
            for start in range(0, len(sources), 65536):
                out.write((vn * min(65536, len(sources) - start)).encode())


def ply_header(fmt, points, polygons, attributes=False):
    encoding = "ascii" if fmt == "ply" else "binary_little_endian"
    values = ("property float nx\nproperty float ny\nproperty float nz\n"
              "property float s\nproperty float t\n" +
              ("" if fmt == "ply-float" else
               "property uchar red\nproperty uchar green\nproperty uchar blue\n")) if attributes else ""
    kind = "float" if fmt == "ply-float" else "double"
    return ("ply\nformat %s 1.0\ncomment made by make_meshes.py\n"
            "element vertex %d\nproperty %s x\nproperty %s y\nproperty %s z\n%s"
            "element face %d\nproperty list uchar uint vertex_indices\nend_header\n"
            % (encoding, points, kind, kind, kind, values, polygons)).encode()


def write_shape(out, args, fmt):
    """Writes one of mesh_primitives' shapes whole; returns its counts."""
    points, polygons = mesh_primitives.make(args.shape, args.scale, args.offset, args.angle,
                                            args.lift)
    if args.ply_style:
        return ply_styles.write(out, args.ply_style, args.ply_encoding, points, polygons)
    encode = point_encoder(fmt, args.decimals)
    binary = fmt in BINARY
    if fmt == "obj":
        out.write(b"# made by make_meshes.py --shape %s\n" % args.shape.encode())
    else:
        out.write(ply_header(fmt, len(points), len(polygons)))
    text = [encode(*p) for p in points]
    for poly in polygons:
        if binary:
            text.append(struct.pack("<B%dI" % len(poly), len(poly), *poly))
        elif fmt == "obj":
            text.append("f " + " ".join(str(i + 1) for i in poly) + "\n")
        else:
            text.append("%d " % len(poly) + " ".join(map(str, poly)) + "\n")
    out.write(b"".join(text) if binary else "".join(text).encode())
    return len(points), len(polygons)


def main(argv):
    parser = argparse.ArgumentParser(
        description="Makes meshes with known defects (OBJ or PLY) for examples and benchmarks.")
    parser.add_argument("-o", "--output", required=True, help="the file to write")
    parser.add_argument("--polygons", type=int, default=1000, help="polygons to make (default 1000)")
    parser.add_argument("--seed", type=int, default=1, help="random seed (default 1)")
    parser.add_argument("--format", choices=FORMATS,
                        help="obj, ply (ASCII), ply-binary (little endian, double "
                             "coordinates) or ply-float (little endian, every value a float, "
                             "no colours), stl (binary) or stl-ascii (a height field "
                             "of --polygons triangles), off, coff, noff, cnoff, stoff, 4off or "
                             "stcnoff (a grid of quads as that OFF variant); "
                             "default: from the output name")
    parser.add_argument("--defects", type=float, default=1.0,
                        help="scale of every defect rate (0: no defects; default 1)")
    parser.add_argument("--slivers", type=float, default=0.0,
                        help="of the polygons whose first corner has a coincident copy, this "
                             "fraction is followed by a triangle over the copy, the point and "
                             "the polygon's second corner (default 0: none)")
    parser.add_argument("--attributes", action="store_true",
                        help="texture coordinates and normals on every point (and colours in PLY)")
    parser.add_argument("--short-polygons", choices=("yes", "no"), default="yes",
                        help="the grid: with its one- and two-point polygons (default yes); no "
                             "leaves them out and the rest of the grid as it was")
    parser.add_argument("--decimals", type=int,
                        help="text formats: this many decimals per coordinate (and per normal "
                             "and texture coordinate) (default: the shortest digits that give "
                             "the number back)")
    parser.add_argument("--shape", choices=mesh_primitives.SHAPES,
                        help="instead of the grid with defects: a planar primitive (cube, "
                             "sphere, torus, cylinder, grid) or a row of bent squares (folded "
                             "by --angle, lifted by --lift)")
    parser.add_argument("--scale", type=float, default=1.0, help="--shape: its size (default 1)")
    parser.add_argument("--offset", type=float, default=0.0,
                        help="--shape: moved by this times (1, -1, 1) (default 0)")
    parser.add_argument("--angle", type=float, default=1.0,
                        help="--shape folded: the fold in degrees (default 1)")
    parser.add_argument("--lift", type=float, default=0.01,
                        help="--shape lifted: the lift as a fraction of the side (default 0.01)")
    parser.add_argument("--ply-style", choices=ply_styles.STYLES,
                        help="the shape as a PLY file in this writer's style (ply_styles.py)")
    parser.add_argument("--ply-encoding", choices=ply_styles.ENCODINGS,
                        help="--ply-style: the PLY encoding (default ascii)")
    parser.add_argument("--stl-header", default="made by make_meshes.py",
                        help="stl: the header's text (binary) or the solid's name (ASCII)")
    parser.add_argument("--obj-style", choices=sorted(obj_styles.STYLES),
                        help="instead of the grid: a cube and a pyramid in the layout of an OBJ "
                             "exporter (obj_styles.py)")
    parser.add_argument("--objects", type=int, default=1,
                        help="--obj-style: this many cubes and pyramids (default 1)")
    parser.add_argument("--off-colours", choices=("int", "float"), default="int",
                        help="OFF with C: per-point colours as 4 integers 0-255 (default) or 3 "
                             "floats 0-1")
    parser.add_argument("--off-face-colours", choices=("int", "float"),
                        help="OFF: a colour after each face's points, 3 integers or 4 floats")
    parser.add_argument("--off-inline", action="store_true",
                        help="OFF: the counts on the keyword's line")
    parser.add_argument("--number-format",
                        help="stl-ascii and OFF: printf's format for every number that is no "
                             "integer, e.g. %%f, %%.6e, %%g or %%.17g (default: Python's "
                             "shortest text of it)")
    parser.add_argument("--gltf-primitives", type=int, default=1,
                        help="glb, gltf: the primitives the triangles are split into (default 1)")
    parser.add_argument("--quiet", action="store_true", help="no summary on standard error")
    args = parser.parse_args(argv)
    if args.ply_style:
        args.shape = args.shape or "sphere"
        args.ply_encoding = args.ply_encoding or "ascii"
    elif args.ply_encoding:
        parser.error("--ply-encoding goes with --ply-style")

    fmt = args.format
    if fmt is None:
        ext = os.path.splitext(args.output)[1].lower()
        if ext == ".obj":
            fmt = "obj"
        elif ext == ".ply":
            fmt = "ply"
        elif ext == ".stl":
            fmt = "stl"
        elif ext == ".off":
            fmt = "off"
        elif ext in (".glb", ".gltf"):
            fmt = ext[1:]
        else:
            parser.error("cannot tell the format from %r: use --format" % args.output)
    if args.polygons < 1:
        parser.error("--polygons must be at least 1")
    if not 0 <= args.defects <= 10:
        parser.error("--defects must be between 0 and 10")
    if not 0 <= args.slivers <= 1:
        parser.error("--slivers must be between 0 and 1")
    if args.shape and args.slivers:
        parser.error("--slivers goes with the grid, not with --shape")
    if args.decimals is not None and not 0 <= args.decimals <= 17:
        parser.error("--decimals must be between 0 and 17")
    if args.decimals is not None and fmt in BINARY:
        parser.error("--decimals is for the text formats (obj, ply)")
    if args.shape and args.attributes:
        parser.error("--attributes goes with the grid, not with --shape")
    if args.ply_style and (fmt == "obj" or args.decimals is not None):
        parser.error("--ply-style writes PLY in the style's own number forms")
    if not (math.isfinite(args.scale) and args.scale > 0 and math.isfinite(args.offset)):
        parser.error("--scale must be a positive number and --offset a number")

    soup = fmt in mesh_soups.STL_FORMATS + mesh_gltf.GLTF_FORMATS
    if args.gltf_primitives < 1 or (args.gltf_primitives != 1
                                    and fmt not in mesh_gltf.GLTF_FORMATS):
        parser.error("--gltf-primitives is 1 or more, for glb and gltf")
    if soup and (args.shape or args.decimals is not None or args.slivers or args.defects != 1.0):
        parser.error("--format %s makes a height field: no --shape, --decimals, --slivers or "
                     "--defects" % fmt)

    if args.short_polygons == "no" and (args.shape or soup or args.obj_style
                                        or fmt in mesh_offs.OFF_FORMATS):
        parser.error("--short-polygons goes with the grid")

    if args.obj_style:
        if fmt != "obj" or args.shape or args.attributes or args.slivers or args.objects < 1:
            parser.error("--obj-style makes OBJ, without --shape, --attributes or --slivers, "
                         "with --objects 1 or more")
        return obj_styles.write(args.output, args.obj_style, args.objects, args.quiet)

    off = fmt in mesh_offs.OFF_FORMATS
    if off and (args.shape or args.decimals is not None or args.slivers or args.defects != 1.0
                or args.attributes):
        parser.error("--format %s makes a grid of its own: no --shape, --decimals, --slivers, "
                     "--defects or --attributes" % fmt)
    if not off and (args.off_face_colours or args.off_inline or args.off_colours != "int"):
        parser.error("--off-colours, --off-face-colours and --off-inline go with an OFF format")
    if args.number_format is not None:
        if not (off or fmt == "stl-ascii"):
            parser.error("--number-format goes with stl-ascii and the OFF formats")
        try:
            args.number_format % 0.5
        except (TypeError, ValueError):
            parser.error("--number-format takes one printf format of a number, such as %.6e")

    if args.shape or soup or off:
        directory = os.path.dirname(os.path.abspath(args.output))
        try:
            fd, tmp = tempfile.mkstemp(dir=directory, prefix=".make_meshes.")
            try:
                with os.fdopen(fd, "wb") as out:
                    if fmt in mesh_gltf.GLTF_FORMATS:
                        points, polygons = mesh_gltf.write_gltf(out, args, fmt)
                    elif soup:
                        points, polygons = mesh_soups.write_stl(out, args, fmt)
                    elif off:
                        points, polygons = mesh_offs.write_off(out, args, fmt)
                    else:
                        points, polygons = write_shape(out, args, fmt)
                mask = os.umask(0)
                os.umask(mask)
                os.chmod(tmp, 0o666 & ~mask)
                os.replace(tmp, args.output)
            except BaseException:
                os.unlink(tmp)
                raise
        except OSError as e:
            print("make_meshes.py: cannot write %s: %s" % (args.output, e.strerror or e),
                  file=sys.stderr)
            return 1
        if not args.quiet:
            print("%s: %s, %d points, %d polygons"
                  % (args.output, "height field" if soup else "OFF grid" if off else args.shape,
                     points, polygons),
                  file=sys.stderr)
        return 0

    gen = Generator(args.polygons, args.seed, args.defects, fmt, args.attributes, args.slivers,
                    args.short_polygons == "yes", args.decimals)
    directory = os.path.dirname(os.path.abspath(args.output))
    try:
        with tempfile.TemporaryFile(dir=directory) as faces:
            gen.run(faces)
            faces.seek(0)
            fd, tmp = tempfile.mkstemp(dir=directory, prefix=".make_meshes.")
            try:
                with os.fdopen(fd, "wb") as out:
                    stats = gen.stats
                    # The points' count is known only now; the header goes first.
                    body = tempfile.TemporaryFile(dir=directory)
                    with body:
                        gen.write_points(body)
                        if fmt == "obj":
                            out.write(b"# made by make_meshes.py --polygons %d --seed %d\n"
                                      % (args.polygons, args.seed))
                        else:
                            out.write(ply_header(fmt, stats.points, stats.polygons,
                                                 args.attributes))
                        body.seek(0)
                        while True:
                            block = body.read(1 << 22)
                            if not block:
                                break
                            out.write(block)
                    while True:
                        block = faces.read(1 << 22)
                        if not block:
                            break
                        out.write(block)
                mask = os.umask(0)
                os.umask(mask)
                os.chmod(tmp, 0o666 & ~mask)
                os.replace(tmp, args.output)
            except BaseException:
                os.unlink(tmp)
                raise
    except OSError as e:
        print("make_meshes.py: cannot write %s: %s" % (args.output, e.strerror or e),
              file=sys.stderr)
        return 1

    if not args.quiet:
        s = gen.stats
        print("%s: %d points (%d coincident copies, %d lifted, one at the origin), "
              "%d polygons (%d triangles, %d concave 8-gons, %d two-point, %d one-point, "
              "%d duplicates)"
              % (args.output, s.points, s.copies, s.lifted, s.polygons, s.triangles,
                 s.concave, s.two_point, s.one_point, s.duplicates)
              + (", %d slivers" % s.slivers if args.slivers else ""), file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
