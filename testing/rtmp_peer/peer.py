"""Loopback test peers for the RTMP client.

tcp: accepts one connection on 127.0.0.1, sends the bytes of --send, then
records everything it receives until the client closes (--record).

tunnel: an RTMPT server on http.server for one client connection. "open"
answers a client id, "idle" answers the bytes of --send once, "send" and
"close" answer an empty body. Every request is recorded as a line
"<path> <content-length> <body hex, first 16 bytes>". --bad makes the open
response faulty: status, nolength, zero or huge.

The chosen port is printed on the first line of standard output.
"""

import argparse
import asyncio
import http.server
import sys


async def run_tcp(args):
    done = asyncio.get_running_loop().create_future()
    received = bytearray()

    async def handle(reader, writer):
        if args.send:
            with open(args.send, "rb") as f:
                writer.write(f.read())
            await writer.drain()
        while True:
            data = await reader.read(65536)
            if not data:
                break
            received.extend(data)
        writer.close()
        if not done.done():
            done.set_result(None)

    server = await asyncio.start_server(handle, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    await done
    server.close()
    with open(args.record, "wb") as f:
        f.write(received)


def run_tunnel(args):
    lines = []
    script = b""
    if args.send:
        with open(args.send, "rb") as f:
            script = f.read()
    state = {"script": script}

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def do_POST(self):
            length = int(self.headers.get("Content-length", "0"))
            body = self.rfile.read(length)
            lines.append("%s %d %s" % (self.path, length, body[:16].hex()))
            command = self.path.split("/")[1]
            if command == "open":
                if args.bad == "status":
                    self.send_response(404)
                    self.send_header("Content-length", "1")
                    self.end_headers()
                    self.wfile.write(b"x")
                    return
                if args.bad == "nolength":
                    self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-type: application/x-fcs\r\n\r\nab\n")
                    return
                reply = b"abc12\n"
                if args.bad == "zero":
                    reply = b""
                if args.bad == "huge":
                    reply = b"a" * 20000
            elif command == "idle":
                reply = b"\x01" + state["script"]
                state["script"] = b""
            else:
                reply = b"\x00"
            self.send_response(200)
            self.send_header("Content-type", "application/x-fcs")
            self.send_header("Content-length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.handle_request()
    server.server_close()
    with open(args.record, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["tcp", "tunnel"])
    parser.add_argument("--send")
    parser.add_argument("--record", required=True)
    parser.add_argument("--bad")
    args = parser.parse_args()
    if args.mode == "tcp":
        asyncio.run(run_tcp(args))
    else:
        run_tunnel(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
