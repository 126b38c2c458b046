#!/usr/bin/env python3
"""Checks that a shared object exports exactly the listed names.

usage: check_exports.py <library> <name,name,...>
"""
import subprocess
import sys

# Linker-made markers that may stand in any dynamic symbol table.
LINKER_NAMES = {"_init", "_fini", "_edata", "_end", "__bss_start"}


def exported(path):
    out = subprocess.run(
        ["nm", "-D", "--defined-only", "--format=posix", path],
        check=True, capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) < 2:
            continue
        name, kind = fields[0], fields[1]
        if kind == "A":  # version node
            continue
        names.add(name.split("@")[0])
    return names - LINKER_NAMES


def main():
    path, expected = sys.argv[1], set(filter(None, sys.argv[2].split(",")))
    got = exported(path)
    extra, missing = sorted(got - expected), sorted(expected - got)
    for name in extra:
        print(f"unexpected export: {name}")
    for name in missing:
        print(f"missing export: {name}")
    print(f"{path}: {len(got)} exported, {len(extra)} unexpected, {len(missing)} missing")
    return 1 if extra or missing else 0


if __name__ == "__main__":
    sys.exit(main())
