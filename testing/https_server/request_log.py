#!/usr/bin/python3
"""The HTTPS test peer as a process of its own, for tests in other languages:
it answers the paths named with --ok with 200 (others 404) and prints one
line per request once answered, "request <method> <path> <header>=<value>
..." for the headers named with --header, after "ready <port>".

    request_log.py --port 443 --cert server.pem --key server.key \
        --ok /some/path --header msg
"""
import argparse
import os
import sys
import types

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from https_server import HttpsServer  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--ok", action="append", default=[])
    parser.add_argument("--header", action="append", default=[])
    args = parser.parse_args()
    server = HttpsServer(types.SimpleNamespace(pem=args.cert, key=args.key), port=args.port)
    for path in args.ok:
        server.route(path, lambda request: (200, {}, b""))
    printed = 0
    with server:
        print("ready", server.port, flush=True)
        while True:
            with server.changed:
                server.changed.wait_for(lambda: printed < len(server.requests)
                                        and server.requests[printed].answered is not None)
                request = server.requests[printed]
            words = ["request", request.method, request.path]
            words += ["%s=%s" % (name, request.headers.get(name, "")) for name in args.header]
            print(" ".join(words), flush=True)
            printed += 1


if __name__ == "__main__":
    main()
