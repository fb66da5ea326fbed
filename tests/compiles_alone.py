#!/usr/bin/env python3
"""Fails when a file compiles only thanks to what another file included.

The test builds compile a folder's files in groups (a unity build) and with a
precompiled header, where a neighbour's include hides one that a file lacks;
a build without them (README's board build, `cmake -S . -B build`) then
stops. So every source is compiled here on its own, with the flags of a
configure without unity batches or precompiled headers, but without code
generation (-fsyntax-only): about half the cost of a compile. Every header
is checked too: as the first include of its own source (which sees nothing
before it), or, for a header no source includes first, alone.

The compiles run at the lowest priority: beside the other tests, which mostly
wait, they take the time those leave.

Run as a test: compiles_alone.py --source DIR --work DIR --cmake CMAKE
  [--jobs N] -- <cmake options of the configure>
"""

import argparse
import json
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

# The folders whose files are checked; external/ and build folders are not ours.
FOLDERS = ("src", "include", "tests", "tools", "apps", "fuzz")
FIRST_INCLUDE = re.compile(r'\s*#\s*include\s*"([^"]+)"')


def configure(args):
    """Configures a build without unity batches or precompiled headers and
    returns its compile commands."""
    work = Path(args.work)
    command = [args.cmake, "-S", args.source, "-B", str(work), "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON",
               "-DCMAKE_UNITY_BUILD=OFF", "-DQV_PRECOMPILED_HEADERS=OFF", *args.options]
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("configure failed:\n" + done.stdout + done.stderr)
    return json.loads((work / "compile_commands.json").read_text())


def syntax_command(entry):
    """The entry's compile without code generation: -o FILE and -c dropped,
    and -fsyntax-only before the source, its last word."""
    words = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    out, skip = [], False
    for word in words:
        if skip:
            skip = False
        elif word == "-o":
            skip = True
        elif word != "-c":
            out.append(word)
    return out[:-1] + ["-fsyntax-only", out[-1]]


def first_include(source):
    """The header a source includes first, as written, or None when its first
    include is a system header or it has none."""
    with open(source, encoding="utf-8", errors="replace") as text:
        for line in text:
            if line.lstrip().startswith("#") and "include" in line:
                match = FIRST_INCLUDE.match(line)
                return match.group(1) if match else None
    return None


def header_command(header, source_command):
    """A compile of a translation unit that includes `header` alone, with the
    flags of a source in its folder (its syntax command without the last two
    words, -fsyntax-only and the source)."""
    words = source_command[:-2]
    return words + ["-x", "c++", "-fsyntax-only", "-"], f'#include "{header}"\n'


def resolved(name, source, include_dirs):
    """The file an #include "name" in `source` names, as gcc searches: the
    source's own folder first, then the -I folders."""
    for folder in [Path(source).parent, *include_dirs]:
        candidate = (Path(folder) / name).resolve()
        if candidate.is_file():
            return candidate
    return None


def include_dirs_of(command):
    dirs = []
    for i, word in enumerate(command):
        if word.startswith("-I") and len(word) > 2:
            dirs.append(word[2:])
        elif word in ("-I", "-iquote") and i + 1 < len(command):
            dirs.append(command[i + 1])
    return dirs


def ours(path, source_root):
    try:
        relative = Path(path).resolve().relative_to(source_root)
    except ValueError:
        return False
    return relative.parts and relative.parts[0] in FOLDERS


def run(job):
    name, command, stdin, directory = job
    done = subprocess.run(["nice", "-n", "19", *command], input=stdin, cwd=directory,
                          capture_output=True, text=True)
    return name, done.returncode, done.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("options", nargs="*")
    args = parser.parse_args()
    source_root = Path(args.source).resolve()

    entries = configure(args)
    jobs, commands, covered = [], {}, set()
    for entry in entries:
        source = str(Path(entry["directory"], entry["file"]).resolve())
        # A file compiled for two targets is checked once: its includes are the same.
        if source in commands or not ours(source, source_root):
            continue
        command = syntax_command(entry)
        commands[source] = command
        jobs.append((os.path.relpath(source, source_root), command, None, entry["directory"]))
        first = first_include(source)
        if first:
            header = resolved(first, source, include_dirs_of(command))
            if header:
                covered.add(str(header))

    # Headers no source includes first: each alone, with the flags of a source
    # in its folder (the same include paths), or of any source of ours.
    any_command = next(iter(commands.values()))
    for folder in FOLDERS:
        for header in sorted((source_root / folder).rglob("*.h")):
            if str(header) in covered:
                continue
            neighbours = [c for s, c in commands.items() if Path(s).parent == header.parent]
            command, stdin = header_command(str(header), neighbours[0] if neighbours else any_command)
            jobs.append((os.path.relpath(header, source_root), command, stdin, args.work))

    failures = []
    with ThreadPoolExecutor(max(1, args.jobs)) as pool:
        for name, code, errors in pool.map(run, jobs):
            if code != 0:
                failures.append(name)
                print(f"== {name} does not compile alone:\n{errors}", flush=True)
    print(f"{len(jobs) - len(failures)} of {len(jobs)} files compile alone"
          f" ({len(covered)} headers as the first include of their source)")
    if failures:
        print("files that do not compile alone:\n  " + "\n  ".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
