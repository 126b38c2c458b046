"""A scripted HTTP CONNECT proxy for dialogue edge cases squid cannot show.

After a successful CONNECT the connection itself plays the relay: frames are
echoed back. Every request head is reported as an event.
"""

import asyncio
import base64

from .framing import encode_frame, read_frame


async def _read_head(reader) -> bytes:
    return await reader.readuntil(b"\r\n\r\n")


def _auth_header(head: bytes) -> str:
    for line in head.decode("latin-1").split("\r\n"):
        if line.lower().startswith("proxy-authorization:"):
            return line.split(":", 1)[1].strip()
    return ""


class FakeProxy:
    def __init__(self, script: str, emit):
        self.script = script
        self.emit = emit

    async def handle(self, reader, writer):
        try:
            head = await _read_head(reader)
            auth = _auth_header(head)
            event = {
                "event": "proxy_request",
                "line": head.split(b"\r\n", 1)[0].decode("latin-1"),
                "auth": auth,
                "length": len(head),
            }
            if auth.startswith("Basic "):
                event["basic"] = base64.b64decode(auth[6:]).decode("latin-1")
            self.emit("EVENT", event)
            if not await self._answer(auth, writer):
                return
            while True:
                data = await read_frame(reader)
                writer.write(encode_frame(data))
                await writer.drain()
        except (asyncio.IncompleteReadError, ConnectionError, asyncio.LimitOverrunError):
            pass
        finally:
            writer.close()

    async def _answer(self, auth: str, writer) -> bool:
        s = self.script
        if s == "http10_ok":
            # The first relay frame follows the header block in the same write.
            writer.write(b"HTTP/1.0 200 Connection established\r\n\r\n" + encode_frame(b"hello"))
        elif s == "split_ok":
            for part in (b"HTTP/1.1 2", b"00 Connection established\r\nVia: x\r", b"\n\r\n"):
                writer.write(part)
                await writer.drain()
                await asyncio.sleep(0.05)
            writer.write(encode_frame(b"hello"))
        elif s == "unterminated_ok":
            # A status line whose header block never ends: nothing after it is
            # known to be tunnel data.
            writer.write(b"HTTP/1.1 200 Connection established\r\nVia: x\r\n")
            await writer.drain()
            await asyncio.sleep(3600)
            return False
        elif s == "silent":
            await asyncio.sleep(3600)
            return False
        elif s == "basic":
            if not auth:
                writer.write(
                    b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                    b'Proxy-Authenticate: Basic realm="fake"\r\nContent-Length: 0\r\n\r\n'
                )
                await writer.drain()
                return False
            writer.write(b"HTTP/1.1 200 Connection established\r\n\r\n" + encode_frame(b"hello"))
        elif s == "forbidden":
            writer.write(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
            await writer.drain()
            return False
        await writer.drain()
        return True
