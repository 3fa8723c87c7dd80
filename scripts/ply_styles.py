"""PLY files as other programs write them, for make_meshes.py --ply-style.

Each style writes a shape of mesh_primitives.py the way some kind of writer
does: the names it gives types (`float32`, `list uint8 int32`), where its
header puts comments and `obj_info` lines and in which order its elements
and properties come, a point cloud with no face element, a file without a
comment, CRLF line ends, and the text of its numbers in ASCII ("%g", "%.17g",
"%e" with the three-digit exponents of Windows' C library, Python's repr,
forms mixed in one property, and tokens such as ".5", "5.", "+1.5", "nan",
"NaN", "inf"). Every style is written in each PLY encoding; in binary the
numbers are the values their text gives. A reader that keeps a file's form
writes each of them back byte for byte (tests/modhost_io/ply_styles_test.cpp).

  make_meshes.py -o out.ply --ply-style sized-types --ply-encoding binary_big_endian
  python3 scripts/ply_styles.py          # the styles, one per line
"""

import math
import struct

ENCODINGS = ("ascii", "binary_little_endian", "binary_big_endian")

PACK = {"char": "b", "int8": "b", "uchar": "B", "uint8": "B", "short": "h", "int16": "h",
        "ushort": "H", "uint16": "H", "int": "i", "int32": "i", "uint": "I", "uint32": "I",
        "float": "f", "float32": "f", "double": "d", "float64": "d"}


def f32(v):
    """v as the float32 a binary file stores."""
    return struct.unpack("<f", struct.pack("<f", v))[0]


def printf(form):
    """The text of a number in a printf form, as a style's `text`."""
    return lambda v, k: form % v


def windows_exponent(text):
    """C's text with the three-digit exponent Windows' C library writes."""
    mantissa, e, power = text.partition("e") if "e" in text else text.partition("E")
    return mantissa + e + power[0] + power[1:].rjust(3, "0") if e else text


# ---- What a file holds ---------------------------------------------------------

class Property:
    """A scalar (count_type None) or list property: its header types as the
    writer spells them, and per row a number or a list of numbers, each as
    the text `text(number, k)` gives it (k counts the property's numbers;
    Python's repr for floats and plain decimals for integers by default)."""

    def __init__(self, type_name, name, rows, text=None, count_type=None):
        self.type = type_name
        self.name = name
        self.count_type = count_type
        is_float = PACK[type_name] in "fd"
        text = text or (printf("%r") if is_float else printf("%d"))
        # The numbers are those their text gives, in their type.
        counter = [0]

        def value(v):
            k = counter[0]
            counter[0] += 1
            t = text(v, k)
            x = float(t) if is_float else int(t)
            return t, f32(x) if PACK[type_name] == "f" and math.isfinite(x) else x
        self.rows = [[value(v) for v in r] if count_type else value(r) for r in rows]

    def header(self):
        if self.count_type:
            return "property list %s %s %s" % (self.count_type, self.type, self.name)
        return "property %s %s" % (self.type, self.name)


class Element:
    """An element and its properties, with comment lines among them where a
    writer puts them (strings in `items`)."""

    def __init__(self, name, count, items):
        self.name = name
        self.count = count
        self.items = items

    def properties(self):
        return [p for p in self.items if isinstance(p, Property)]


class PlyFile:
    """A header (comment lines and elements, in order) and how its lines end."""

    def __init__(self, items, crlf=False, comment_first=None):
        self.items = items
        self.crlf = crlf
        self.comment_first = comment_first  # a comment line before the format line

    def write(self, out, encoding):
        eol = "\r\n" if self.crlf else "\n"
        lines = ["ply"]
        if self.comment_first:
            lines.append(self.comment_first)
        lines.append("format %s 1.0" % encoding)
        for item in self.items:
            if isinstance(item, str):
                lines.append(item)
                continue
            lines.append("element %s %d" % (item.name, item.count))
            lines += [p if isinstance(p, str) else p.header() for p in item.items]
        lines.append("end_header")
        out.write((eol.join(lines) + eol).encode())
        order = "<" if encoding == "binary_little_endian" else ">"
        for e in (i for i in self.items if isinstance(i, Element)):
            props = e.properties()
            rows = []
            for r in range(e.count):
                if encoding == "ascii":
                    words = []
                    for p in props:
                        if p.count_type:
                            words.append("%d" % len(p.rows[r]))
                            words += [t for t, _ in p.rows[r]]
                        else:
                            words.append(p.rows[r][0])
                    rows.append(" ".join(words) + eol)
                    continue
                row = b""
                for p in props:
                    if p.count_type:
                        row += struct.pack(order + PACK[p.count_type], len(p.rows[r]))
                        row += struct.pack(order + PACK[p.type] * len(p.rows[r]),
                                           *[v for _, v in p.rows[r]])
                    else:
                        row += struct.pack(order + PACK[p.type], p.rows[r][1])
                rows.append(row)
            out.write("".join(rows).encode() if encoding == "ascii" else b"".join(rows))


# ---- The styles ----------------------------------------------------------------

def _normals(points):
    """Each point's direction from the shape's centre, as floats."""
    c = [sum(p[i] for p in points) / len(points) for i in range(3)]
    out = []
    for p in points:
        d = [p[i] - c[i] for i in range(3)]
        n = math.sqrt(sum(x * x for x in d)) or 1.0
        out.append([f32(x / n) for x in d])
    return out


def _colours(points):
    return [[int(abs(p[i]) * 97) % 256 for i in range(3)] for p in points]


def _axes(type_name, points, text=None):
    return [Property(type_name, "xyz"[i], [p[i] if PACK[type_name] == "d" else f32(p[i])
                                           for p in points], text) for i in range(3)]


def _faces(polygons, count_type="uchar", index_type="int", name="vertex_indices"):
    return Property(index_type, name, polygons, count_type=count_type)


def sized_types(points, polygons):
    """Type names with their size, as some libraries write them."""
    rgb = _colours(points)
    return PlyFile([
        "comment types named by their size",
        Element("vertex", len(points), _axes("float32", points, printf("%g")) + [
            Property("uint8", n, [c[i] for c in rgb]) for i, n in enumerate(("red", "green", "blue"))]),
        Element("face", len(polygons), [_faces(polygons, "uint8", "int32")]),
    ])


def point_cloud(points, polygons):
    """A scan's points with normals and colours: no face element at all."""
    fixed = printf("%.6f")
    normals, rgb = _normals(points), _colours(points)
    return PlyFile([
        "comment a point cloud",
        Element("vertex", len(points), _axes("float", points, fixed) + [
            Property("float", n, [v[i] for v in normals], fixed)
            for i, n in enumerate(("nx", "ny", "nz"))] + [
            Property("uchar", n, [c[i] for c in rgb]) for i, n in enumerate(("red", "green", "blue"))]),
    ])


def no_comment(points, polygons):
    """No comment line, doubles in "%.17g"."""
    return PlyFile([
        Element("vertex", len(points), _axes("double", points, printf("%.17g"))),
        Element("face", len(polygons), [_faces(polygons, "uchar", "uint")]),
    ])


def header_order(points, polygons):
    """Comments before the format line, among the properties and between the
    elements, obj_info after them; faces before vertices, an edge element
    between them, the normals before the coordinates and a face property
    before the indices."""
    normals = _normals(points)
    edges = sorted({tuple(sorted((p[i], p[(i + 1) % len(p)]))) for p in polygons
                    for i in range(len(p))})[:24]
    return PlyFile([
        "comment the faces come first",
        Element("face", len(polygons), [
            Property("uchar", "flags", [len(p) % 3 for p in polygons]),
            "comment the indices follow the flags",
            _faces(polygons, "uchar", "int")]),
        "comment edges between faces and vertices",
        Element("edge", len(edges), [Property("int", "vertex1", [e[0] for e in edges]),
                                     Property("int", "vertex2", [e[1] for e in edges])]),
        Element("vertex", len(points), [
            Property("float", n, [v[i] for v in normals]) for i, n in enumerate(("nx", "ny", "nz"))]
            + ["comment the coordinates after the normals"]
            + _axes("double", points)),
        Element("material", 2, [Property("float", "shine", [0.5, 0.25]),
                                Property("uchar", "index", [3, 7])]),
        "obj_info last of all",
        "comment after the elements",
    ], comment_first="comment before the format line")


def windows_exponent_style(points, polygons):
    """C's "%e" from Windows' C library: three-digit exponents (1.5e-005)."""
    normals = _normals(points)
    return PlyFile([
        "comment written on Windows",
        Element("vertex", len(points),
                _axes("double", points, lambda v, k: windows_exponent("%e" % v))
                + [Property("float", n, [v[i] * 1e-3 for v in normals],
                            lambda v, k: windows_exponent("%.3E" % v))
                   for i, n in enumerate(("nx", "ny", "nz"))]),
        Element("face", len(polygons), [_faces(polygons)]),
    ])


def digits_17(points, polygons):
    """17 significant digits: doubles, and floats widened to doubles."""
    normals = _normals(points)
    g17 = printf("%.17g")
    return PlyFile([
        "comment seventeen digits",
        Element("vertex", len(points), _axes("double", points, g17) + [
            Property("float", n, [v[i] for v in normals], g17)
            for i, n in enumerate(("nx", "ny", "nz"))]),
        Element("face", len(polygons), [_faces(polygons)]),
    ])


def mixed_forms(points, polygons):
    """Forms mixed in one property: "%g", "%f", repr, "%.3e" and whole
    numbers by turns, in the coordinates, a face list of texture coordinates
    and a carried element."""
    forms = [printf("%g"), printf("%f"), printf("%r"), printf("%.3e"),
             lambda v, k: "%d" % round(v)]

    def mixed(offset):
        return lambda v, k: forms[(k + offset) % len(forms)](v, k)

    def whole(v):
        return float(round(v)) if abs(v - round(v)) < 0.3 else v
    uv = [[f32((math.atan2(points[i][1], points[i][0]) + math.pi) / (2 * math.pi)) if c == 0
           else f32((points[i][2] + 2) / 4) for i in p for c in (0, 1)] for p in polygons]
    return PlyFile([
        "comment forms mixed",
        Element("vertex", len(points), [
            Property("double", "xyz"[i], [whole(p[i]) for p in points], mixed(i))
            for i in range(3)]),
        Element("face", len(polygons), [
            _faces(polygons),
            Property("float", "texcoord", uv, mixed(3), count_type="uchar")]),
        Element("weight", 5, [Property("double", "w", [0.5, 1.0, 0.125, 3.0, 1e-7], mixed(0))]),
    ])


def odd_tokens(points, polygons):
    """A scan with holes: points of nan or inf, spelled more than one way, and
    numbers as ".5", "5.", "+1.5" beside plain ones."""
    def coordinate(v, k):
        if k % 23 == 5:
            return ("nan", "NaN")[k % 2]
        if k % 29 == 7:
            return ("inf", "-inf")[k % 2]
        if k % 5 == 1 and abs(v) < 1:
            return ("%.4f" % v).replace("0.", ".", 1)
        if k % 5 == 2 and v > 0:
            return "%+.5f" % v
        if k % 5 == 3:
            return "%#.0f" % v
        return "%.4f" % v
    return PlyFile([
        "comment a scan with holes",
        Element("vertex", len(points), _axes("float", points, coordinate) + [
            Property("float", "confidence", [(i % 7) / 4 for i in range(len(points))],
                     lambda v, k: ("%.2f" % v).lstrip("0") if k % 3 else "%g" % v)]),
    ])


def crlf(points, polygons):
    """CRLF line ends, in the header and in ASCII rows."""
    return PlyFile([
        "comment lines end in CRLF",
        Element("vertex", len(points), _axes("float", points, printf("%f"))),
        Element("face", len(polygons), [_faces(polygons, "uchar", "int")]),
    ], crlf=True)


STYLES = {
    "sized-types": sized_types,
    "point-cloud": point_cloud,
    "no-comment": no_comment,
    "header-order": header_order,
    "windows-exponent": windows_exponent_style,
    "digits-17": digits_17,
    "mixed-forms": mixed_forms,
    "odd-tokens": odd_tokens,
    "crlf": crlf,
}


def write(out, style, encoding, points, polygons):
    """Writes the shape (points, polygons) in `style` and `encoding` to the
    binary file `out`; returns the counts."""
    STYLES[style](points, polygons).write(out, encoding)
    return len(points), len(polygons)


if __name__ == "__main__":
    print("\n".join(STYLES))
