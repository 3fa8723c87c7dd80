"""glTF for make_meshes.py: the height field of mesh_soups.py as glTF 2.0.

Each triangle has three vertices of its own (as an unwelded export has), each
with a NORMAL and a TEXCOORD_0 of its place in the field (coincident vertices
agree, so they weld); with --attributes also a COLOR_0 of normalized unsigned
bytes of its triangle's own (a seam at every vertex). The triangles are
split by rows into --gltf-primitives primitives of one mesh: the rows where
two meet hold coincident vertices of both, which a clean-up must keep apart.
Indices are unsigned ints. The file also holds what a writer must carry:
a scene, two nodes over the mesh, a material, a camera, `extras` and an
extension no reader knows.

  glb   binary glTF, the buffer in its binary chunk
  gltf  JSON, the buffer in a data: URI
"""

import base64
import itertools
import json
import struct

import mesh_soups

GLTF_FORMATS = ("glb", "gltf")


def place_normal(p):
    """A unit normal that depends on the point's place alone."""
    x, y = p[2] * 0.01, -p[2] * 0.02
    length = (x * x + y * y + 1.0) ** 0.5
    return tuple(mesh_soups.as_float(c / length) for c in (x, y, 1.0))


def flat(rows):
    return list(itertools.chain.from_iterable(rows))


def build(args):
    """The JSON document and the buffer's bytes; (document, bytes, points, triangles)."""
    facets = list(mesh_soups.height_field(args.polygons))
    parts = max(1, min(args.gltf_primitives, len(facets)))
    per = (len(facets) + parts - 1) // parts
    blob = bytearray()
    views, accessors, primitives = [], [], []

    def add(data, target, stride=None):
        while len(blob) % 4:
            blob.append(0)
        view = {"buffer": 0, "byteOffset": len(blob), "byteLength": len(data), "target": target}
        if stride:
            view["byteStride"] = stride
        blob.extend(data)
        views.append(view)
        return len(views) - 1

    def accessor(view, ctype, count, kind, lo=None, hi=None, normalized=False):
        a = {"bufferView": view, "componentType": ctype, "count": count, "type": kind}
        if normalized:
            a["normalized"] = True
        if lo is not None:
            a["min"], a["max"] = lo, hi
        accessors.append(a)
        return len(accessors) - 1

    for start in range(0, len(facets), per):
        chunk = facets[start:start + per]
        pos, nrm, uv, col = [], [], [], []
        for f, (_, tri, word) in enumerate(chunk):
            for p in tri:
                pos.append(p)
                nrm.append(place_normal(p))
                uv.append((mesh_soups.as_float((p[0] + 500.0) / 1000.0),
                           mesh_soups.as_float((p[1] + 500.0) / 1000.0)))
                col.append((word & 0xFF, (word >> 8) & 0x7F, (start + f) % 251, 255))
        n = len(pos)
        lo = [min(p[k] for p in pos) for k in range(3)]
        hi = [max(p[k] for p in pos) for k in range(3)]
        attributes = {
            "POSITION": accessor(add(struct.pack("<%df" % (3 * n), *flat(pos)), 34962), 5126,
                                 n, "VEC3", lo, hi),
            "NORMAL": accessor(add(struct.pack("<%df" % (3 * n), *flat(nrm)), 34962), 5126,
                               n, "VEC3"),
            "TEXCOORD_0": accessor(add(struct.pack("<%df" % (2 * n), *flat(uv)), 34962),
                                   5126, n, "VEC2"),
        }
        if args.attributes:
            attributes["COLOR_0"] = accessor(
                add(struct.pack("<%dB" % (4 * n), *flat(col)), 34962), 5121, n, "VEC4",
                normalized=True)
        indices = accessor(add(struct.pack("<%dI" % n, *range(n)), 34963), 5125, n, "SCALAR")
        primitives.append({"attributes": attributes, "indices": indices, "material": 0})

    doc = {
        "asset": {"version": "2.0", "generator": "make_meshes.py"},
        "extensionsUsed": ["FERROW_unknown_extension"],
        "scene": 0,
        "scenes": [{"nodes": [0, 1], "name": "field"}],
        "nodes": [
            {"mesh": 0, "name": "left", "extras": {"note": "kept as it is"}},
            {"mesh": 0, "translation": [1200.0, 0.0, 0.0], "camera": 0,
             "extensions": {"FERROW_unknown_extension": {"value": [1, 2, 3]}}},
        ],
        "cameras": [{"type": "perspective", "perspective": {"yfov": 0.8, "znear": 0.1}}],
        "materials": [{"name": "ground", "pbrMetallicRoughness": {"baseColorFactor":
                                                                   [0.5, 0.6, 0.2, 1.0]}}],
        "meshes": [{"primitives": primitives, "name": "height field"}],
        "accessors": accessors,
        "bufferViews": views,
        "buffers": [{"byteLength": len(blob)}],
    }
    return doc, bytes(blob), 3 * len(facets), len(facets)


def write_gltf(out, args, fmt):
    """Writes the file; returns (points, triangles)."""
    doc, blob, points, triangles = build(args)
    if fmt == "gltf":
        doc["buffers"][0]["uri"] = ("data:application/octet-stream;base64,"
                                    + base64.b64encode(blob).decode())
        out.write(json.dumps(doc, indent=1).encode() + b"\n")
        return points, triangles
    text = json.dumps(doc, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 4)
    blob += b"\0" * (-len(blob) % 4)
    out.write(struct.pack("<III", 0x46546C67, 2, 12 + 8 + len(text) + 8 + len(blob)))
    out.write(struct.pack("<II", len(text), 0x4E4F534A) + text)
    out.write(struct.pack("<II", len(blob), 0x004E4942) + blob)
    return points, triangles
