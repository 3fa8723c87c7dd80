#!/usr/bin/env python3
"""Turns the JSON that call_bench and mesh_bench wrote into Markdown tables.

  bench/report.py RESULTS_DIR   (scripts/bench.sh runs it)

RESULTS_DIR holds calls.json and ngon.json (Google Benchmark's output) and mesh-<n>-<format>.json
(one mesh_bench run each) and float-<n>-<ply|obj>-<run>.json (float values written as OBJ),
merge.json (merge_bench's lines) and threads-<n>-<run>.json (GNU time of a whole run).
The build directory is RESULTS_DIR's parent; its CMakeCache.txt names the
compiler and the build type.
"""

import glob
import json
import os
import re
import subprocess
import sys


def machine(build):
    cpu = "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    compiler, build_type = "unknown", "unknown"
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            cache = f.read()
        m = re.search(r"^CMAKE_CXX_COMPILER:\w+=(.*)$", cache, re.M)
        if m:
            out = subprocess.run([m.group(1), "--version"], capture_output=True, text=True)
            compiler = out.stdout.splitlines()[0] if out.stdout else m.group(1)
        m = re.search(r"^CMAKE_BUILD_TYPE:\w+=(.*)$", cache, re.M)
        if m:
            build_type = m.group(1) or "(none)"
    except OSError:
        pass
    l3 = "unknown"
    try:
        with open("/sys/devices/system/cpu/cpu0/cache/index3/size") as f:
            l3 = f.read().strip()
    except OSError:
        pass
    memory = "unknown"
    try:
        with open("/proc/meminfo") as f:
            kb = int(f.readline().split()[1])
            memory = "%.0f GB" % (kb / 1024 / 1024)
    except (OSError, ValueError, IndexError):
        pass
    return [("CPU", cpu), ("cores (nproc)", str(os.cpu_count())), ("L3 cache", l3),
            ("memory", memory), ("compiler", compiler), ("build type", build_type)]


def calls_tables(path):
    with open(path) as f:
        data = json.load(f)
    rows = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        rows[b.get("run_name", b["name"])] = b
    out = ["| call | time (ns) | bare host call (ns) | library adds (ns) | ratio |",
           "|---|---:|---:|---:|---:|"]
    for name, b in rows.items():
        if "ratio" not in b:
            continue
        unit = {"ns": 1, "us": 1e3, "ms": 1e6}[b.get("time_unit", "ns")]
        out.append("| %s | %.2f | %.2f | %.2f | %.2f |" % (
            name, b["real_time"] * unit, b["floor_ns"], b["overhead_ns"], b["ratio"]))
    fast = rows.get("activation/fast_host")
    ref = [(n, b) for n, b in rows.items() if n.startswith("activation/reference_host")]
    if fast and ref:
        out += ["", "| activation against | polygons | time (us) | the module's own share |",
                "|---|---:|---:|---:|"]
        own = fast["overhead_ns"] / 1e3
        out.append("| fast host (returns at once) | - | %.2f | %.2f us of it |" % (
            fast["real_time"] / 1e3, own))
        for name, b in ref:
            unit = {"ns": 1e-3, "us": 1, "ms": 1e3}[b.get("time_unit", "us")]
            t = b["real_time"] * unit
            out.append("| reference host | %d | %.1f | %.2f %% |" % (
                b["polygons"], t, 100.0 * own / t))
    return out


def ngon_table(path):
    """ngon_bench's medians: milliseconds per face by shape and corner count."""
    with open(path) as f:
        data = json.load(f)
    times, sizes = {}, set()
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        m = re.search(r"corners:(\d+)", b.get("run_name", b["name"]))
        if not m:
            continue
        unit = {"ns": 1e-6, "us": 1e-3, "ms": 1, "s": 1e3}[b.get("time_unit", "ms")]
        n = int(m.group(1))
        sizes.add(n)
        times.setdefault(b.get("label", "?"), {})[n] = b["real_time"] * unit
    sizes = sorted(sizes)
    out = ["| face | " + " | ".join("%s corners (ms)" % format(n, ",") for n in sizes) +
           " | ns per corner at %s |" % format(sizes[-1], ","),
           "|---|" + "---:|" * (len(sizes) + 1)]
    for label, row in times.items():
        cells = ["%.2f" % row[n] if n in row else "-" for n in sizes]
        last = row.get(sizes[-1])
        per = "%.0f" % (last * 1e6 / sizes[-1]) if last is not None else "-"
        out.append("| %s | %s | %s |" % (label, " | ".join(cells), per))
    return out


def fastest(group):
    """One run standing for several of the same file: each step's fastest time,
    the highest memory peak, and exact only when every run was."""
    best = json.loads(json.dumps(group[0]))
    for r in group[1:]:
        for step in ("read", "cleanup", "write"):
            if r[step]["seconds"] < best[step]["seconds"]:
                best[step] = dict(r[step])
        for mine, theirs in zip(best["commands"], r["commands"]):
            mine["seconds"] = min(mine["seconds"], theirs["seconds"])
        for key in ("peak_rss_write", "peak_over_mesh", "heap_peak"):
            best[key] = max(best[key], r[key])
        best["exact"] = best.get("exact", False) and r.get("exact", False)
    best["read_mb_per_s"] = best["input_bytes"] / best["read"]["seconds"] / 1e6
    best["write_mb_per_s"] = best["output_bytes"] / best["write"]["seconds"] / 1e6
    best["runs"] = len(group)
    return best


def mesh_tables(directory):
    groups = {}
    for path in glob.glob(os.path.join(directory, "mesh-*.json")):
        m = re.match(r"mesh-(\d+)-(.*?)(?:-(\d+))?\.json$", os.path.basename(path))
        with open(path) as f:
            text = f.read().strip()
        if m and text:
            groups.setdefault((m.group(2), int(m.group(1))), []).append(json.loads(text))
    if not groups:
        return []
    runs = [(fmt, fastest(g)) for (fmt, n), g in sorted(groups.items())]
    fmt_of = lambda fmt: fmt
    mb = lambda b: b / 1e6
    out = ["| format | polygons | file (MB) | read (s) | read (MB/s) | clean-up (s) | "
           "of it in the kernel (s) | page faults in the clean-up | clean-up (ns/polygon) | write (s) | write (MB/s) | mesh (MB) | peak RSS (MB) | "
           "peak / mesh | heap peak / mesh | exact |",
           "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"]
    for name, r in runs:
        out.append("| %s | %s | %.1f | %.3f | %.0f | %.3f | %.3f | %s | %.0f | %.3f | %.0f | %.1f | %.1f | "
                   "%.2f | %.2f | %s |" % (
                       fmt_of(name), "{:,}".format(r["polygons"]), mb(r["input_bytes"]),
                       r["read"]["seconds"], r["read_mb_per_s"], r["cleanup"]["seconds"],
                       r["cleanup"].get("kernel_seconds", float("nan")),
                       "{:,}".format(r["cleanup"].get("page_faults", 0)),
                       r["cleanup"]["seconds"] / r["polygons"] * 1e9, r["write"]["seconds"],
                       r["write_mb_per_s"], mb(r["mesh_bytes"]),
                       mb(r["peak_rss_write"] - r["rss_before"]), r["peak_over_mesh"],
                       r["heap_peak"] / r["mesh_bytes"],
                       "yes" if r["exact"] else "NO"))

    # The commands take the same time whatever file the mesh came from: one
    # format's runs show their growth.
    first = fmt_of(runs[0][0])
    by_size = [r for n, r in runs if fmt_of(n) == first]
    out += ["", "Clean-up commands, seconds (from the %s runs):" % first, ""]
    out.append("| command | " + " | ".join("{:,}".format(r["polygons"]) for r in by_size) +
               " | growth per 10x |")
    out.append("|---|" + "---:|" * (len(by_size) + 1))
    names = [c["name"] for c in by_size[-1]["commands"]]
    for i, name in enumerate(names):
        times = [r["commands"][i]["seconds"] if i < len(r["commands"]) else float("nan")
                 for r in by_size]
        growth = ""
        if len(times) >= 2 and times[-2] > 0:
            growth = "%.1fx" % (times[-1] / times[-2])
        out.append("| %s | %s | %s |" % (name, " | ".join("%.4f" % t for t in times), growth))
    return out


def float_table(directory):
    """PLY of float values written as OBJ against the same mesh read from OBJ:
    the write's time and the output's size, and their ratios."""
    groups = {}
    for path in glob.glob(os.path.join(directory, "float-*.json")):
        m = re.match(r"float-(\d+)-(ply|obj)-\d+\.json$", os.path.basename(path))
        with open(path) as f:
            text = f.read().strip()
        if m and text:
            groups.setdefault((int(m.group(1)), m.group(2)), []).append(json.loads(text))
    out = ["| polygons | PLY to OBJ: write (s) | output (MB) | OBJ to OBJ: write (s) | output (MB) | "
           "time ratio | size ratio |",
           "|---:|---:|---:|---:|---:|---:|---:|"]
    for n in sorted({k[0] for k in groups}):
        if (n, "ply") not in groups or (n, "obj") not in groups:
            continue
        ply, obj = fastest(groups[(n, "ply")]), fastest(groups[(n, "obj")])
        out.append("| %s | %.3f | %.1f | %.3f | %.1f | %.2f | %.2f |" % (
            "{:,}".format(n), ply["write"]["seconds"], ply["output_bytes"] / 1e6,
            obj["write"]["seconds"], obj["output_bytes"] / 1e6,
            ply["write"]["seconds"] / obj["write"]["seconds"],
            ply["output_bytes"] / obj["output_bytes"]))
    return out if len(out) > 2 else []


def admesh_table(directory):
    """The STL height field through modhost, to binary STL and to binary PLY,
    against ADMesh's exact merge of the same file: the whole run's time and
    peak memory."""
    admesh = []  # seconds and peak RSS in bytes, from /usr/bin/time's "%e %M"
    for path in glob.glob(os.path.join(directory, "admesh-*.txt")):
        with open(path) as f:
            words = f.read().split()
        if len(words) == 2:
            admesh.append({"seconds": float(words[0]), "peak_rss": int(words[1]) * 1024})
    groups = {}
    for path in glob.glob(os.path.join(directory, "mesh-*-stl-to-*.json")):
        m = re.match(r"mesh-\d+-stl-to-(.*)-\d+\.json$", os.path.basename(path))
        if m:
            with open(path) as f:
                groups.setdefault(m.group(1), []).append(json.load(f))
    if not admesh or not groups:
        return []
    theirs = min(a["seconds"] for a in admesh)
    their_peak = max(a["peak_rss"] for a in admesh)
    out = ["| run | read (s) | clean-up (s) | write (s) | total (s) | peak RSS (MB) | "
           "speed against admesh | memory against admesh |",
           "|---|---:|---:|---:|---:|---:|---:|---:|"]
    for name in sorted(groups):
        r = fastest(groups[name])
        total = r["read"]["seconds"] + r["cleanup"]["seconds"] + r["write"]["seconds"]
        out.append("| modhost, STL to %s | %.3f | %.3f | %.3f | %.3f | %.1f | %.2fx | %.2fx |" % (
            name, r["read"]["seconds"], r["cleanup"]["seconds"], r["write"]["seconds"], total,
            r["peak_rss_write"] / 1e6, theirs / total, r["peak_rss_write"] / their_peak))
    out.append("| admesh --exact -b | | | | %.3f | %.1f | 1.00x | 1.00x |" % (
        theirs, their_peak / 1e6))
    return out


def policy_table(directory):
    groups = {}
    for path in glob.glob(os.path.join(directory, "policy-*.json")):
        m = re.match(r"policy-(.*)-(\d+)-(\d+)\.json$", os.path.basename(path))
        with open(path) as f:
            text = f.read().strip()
        if m and text:
            groups.setdefault((int(m.group(2)), m.group(1)), []).append(json.loads(text))
    if not groups:
        return []
    # The plain runs of the same files, from the main table.
    for path in glob.glob(os.path.join(directory, "mesh-*-ply-binary-*.json")):
        m = re.match(r"mesh-(\d+)-ply-binary-\d+\.json$", os.path.basename(path))
        n = int(m.group(1)) if m else 0
        if any(k[0] == n for k in groups):
            with open(path) as f:
                groups.setdefault((n, "as modhost runs"), []).append(json.load(f))
    order = ["as modhost runs", "keep-freed", "huge-pages", "keep-freed+huge-pages", "no-undo"]
    out = ["| polygons | memory policy | clean-up (s) | of it in the kernel (s) | page faults | "
           "read (s) | peak / mesh |",
           "|---:|---|---:|---:|---:|---:|---:|"]
    for (n, policy) in sorted(groups, key=lambda k: (k[0], order.index(k[1]) if k[1] in order else 9)):
        r = fastest(groups[(n, policy)])
        out.append("| %s | %s | %.3f | %.3f | %s | %.3f | %.2f |" % (
            "{:,}".format(n), policy, r["cleanup"]["seconds"], r["cleanup"]["kernel_seconds"],
            "{:,}".format(r["cleanup"]["page_faults"]), r["read"]["seconds"], r["peak_over_mesh"]))
    return out


def merge_table(path):
    rows = []
    with open(path) as f:
        rows = [json.loads(line) for line in f if line.strip()]
    if not rows:
        return []
    out = ["| threads | automatic distance (s) | exact, `MERGEPOINTS 0` (s) |",
           "|---:|---:|---:|"]
    for r in rows:
        out.append("| %d | %.3f | %.3f |" % (r["threads"], r["automatic_seconds"], r["exact_seconds"]))
    return out


def threads_table(directory):
    groups = {}
    for path in glob.glob(os.path.join(directory, "threads-*.json")):
        with open(path) as f:
            text = f.read().strip()
        if text:
            r = json.loads(text.splitlines()[-1])
            groups.setdefault(r["threads"], []).append(r)
    if not groups:
        return []
    out = ["| threads | wall (s) | CPU (s) | CPU / wall | peak memory (MB) |",
           "|---:|---:|---:|---:|---:|"]
    for t in sorted(groups):
        r = min(groups[t], key=lambda r: r["wall"])
        cpu = r["user"] + r["sys"]
        out.append("| %d | %.2f | %.2f | %.2f | %.0f |" % (
            t, r["wall"], cpu, cpu / r["wall"] if r["wall"] else 0, r["peak_kib"] / 1024))
    return out


def main(argv):
    if len(argv) != 1 or not os.path.isdir(argv[0]):
        print("usage: report.py RESULTS_DIR", file=sys.stderr)
        return 2
    directory = argv[0]
    lines = ["Machine:", ""] + ["- %s: %s" % kv for kv in machine(os.path.dirname(
        os.path.abspath(directory)))] + [""]
    load = os.path.join(directory, "load.txt")
    if os.path.exists(load):
        with open(load) as f:
            uptimes = [l.strip() for l in f if l.strip()]
        lines += ["Load on the machine (uptime) at the start and the end of the run:", ""]
        lines += ["    " + u for u in uptimes] + [""]
    calls = os.path.join(directory, "calls.json")
    if os.path.exists(calls):
        lines += ["Library calls:", ""] + calls_tables(calls) + [""]
    ngon = os.path.join(directory, "ngon.json")
    if os.path.exists(ngon):
        lines += ["TRIPLE on one face:", ""] + ngon_table(ngon) + [""]
    mesh = mesh_tables(directory)
    if mesh:
        lines += ["Reference host on generated meshes:", ""] + mesh
    floats = float_table(directory)
    if floats:
        lines += ["", "Float values to OBJ, against the same mesh read from OBJ (both cleaned up):",
                  ""] + floats
    stl = admesh_table(directory)
    if stl:
        lines += ["", "The 1,002,528-triangle STL height field, against ADMesh:", ""] + stl
    policies = policy_table(directory)
    if policies:
        lines += ["", "The clean-up of binary PLY meshes under other memory policies:", ""] + policies
    merge = os.path.join(directory, "merge.json")
    if os.path.exists(merge):
        lines += ["", "MERGEPOINTS on the 1-million-polygon OBJ (best of the runs):", ""] + \
            merge_table(merge)
    threads = threads_table(directory)
    if threads:
        lines += ["", "`modhost run` of a 10-million-quad OBJ (fastest run):", ""] + threads
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
