"""A scripted HTTP CONNECT proxy for dialogue edge cases squid cannot show.

After a successful CONNECT the connection itself plays the relay: frames are
echoed back. Every request head is reported as an event.
"""

import asyncio
import base64
import hashlib

from .framing import encode_frame, read_frame


async def _read_head(reader) -> bytes:
    return await reader.readuntil(b"\r\n\r\n")


def _md5(text: str) -> str:
    return hashlib.md5(text.encode("latin-1")).hexdigest()


def _digest_params(auth: str) -> dict:
    """Parameters of a Digest credentials header; quoted values unquoted."""
    params = {}
    for part in auth[len("Digest ") :].split(","):
        name, _, value = part.strip().partition("=")
        params[name] = value[1:-1] if value.startswith('"') and value.endswith('"') else value
    return params


def _auth_header(head: bytes) -> str:
    for line in head.decode("latin-1").split("\r\n"):
        if line.lower().startswith("proxy-authorization:"):
            return line.split(":", 1)[1].strip()
    return ""


class FakeProxy:
    def __init__(self, args, emit):
        self.script = args.proxy_script
        self.challenge = args.proxy_challenge.encode("latin-1")
        self.user = args.proxy_user
        self.password = args.proxy_password
        self.emit = emit

    def _digest_ok(self, auth: str) -> bool:
        """RFC 2617 check of the client's response with qop auth."""
        p = _digest_params(auth)
        if p.get("username") != self.user:
            return False
        ha1 = _md5(f"{self.user}:{p.get('realm', '')}:{self.password}")
        ha2 = _md5(f"CONNECT:{p.get('uri', '')}")
        want = _md5(f"{ha1}:{p.get('nonce', '')}:{p.get('nc', '')}:{p.get('cnonce', '')}:auth:{ha2}")
        return p.get("response") == want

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
            if auth.startswith("Digest "):
                event["digest_ok"] = self._digest_ok(auth)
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
        elif s == "challenge":
            # --proxy-challenge as the 407's header line; a Digest answer must
            # verify against --proxy-user and --proxy-password.
            if not auth or (auth.startswith("Digest ") and not self._digest_ok(auth)):
                writer.write(
                    b"HTTP/1.1 407 Proxy Authentication Required\r\n" + self.challenge + b"\r\nContent-Length: 0\r\n\r\n"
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
