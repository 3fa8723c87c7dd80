#!/usr/bin/env python3
"""The cluster batch test's dataset and its checks of the shards' ledgers.

  dataset.py make DIR FILES               FILES small meshes in a tree of folders, in
                                          each format modhost reads
  dataset.py folder PARENT STEM N         prints PARENT/STEMi for the first i whose path,
                                          hashed in front of the files', would put every
                                          file in another of N shards
  dataset.py shards DIR OUTDIR N          each file of DIR is done in exactly one of
                                          OUTDIR's N ledgers, its shard's by the shard hash
  dataset.py done LEDGER                  prints the inputs with a "done" line, one a
                                          line, as often as they have one
  dataset.py whole LEDGER                 every line but an unfinished last one is JSON
  dataset.py partial OUTDIR REFERENCE     every file in OUTDIR but the ledgers is one of
                                          REFERENCE's, whole: no part of an output and
                                          no temporary file

Each check prints what is wrong and exits 1.
"""

import json
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import make_meshes  # noqa: E402

FORMATS = (("obj", "obj"), ("ply", "ply"), ("ply-binary", "ply"), ("stl", "stl"),
           ("off", "off"))


def fnv1a64(text):
    h = 0xcbf29ce484222325
    for byte in text.encode("utf-8"):
        h ^= byte
        h = (h * 0x100000001b3) & 0xffffffffffffffff
    return h


def shard_hash(text):
    """FNV-1a 64 of the text's bytes, mixed by MurmurHash3's 64-bit finalizer."""
    h = fnv1a64(text)
    h ^= h >> 33
    h = (h * 0xff51afd7ed558ccd) & 0xffffffffffffffff
    h ^= h >> 33
    h = (h * 0xc4ceb9fe1a85ec53) & 0xffffffffffffffff
    h ^= h >> 33
    return h


def shard_of(relative, n):
    """The shard (1 to n) of an output's path relative to OUTDIR."""
    return shard_hash(relative) % n + 1


def unlike_folder(parent, stem, n):
    """A folder under parent for the data or the outputs. The shard hash mixes
    every bit, so a batch that hashed the whole path instead of the relative
    one puts about (n - 1) / n of the files in another shard: with a few
    hundred files, the checks of shards always see it."""
    del n
    return os.path.join(os.path.abspath(parent), "%s0" % stem)


def make(folder, files):
    rng = random.Random(25)
    for i in range(files):
        fmt, ext = FORMATS[i % len(FORMATS)]
        relative = "set-%d/part-%d/mesh-%03d.%s" % (i % 3, i % 7, i, ext)
        path = os.path.join(folder, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        make_meshes.main(["-o", path, "--format", fmt, "--polygons", str(rng.randint(20, 400)),
                          "--seed", str(i + 1), "--quiet"])


def lines(ledger):
    with open(ledger, "rb") as f:
        data = f.read()
    rows = data.split(b"\n")
    # A last line without its newline was being written when the batch ended.
    return rows[:-1]


def records(ledger):
    return [json.loads(row) for row in lines(ledger)]


def done_inputs(ledger):
    return [r["input"] for r in records(ledger) if r.get("outcome") == "done"]


def fail(message):
    print(message)
    sys.exit(1)


def check_shards(folder, outdir, n):
    folder = os.path.abspath(folder)
    wanted = {}
    for root, _, names in os.walk(folder):
        for name in names:
            relative = os.path.relpath(os.path.join(root, name), folder)
            wanted[relative] = shard_of(relative, n)
    seen = {}
    for k in range(1, n + 1):
        ledger = os.path.join(outdir, "modhost-batch.%d-of-%d.jsonl" % (k, n))
        if not os.path.exists(ledger):
            fail("shard %d of %d wrote no ledger %s" % (k, n, ledger))
        rows = records(ledger)
        headers = [r for r in rows if "modhost_batch" in r]
        if not headers or headers[0].get("shard") != "%d/%d" % (k, n):
            fail("%s does not start with a header of shard %d/%d: %s" % (ledger, k, n, rows[:1]))
        for r in rows:
            if r.get("outcome") != "done":
                continue
            relative = os.path.relpath(os.path.abspath(r["input"]), folder)
            if relative not in wanted:
                fail("%s did %s, which is not in the dataset" % (ledger, r["input"]))
            if wanted[relative] != k:
                fail("%s (shard %d by its hash) was done by shard %d" % (relative, wanted[relative], k))
            if r.get("shard") != "%d/%d" % (k, n):
                fail("%s's line for %s names shard %s" % (ledger, relative, r.get("shard")))
            seen.setdefault(relative, []).append(k)
    twice = sorted(p for p, ks in seen.items() if len(ks) > 1)
    if twice:
        fail("done more than once: %s" % ", ".join(twice[:10]))
    never = sorted(set(wanted) - set(seen))
    if never:
        fail("%d files never done, e.g. %s" % (len(never), ", ".join(never[:10])))


def check_partial(outdir, reference):
    outdir = os.path.abspath(outdir)
    wrong = []
    for root, _, names in os.walk(outdir):
        for name in names:
            path = os.path.join(root, name)
            if root == outdir and name.startswith("modhost-batch") and name.endswith(".jsonl"):
                continue
            relative = os.path.relpath(path, outdir)
            theirs = os.path.join(reference, relative)
            if not os.path.isfile(theirs):
                wrong.append(relative + " (no such output)")
                continue
            with open(path, "rb") as a, open(theirs, "rb") as b:
                if a.read() != b.read():
                    wrong.append(relative + " (not the whole output)")
    if wrong:
        fail("in %s: %s" % (outdir, ", ".join(sorted(wrong)[:10])))


def main(argv):
    command = argv[1] if len(argv) > 1 else ""
    if command == "make" and len(argv) == 4:
        make(argv[2], int(argv[3]))
    elif command == "folder" and len(argv) == 5:
        print(unlike_folder(argv[2], argv[3], int(argv[4])))
    elif command == "shards" and len(argv) == 5:
        check_shards(argv[2], argv[3], int(argv[4]))
    elif command == "partial" and len(argv) == 4:
        check_partial(argv[2], argv[3])
    elif command == "done" and len(argv) == 3:
        for name in done_inputs(argv[2]):
            print(name)
    elif command == "whole" and len(argv) == 3:
        for number, row in enumerate(lines(argv[2]), 1):
            try:
                json.loads(row)
            except ValueError as e:
                fail("%s:%d is no JSON line (%s): %r" % (argv[2], number, e, row[:200]))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
