#!/usr/bin/env python3
"""Compiles every translation unit of the application's layers against LLVM's
libc++ with clang, syntax only, from a build's compile database: the C++
library that Apple ships is libc++, so code that builds only with libstdc++
fails here. Tests, benchmarks and fuzz harnesses are left out. Debian's Qt is
built for libstdc++, which is why nothing is linked.

Usage: scripts/libcxx-check.py BUILD_DIR SOURCE_DIR
Prints each failing file with clang's errors; exits 1 when any fails."""
import json
import os
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

LEFT_OUT = ("tests", "bench", "fuzz")


def application_entries(database, source_dir, build_dir):
    for entry in database:
        path = os.path.realpath(entry["file"])
        if path.startswith(build_dir + os.sep):
            # Generated sources (moc) belong to the layer whose folder they sit in.
            rel = os.path.relpath(path, build_dir)
        else:
            rel = os.path.relpath(path, source_dir)
        if rel.split(os.sep)[0] not in LEFT_OUT:
            yield entry


def syntax_only(entry):
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    command = ["clang++", "-stdlib=libc++", "-fsyntax-only"]
    skip = False
    for arg in args[1:]:
        if skip:
            skip = False
        elif arg == "-o":
            skip = True
        elif arg != "-c":
            command.append(arg)
    done = subprocess.run(command, cwd=entry["directory"], capture_output=True, text=True)
    return entry["file"], done.returncode, done.stderr


def main():
    build_dir = os.path.realpath(sys.argv[1])
    source_dir = os.path.realpath(sys.argv[2])
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        entries = list(application_entries(json.load(f), source_dir, build_dir))
    if not entries:
        print("libc++ check: no translation units found", file=sys.stderr)
        return 1
    with ThreadPoolExecutor(os.cpu_count()) as pool:
        results = list(pool.map(syntax_only, entries))
    failed = [r for r in results if r[1] != 0]
    for path, _, errors in failed:
        print(f"libc++ check failed: {os.path.relpath(path, source_dir)}\n{errors}", file=sys.stderr)
    print(f"libc++ check: {len(entries)} translation units, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
