"""Planar primitives and bent faces for make_meshes.py --shape.

Every face of cube, sphere, torus, cylinder and grid is planar by construction
(squares, rectangles, isosceles trapezoids, regular polygons), so a planarity
test that selects one of them is seeing the rounding of the stored numbers.
folded and lifted are faces a person sees as bent, for the other side of that
test. Each shape is turned by one fixed rotation, so that no face lies in an
axis plane (where rounding would leave one coordinate exact), then scaled and
moved by offset * (1, -1, 1).

A shape is (points, polygons): points as (x, y, z) floats, polygons as lists
of point numbers from 0, wound counter-clockwise seen from outside.
"""

import math

SHAPES = ("cube", "sphere", "torus", "cylinder", "grid", "folded", "lifted")


def _rotation():
    # Turns of 0.5, 0.7 and 0.9 radians about x, y and z, in that order.
    m = [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]
    for axis, a in ((0, 0.5), (1, 0.7), (2, 0.9)):
        c, s = math.cos(a), math.sin(a)
        i, j = [k for k in range(3) if k != axis]
        r = [[1.0 if p == q else 0.0 for q in range(3)] for p in range(3)]
        r[i][i], r[i][j], r[j][i], r[j][j] = c, -s, s, c
        m = [[sum(r[p][k] * m[k][q] for k in range(3)) for q in range(3)] for p in range(3)]
    return m


def _place(points, scale, offset):
    m = _rotation()
    move = (offset, -offset, offset)
    return [tuple(scale * sum(m[i][k] * p[k] for k in range(3)) + move[i] for i in range(3))
            for p in points]


def cube():
    pts = [(x, y, z) for z in (-1.0, 1.0) for y in (-1.0, 1.0) for x in (-1.0, 1.0)]
    quads = [[0, 2, 3, 1], [4, 5, 7, 6], [0, 1, 5, 4], [2, 6, 7, 3], [0, 4, 6, 2], [1, 3, 7, 5]]
    return pts, quads


def sphere(segments=32, rings=16):
    """A UV sphere of radius 1: quads between the rings, triangles at the poles."""
    pts = [(0.0, 0.0, 1.0)]
    for r in range(1, rings):
        t = math.pi * r / rings
        for s in range(segments):
            a = 2 * math.pi * s / segments
            pts.append((math.sin(t) * math.cos(a), math.sin(t) * math.sin(a), math.cos(t)))
    pts.append((0.0, 0.0, -1.0))
    bottom = len(pts) - 1

    def at(r, s):
        return 1 + (r - 1) * segments + s % segments
    polys = [[0, at(1, s), at(1, s + 1)] for s in range(segments)]
    for r in range(1, rings - 1):
        polys += [[at(r, s), at(r + 1, s), at(r + 1, s + 1), at(r, s + 1)]
                  for s in range(segments)]
    polys += [[at(rings - 1, s), bottom, at(rings - 1, s + 1)] for s in range(segments)]
    return pts, polys


def torus(major=48, minor=12, radius=0.25):
    pts = []
    for i in range(major):
        a = 2 * math.pi * i / major
        for j in range(minor):
            b = 2 * math.pi * j / minor
            r = 1 + radius * math.cos(b)
            pts.append((r * math.cos(a), r * math.sin(a), radius * math.sin(b)))

    def at(i, j):
        return (i % major) * minor + j % minor
    return pts, [[at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)]
                 for i in range(major) for j in range(minor)]


def cylinder(segments=32):
    """Radius 1, height 2: rectangles round the side and a 32-gon at each end."""
    pts = [(math.cos(2 * math.pi * s / segments), math.sin(2 * math.pi * s / segments), z)
           for z in (-1.0, 1.0) for s in range(segments)]
    polys = [[s, (s + 1) % segments, segments + (s + 1) % segments, segments + s]
             for s in range(segments)]
    polys.append(list(range(segments - 1, -1, -1)))
    polys.append(list(range(segments, 2 * segments)))
    return pts, polys


def grid(cells=10):
    pts = [(2.0 * i / cells - 1, 2.0 * j / cells - 1, 0.0)
           for j in range(cells + 1) for i in range(cells + 1)]
    w = cells + 1
    return pts, [[j * w + i, j * w + i + 1, (j + 1) * w + i + 1, (j + 1) * w + i]
                 for j in range(cells) for i in range(cells)]


def _square_row(count, corners):
    """count copies of a unit square's four corners, each turned a little more
    about the row's axis and set one and a half units further along it."""
    pts, polys = [], []
    for k in range(count):
        a = math.pi * k / count
        c, s = math.cos(a), math.sin(a)
        for x, y, z in corners:
            pts.append((x + 1.5 * k, c * y - s * z, s * y + c * z))
        polys.append([4 * k, 4 * k + 1, 4 * k + 2, 4 * k + 3])
    return pts, polys


def folded(angle_degrees, count=8):
    """Unit squares folded along a diagonal: each half turned by half the
    angle, so that the two triangles meet at the given angle."""
    half = math.radians(angle_degrees) / 2
    c, h = 0.5 * math.cos(half), math.sqrt(0.5) * math.sin(half)
    return _square_row(count, [(0.0, 0.0, 0.0), (0.5 + c, 0.5 - c, h), (1.0, 1.0, 0.0),
                               (0.5 - c, 0.5 + c, h)])


def lifted(fraction, count=8):
    """Unit squares with one corner lifted out of their plane by the fraction
    of their side."""
    return _square_row(count, [(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (1.0, 1.0, fraction),
                               (0.0, 1.0, 0.0)])


def make(shape, scale=1.0, offset=0.0, angle=1.0, lift=0.01):
    if shape == "folded":
        pts, polys = folded(angle)
    elif shape == "lifted":
        pts, polys = lifted(lift)
    else:
        pts, polys = {"cube": cube, "sphere": sphere, "torus": torus, "cylinder": cylinder,
                      "grid": grid}[shape]()
    return _place(pts, scale, offset), polys
