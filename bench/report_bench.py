#!/usr/bin/env python3
"""The cost of `modhost run --report` on a generated mesh: how much longer the
run takes, how large the page is against the mesh as binary PLY, and how long
headless Chromium takes to load and draw it. Prints a Markdown table.

    bench/report_bench.py MODHOST MODULE MESH_DIR [--polygons N] [--runs R]
"""
import argparse
import json
import os
import subprocess
import sys
import time


def fastest(cmd, runs, remove):
    best = None
    for _ in range(runs):
        for path in remove:
            if os.path.exists(path):
                os.remove(path)
        start = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        took = time.perf_counter() - start
        best = took if best is None else min(best, took)
    return best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("modhost")
    ap.add_argument("module")
    ap.add_argument("mesh_dir")
    ap.add_argument("--polygons", type=int, default=1000000)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--loads", type=int, default=3)
    a = ap.parse_args()
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    os.makedirs(a.mesh_dir, exist_ok=True)
    n = a.polygons
    meshes = {
        "obj": os.path.join(a.mesh_dir, f"ferrow-{n}.obj"),
        "ply-binary": os.path.join(a.mesh_dir, f"ferrow-{n}-binary.ply"),
    }
    for fmt, path in meshes.items():
        if not os.path.exists(path):
            subprocess.run([sys.executable, os.path.join(root, "scripts", "make_meshes.py"), "-o", path,
                            "--format", fmt, "--polygons", str(n), "--seed", "1"], check=True,
                           stdout=subprocess.DEVNULL)
    binary_size = os.path.getsize(meshes["ply-binary"])
    rows = []
    page = None
    for fmt, mesh in meshes.items():
        out = os.path.join(a.mesh_dir, "report-out." + ("obj" if fmt == "obj" else "ply"))
        page = os.path.join(a.mesh_dir, f"report-{n}.html")
        run = [a.modhost, "run", a.module, mesh, "-o", out]
        plain = fastest(run, a.runs, [out])
        with_report = fastest(run + ["--report", page], a.runs, [out, page])
        rows.append((fmt, plain, with_report, os.path.getsize(page)))
    loads = []
    if page:
        res = subprocess.run(["node", os.path.join(here, "report_load.mjs"), page, str(a.loads)],
                             check=True, capture_output=True, text=True)
        loads = [json.loads(line) for line in res.stdout.splitlines() if line.strip()]

    print(f"### The report page of the {n:,}-polygon mesh\n")
    print("| input | run | run with --report | added | page | page / binary PLY |")
    print("| --- | ---: | ---: | ---: | ---: | ---: |")
    for fmt, plain, with_report, size in rows:
        print(f"| {fmt} | {plain:.3f} s | {with_report:.3f} s | {100 * (with_report / plain - 1):+.0f} % "
              f"| {size / 1e6:.1f} MB | {size / binary_size:.2f} |")
    print(f"\nThe binary PLY of the mesh: {binary_size / 1e6:.1f} MB. Fastest of {a.runs} runs each.\n")
    if loads:
        best = min(loads, key=lambda l: l["ready_ms"])
        stages = ", ".join(f"{k} {best[k]} ms" for k in ("script", "decoded", "base", "changes", "drawn", "presented") if k in best)
        print(f"Loaded and drawn in headless Chromium (SwiftShader, no GPU): "
              f"{', '.join(str(l['ready_ms']) for l in loads)} ms over {len(loads)} fresh browsers; "
              f"the fastest's stages: {stages}.")
        if any(l["errors"] for l in loads):
            print("\nThe page reported errors.")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
