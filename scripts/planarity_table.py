#!/usr/bin/env python3
"""The figures behind NONPLANAR's default limit, as the Markdown tables of
tools/modhost/engine/README.md.

Makes every planar primitive and bent face of scripts/mesh_primitives.py at
several scales and offsets, each stored three ways (binary PLY with float
coordinates, OBJ with 6 decimals, ASCII PLY with the shortest round-trip
digits of the doubles), and has bench/planarity_table count what NONPLANAR
selects in each.

  scripts/planarity_table.py [--build DIR]     (DIR default: build)
"""

import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
STORAGES = (("float32", "ply-float", ".ply", []), ("6 decimals", "obj", ".obj", ["--decimals", "6"]),
            ("double", "ply", ".ply", []))
PLANAR = ("cube", "sphere", "torus", "cylinder", "grid")
SCALES = (0.01, 1.0, 100.0)
OFFSETS = (0.0, -30.0, 1000.0)
BENT = ((["--shape", "folded", "--angle", "0.1"], "folded by 0.1 degrees"),
        (["--shape", "folded", "--angle", "1"], "folded by 1 degree"),
        (["--shape", "folded", "--angle", "5"], "folded by 5 degrees"),
        (["--shape", "lifted", "--lift", "0.01"], "one corner lifted by 1 %"))
BENT_PLACES = ((1.0, 0.0), (1.0, 1000.0), (100.0, 1000.0), (0.01, 0.0), (0.01, 1000.0))


def rows(tool, directory, cases):
    """cases: (key, make_meshes arguments, format, extension) -> {key: (faces, former, now, worst)}"""
    labelled = []
    for n, (key, options, fmt, ext) in enumerate(cases):
        path = os.path.join(directory, "m%d%s" % (n, ext))
        subprocess.run([sys.executable, os.path.join(HERE, "make_meshes.py"), "--quiet", "-o", path,
                        "--format", fmt] + options, check=True)
        labelled.append((key, path))
    out = subprocess.run([tool] + ["%d=%s" % (n, p) for n, (_, p) in enumerate(labelled)],
                         check=True, capture_output=True, text=True).stdout
    result = {}
    for line in out.splitlines():
        cells = [c.strip() for c in line.strip("|").split("|")]
        result[labelled[int(cells[0])][0]] = (int(cells[1]), int(cells[2]), int(cells[3]),
                                              float(cells[4]))
    return result


def number(x):
    return "%g" % x


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="the build directory (default build)")
    args = parser.parse_args(argv)
    tool = os.path.join(args.build, "bench", "planarity_table")
    if not os.access(tool, os.X_OK):
        print("planarity_table.py: no %s; build the target planarity_table first" % tool,
              file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory() as directory:
        cases = []
        for shape in PLANAR:
            for scale in SCALES:
                for offset in OFFSETS:
                    for storage, fmt, ext, extra in STORAGES:
                        cases.append(((shape, scale, offset, storage),
                                      ["--shape", shape, "--scale", repr(scale), "--offset",
                                       repr(offset)] + extra, fmt, ext))
        for options, name in BENT:
            for scale, offset in BENT_PLACES:
                for storage, fmt, ext, extra in STORAGES:
                    cases.append(((name, scale, offset, storage),
                                  options + ["--scale", repr(scale), "--offset", repr(offset)] +
                                  extra, fmt, ext))
        got = rows(tool, directory, cases)

    names = [s[0] for s in STORAGES]
    print("Planar primitives: faces selected by the former default (1e-6 of the diagonal) / "
          "by the default, in each storage, and the largest distance from the plane as a "
          "fraction of the default limit, over all three storages.")
    print()
    print("| shape | scale | offset | faces | " + " | ".join(names) + " | largest / limit |")
    print("|---|---:|---:|---:|" + "---:|" * len(names) + "---:|")
    for shape in PLANAR:
        for scale in SCALES:
            for offset in OFFSETS:
                cells = [got[(shape, scale, offset, s)] for s in names]
                print("| %s | %s | %s | %d | %s | %.2g |" % (
                    shape, number(scale), number(offset), cells[0][0],
                    " | ".join("%d / %d" % (c[1], c[2]) for c in cells),
                    max(c[3] for c in cells)))
    print()
    print("Bent faces: of the 8 squares, how many the former default / the default select, in "
          "each storage.")
    print()
    print("| face | scale | offset | " + " | ".join(names) + " |")
    print("|---|---:|---:|" + "---:|" * len(names))
    for _, name in BENT:
        for scale, offset in BENT_PLACES:
            cells = [got[(name, scale, offset, s)] for s in names]
            print("| %s | %s | %s | %s |" % (name, number(scale), number(offset),
                                            " | ".join("%d / %d" % (c[1], c[2]) for c in cells)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
