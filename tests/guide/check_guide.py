#!/usr/bin/env python3
"""Checks every fenced code block of a Markdown guide by its language:

  c      compiled alone as strict C99, -Wall -Wextra -Wpedantic -Werror
  cpp    compiled alone as C++17 with the same warnings
  cmake  must appear verbatim in a CMakeLists.txt under the examples folder
  json   must appear verbatim in a CMakePresets.json under the examples folder
  sh     must pass `bash -n`

The examples folder is built and run by the test suite, so a CMake or preset
block that matches one of its files is checked by building it. A block in any
other language, or none, is an error: nothing in the guide goes unchecked.

  check_guide.py GUIDE EXAMPLES_DIR WORK_DIR CC CXX -- INCLUDE_DIR...
Exits 1 and names each failing block (by its first line number) otherwise.
"""
import pathlib
import re
import subprocess
import sys

FENCE = re.compile(r"^```(\S*)\s*$")


def blocks(text):
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        lang, start = m.group(1), i + 1
        j = start
        while j < len(lines) and lines[j].rstrip() != "```":
            j += 1
        if j == len(lines):
            raise SystemExit(f"line {start}: the code block is never closed")
        yield start, lang, "\n".join(lines[start:j]) + "\n"
        i = j + 1


def compile_block(compiler, std, source, suffix, work, includes):
    work.mkdir(parents=True, exist_ok=True)
    path = work / f"block{suffix}"
    path.write_text(source)
    cmd = [compiler, f"-std={std}", "-Wall", "-Wextra", "-Wpedantic", "-Werror",
           "-fsyntax-only", *[f"-I{d}" for d in includes], str(path)]
    result = subprocess.run(cmd, capture_output=True, text=True)
    return None if result.returncode == 0 else result.stderr.strip()


def main(argv):
    if "--" not in argv or argv.index("--") != 6:
        print(__doc__, file=sys.stderr)
        return 2
    guide, examples, work, cc, cxx = (argv[1], pathlib.Path(argv[2]), pathlib.Path(argv[3]),
                                      argv[4], argv[5])
    includes = argv[7:]
    try:
        text = pathlib.Path(guide).read_text()
    except OSError as e:
        print(f"check_guide.py: cannot read {guide}: {e.strerror}", file=sys.stderr)
        return 2
    cmake_files = [p.read_text() for p in examples.rglob("CMakeLists.txt")]
    preset_files = [p.read_text() for p in examples.rglob("CMakePresets.json")]

    problems, counts = [], {}
    for n, (line, lang, source) in enumerate(blocks(text)):
        counts[lang] = counts.get(lang, 0) + 1
        here = work / f"{n:02d}-{line}"
        if lang == "c":
            error = compile_block(cc, "c99", source, ".c", here, includes)
        elif lang == "cpp":
            error = compile_block(cxx, "c++17", source, ".cpp", here, includes)
        elif lang == "cmake":
            error = None if any(source in f for f in cmake_files) else \
                "is not a CMakeLists.txt of the examples, word for word"
        elif lang == "json":
            error = None if any(source in f for f in preset_files) else \
                "is not part of a CMakePresets.json of the examples, word for word"
        elif lang == "sh":
            result = subprocess.run(["bash", "-n"], input=source, capture_output=True, text=True)
            error = None if result.returncode == 0 else result.stderr.strip()
        else:
            error = f"has the language '{lang}', which nothing checks"
        if error:
            problems.append(f"{guide}:{line}: the {lang or 'untagged'} block {error}")

    for p in problems:
        print(p, file=sys.stderr)
    summary = ", ".join(f"{v} {k or 'untagged'}" for k, v in sorted(counts.items()))
    print(f"{guide}: {sum(counts.values())} code blocks ({summary}), {len(problems)} failing")
    return 1 if problems or not counts else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
