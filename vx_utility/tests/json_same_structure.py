"""Exits 0 when a JSON text parses to the structure a Python literal names.

Usage: json_same_structure.py JSON_FILE LITERAL_FILE

Types are compared strictly (True is not 1, 1 is not 1.0), so a writer that
turns booleans into numbers or integers into floats is caught.
"""
import ast
import json
import sys


def same(a, b):
    if type(a) is not type(b):
        return False
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        text = f.read()
    with open(sys.argv[2], encoding="utf-8") as f:
        expected = ast.literal_eval(f.read())
    parsed = json.loads(text)
    if not same(parsed, expected):
        print("parsed %r, expected %r" % (parsed, expected))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
