#!/usr/bin/env python3
"""Preprocessed size of the library's sources, and of single headers.

  header_weight.py BUILD_DIR [--folders F,...] [--limit N]
      each library source of the folders given (default: the families and
      frame/), its `-E` line count with the build's own flags (from
      BUILD_DIR/compile_commands.json), largest first; with --limit, exit 1
      when any is above N lines.
  header_weight.py BUILD_DIR --header H [H...]
      the `-E` line count of a file including only the header H.
  header_weight.py BUILD_DIR --dependents H [H...]
      how many library objects include the header H, directly or not (the
      objects a change of H rebuilds), and which.
"""
import argparse
import json
import os
import shlex
import subprocess
import sys
import tempfile

FAMILIES = ("hugestr torvel fileio hostarrays strings filesys dates dialogs "
            "environ formexport frame").split()


def library_commands(build_dir):
    with open(os.path.join(build_dir, "compile_commands.json")) as f:
        entries = json.load(f)
    for entry in entries:
        args = entry.get("arguments") or shlex.split(entry["command"])
        if not any("qzutil_objects.dir" in a for a in args):
            continue
        yield entry["file"], entry["directory"], args


def preprocess_args(args):
    """The compile's flags, with -E in place of -c and the output dropped."""
    out = []
    skip = False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-c"):
            skip = True
            continue
        out.append(a)
    return out + ["-E"]


def lines_of(args, directory, source):
    result = subprocess.run(args + [source], cwd=directory, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{source}: {result.stderr.strip()}")
    return result.stdout.count("\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--folders", default=",".join(FAMILIES))
    parser.add_argument("--limit", type=int)
    parser.add_argument("--header", nargs="+")
    parser.add_argument("--dependents", nargs="+")
    opts = parser.parse_args()

    commands = list(library_commands(opts.build_dir))
    if not commands:
        sys.exit("no library sources in compile_commands.json")
    root = os.path.commonpath([os.path.dirname(f) for f, _, _ in commands])
    while not os.path.exists(os.path.join(root, "CMakeLists.txt")):
        root = os.path.dirname(root)

    if opts.header:
        _, directory, args = commands[0]
        with tempfile.TemporaryDirectory() as tmp:
            for header in opts.header:
                probe = os.path.join(tmp, "probe.cpp")
                with open(probe, "w") as f:
                    f.write(f'#include "{os.path.abspath(header)}"\n')
                print(f"{lines_of(preprocess_args(args), directory, probe):8d}  {header}")
        return

    if opts.dependents:
        deps = {}
        for source, directory, args in commands:
            if not os.path.exists(source):
                continue
            out = subprocess.run(preprocess_args(args)[:-1] + ["-MM", source], cwd=directory,
                                 capture_output=True, text=True, check=True).stdout
            deps[os.path.relpath(source, root)] = {
                os.path.relpath(os.path.normpath(os.path.join(directory, d)), root)
                for d in out.replace("\\\n", " ").split()[1:]}
        for header in opts.dependents:
            users = sorted(src for src, hs in deps.items() if os.path.normpath(header) in hs)
            print(f"{header}: {len(users)} of {len(deps)} objects: {' '.join(users)}")
        return

    folders = tuple(opts.folders.split(","))
    rows = []
    for source, directory, args in commands:
        rel = os.path.relpath(source, root)
        if rel.split(os.sep)[0] in folders:
            rows.append((lines_of(preprocess_args(args), directory, source), rel))
    rows.sort(reverse=True)
    for count, rel in rows:
        print(f"{count:8d}  {rel}")
    if opts.limit is not None:
        over = [rel for count, rel in rows if count > opts.limit]
        if over:
            print(f"{len(over)} of {len(rows)} above {opts.limit} lines", file=sys.stderr)
            sys.exit(1)


if __name__ == "__main__":
    main()
