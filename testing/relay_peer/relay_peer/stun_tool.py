"""Batch STUN build/parse through aioice, for tests in other languages.

Reads a JSON array of operations on stdin and writes a JSON array of
results on stdout:
  {"op": "build", ...message description...}  -> {"hex": "..."}
  {"op": "parse", "hex": "...", "integrity_key": "..."} -> description
"""

import json
import sys

from .stun_side import build_message, describe_message


def run(ops):
    results = []
    for op in ops:
        if op["op"] == "build":
            results.append({"hex": build_message(op).hex()})
        elif op["op"] == "parse":
            results.append(describe_message(bytes.fromhex(op["hex"]), op.get("integrity_key")))
        else:
            results.append({"ok": False, "error": "unknown op"})
    return results


def main():
    json.dump(run(json.load(sys.stdin)), sys.stdout)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
