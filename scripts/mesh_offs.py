"""OFF files for make_meshes.py: a grid of quads with the defects a clean-up
removes, in each variant of the format.

A grid of N x N quads (N from --polygons) over shared points whose heights
come from an integer hash, so every machine makes the same bytes; one point in
ten has a coincident copy, with the same values, that the quads on its right
use (an unwelded seam); one face in twenty is followed by a copy of itself
turned round, and one in fifty by a face of its first two points. The variant
is the keyword's: per point a normal (N), a colour (C: 4 integers 0-255, or
with --off-colours float 3 floats 0-1), texture coordinates (ST), a fourth
coordinate (4). With --off-face-colours each face ends in its colour (3
integers or 4 floats). The file starts with comment lines, a blank line and
the keyword, and a comment comes before the counts; --off-inline writes the
counts on the keyword's line. With --number-format every number that is no
integer (coordinates, normals, float colours, texture coordinates, the fourth
coordinate) is written in that printf format instead of Python's shortest
text.

  off, coff, noff, cnoff, stoff, 4off, stcnoff   the variant of that keyword
"""

import math

OFF_FORMATS = ("off", "coff", "noff", "cnoff", "stoff", "4off", "stcnoff")


def keyword(fmt):
    return fmt.upper()


def write_off(out, args, fmt):
    """Writes the grid; returns (points, faces)."""
    n = max(1, math.isqrt(max(args.polygons, 1)))
    kw = keyword(fmt)
    body = kw[:-3]
    st, colour, normal = body.startswith("ST"), "C" in body, "N" in body
    four = body.endswith("4")
    float_colours = args.off_colours == "float"
    form = args.number_format

    def num(x, text=None):
        """x as the file writes a number that is no integer: in --number-format, or
        by default in Python's shortest text (or the literal `text`)."""
        if form:
            return form % x
        return text if text is not None else "%r" % x

    points = []  # (grid point, is a copy)
    index = {}
    for j in range(n + 1):
        for i in range(n + 1):
            index[(i, j)] = len(points)
            points.append((i, j))
    copies = {}
    for j in range(n + 1):
        for i in range(n):
            if ((i * 73856093) ^ (j * 19349663)) % 10 == 3:
                copies[(i, j)] = len(points)
                points.append((i, j))

    def position(i, j):
        h = ((i * 83492791) ^ (j * 2654435761)) % 1000
        return (i * 0.5 - 10.0, j * 0.25 + 3.0, h / 200.0)

    def values(i, j):
        v = []
        if four:
            v.append(num(1.0 + ((i + j) % 4) / 4.0))
        if normal:
            length = math.sqrt(1.0 + (i % 3) ** 2)
            v += [num(i % 3 / length), num(0.0, "0"), num(1.0 / length)]
        if colour:
            if float_colours:
                v += [num((i % 5) / 4.0), num((j % 3) / 2.0), num(0.5, "0.5")]
            else:
                v += ["%d" % (i * 7 % 256), "%d" % (j * 11 % 256), "128", "255"]
        if st:
            v += [num(i / n), num(j / n)]
        return v

    faces = []
    for j in range(n):
        for i in range(n):
            a = copies.get((i, j), index[(i, j)])
            d = copies.get((i, j + 1), index[(i, j + 1)])
            quad = [a, index[(i + 1, j)], index[(i + 1, j + 1)], d]
            k = j * n + i
            faces.append((quad, k))
            if k % 20 == 7:
                faces.append((quad[::-1], k))
            if k % 50 == 11:
                faces.append((quad[:2], k))

    def face_colour(k):
        if not args.off_face_colours:
            return ""
        if args.off_face_colours == "float":
            return " %s %s %s %s" % (num((k % 4) / 4.0), num((k % 8) / 8.0), num(0.25, "0.25"),
                                     num(1.0, "1"))
        return " %d %d %d" % (k * 13 % 256, k * 29 % 256, 200)

    text = ["# made by make_meshes.py --format %s\n# a grid of %d x %d quads\n\n" % (fmt, n, n)]
    counts = "%d %d 0\n" % (len(points), len(faces))
    if args.off_inline:
        text.append("%s %s" % (kw, counts))
    else:
        text.append("%s\n# points, faces, edges\n%s" % (kw, counts))
    for i, j in points:
        text.append(" ".join([num(c) for c in position(i, j)] + values(i, j)) + "\n")
    for quad, k in faces:
        text.append("%d %s%s\n" % (len(quad), " ".join(map(str, quad)), face_colour(k)))
    out.write("".join(text).encode())
    return len(points), len(faces)
