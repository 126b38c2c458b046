"""Reads lines of "<data hex> <key hex>" ("-" for no bytes) on stdin and prints, per line, the
SHA-1, HMAC-SHA1, MD5, CRC-32, CRC-32C and Base64 of the data as the
standard library (and crcmod for CRC-32C) computes them."""
import base64
import hashlib
import hmac
import sys
import zlib

import crcmod.predefined

crc32c = crcmod.predefined.mkCrcFun("crc-32c")

for line in sys.stdin:
    fields = line.split()
    data, key = (b"" if field == "-" else bytes.fromhex(field) for field in fields)
    print(hashlib.sha1(data).hexdigest(),
          hmac.new(key, data, "sha1").hexdigest(),
          hashlib.md5(data).hexdigest(),
          "%08x" % zlib.crc32(data),
          "%08x" % crc32c(data),
          base64.b64encode(data).decode("ascii") or "-")
