"""Triangle-soup formats for make_meshes.py: a height field as STL.

A height field of N x N cells (N from --polygons: two triangles a cell),
each facet with its three corners of its own, as STL files are: merging the
coincident points is what makes a mesh of it. Heights come from an integer
hash, so every machine makes the same bytes.

  stl        binary: the 80-byte header (--stl-header, zero-padded), the
             count, and per facet its float normal (of its corners, by its
             winding), its three corners and its attribute word (0, or with
             --attributes a number of its own)
  stl-ascii  the same facets as text, in `solid NAME` ... `endsolid NAME`,
             each number in --number-format (default: Python's shortest text)
"""

import math
import struct

STL_FORMATS = ("stl", "stl-ascii")


def as_float(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def height_field(polygons):
    """The facets of the field: (normal, corners, attribute word) each."""
    n = max(1, math.isqrt(max(polygons // 2, 1)))
    step = 1000.0 / n

    def point(i, j):
        h = ((i * 73856093) ^ (j * 19349663)) % 1000
        return (as_float(i * step - 500.0), as_float(j * step - 500.0), as_float(h / 100.0))

    def normal(a, b, c):
        u = [b[k] - a[k] for k in range(3)]
        v = [c[k] - a[k] for k in range(3)]
        w = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
        length = math.sqrt(sum(x * x for x in w))
        return tuple(as_float(x / length) for x in w)

    count = 0
    for j in range(n):
        for i in range(n):
            a, b, c, d = point(i, j), point(i + 1, j), point(i + 1, j + 1), point(i, j + 1)
            for tri in ((a, b, c), (a, c, d)):
                yield normal(*tri), tri, (i * 31 + j * 17 + count) & 0x7FFF or 1
                count += 1


def write_stl(out, args, fmt):
    """Writes the field; returns (points, facets)."""
    facets = list(height_field(args.polygons))
    if fmt == "stl":
        header = args.stl_header.encode()[:80]
        out.write(header + b"\0" * (80 - len(header)) + struct.pack("<I", len(facets)))
        pack = struct.Struct("<12fH").pack
        chunk = []
        for n, tri, word in facets:
            chunk.append(pack(*n, *tri[0], *tri[1], *tri[2], word if args.attributes else 0))
            if len(chunk) >= 65536:
                out.write(b"".join(chunk))
                chunk.clear()
        out.write(b"".join(chunk))
    else:
        f = args.number_format or "%r"
        facet = "  facet normal %s %s %s\n    outer loop\n" % (f, f, f)
        vertex = "      vertex %s %s %s\n" % (f, f, f)
        text = ["solid %s\n" % args.stl_header]
        for n, tri, _ in facets:
            text.append(facet % n)
            for p in tri:
                text.append(vertex % p)
            text.append("    endloop\n  endfacet\n")
        text.append("endsolid %s\n" % args.stl_header)
        out.write("".join(text).encode())
    return 3 * len(facets), len(facets)
