"""Usage: check_namespaces.py <archive> <namespace> [<archive> <namespace> ...]

Fails when an archive defines a strong global symbol outside its namespace,
or when two archives define the same one."""
import subprocess
import sys

PREFIXES = ("guard variable for ", "TLS wrapper function for ", "TLS init function for ",
            "vtable for ", "typeinfo for ", "typeinfo name for ",
            # A class with more than one base gets thunks beside its methods.
            "non-virtual thunk to ", "virtual thunk to ")


def strong_globals(archive):
    out = subprocess.run(["nm", "-C", "--defined-only", "--extern-only", archive],
                         check=True, capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split(" ", 2)
        # Weak definitions (W, V, u) are inline and template code shared by
        # every copy alike.
        if len(parts) == 3 and parts[1] in "TDBRGS":
            names.add(parts[2])
    return names


def main(args):
    failures = []
    seen = {}
    for archive, namespace in zip(args[0::2], args[1::2]):
        names = strong_globals(archive)
        if not names:
            failures.append(f"{archive}: no symbols found")
        for name in sorted(names):
            bare = name
            for prefix in PREFIXES:
                if bare.startswith(prefix):
                    bare = bare[len(prefix):]
            if not bare.startswith(namespace + "::"):
                failures.append(f"{archive}: {name} is outside {namespace}")
            if name in seen:
                failures.append(f"{name} is defined by {seen[name]} and {archive}")
            seen[name] = archive
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
