"""2-byte big-endian length framing of a relay line."""

import asyncio
import struct

MAX_PAYLOAD = 0xFFFF


def encode_frame(payload: bytes) -> bytes:
    if len(payload) > MAX_PAYLOAD:
        raise ValueError("payload too large for a 2-byte length")
    return struct.pack("!H", len(payload)) + payload


async def read_frame(reader: asyncio.StreamReader) -> bytes:
    """Returns one payload; raises asyncio.IncompleteReadError at EOF."""
    head = await reader.readexactly(2)
    (length,) = struct.unpack("!H", head)
    return await reader.readexactly(length)
