"""Reference unsigned LEB128 encoder for the byte buffer tests.

Prints one line per value given on the command line: the decimal value, a
space and the encoding in lower-case hex.
"""
import sys


def encode(value):
    if value < 0:
        raise ValueError("unsigned values only")
    out = bytearray()
    while True:
        group = value & 0x7F
        value >>= 7
        if value:
            out.append(group | 0x80)
        else:
            out.append(group)
            return bytes(out)


def main(argv):
    for arg in argv:
        value = int(arg, 0)
        print(value, encode(value).hex())


if __name__ == "__main__":
    main(sys.argv[1:])
