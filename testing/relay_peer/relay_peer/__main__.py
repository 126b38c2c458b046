import argparse
import asyncio

from .server import serve


def main():
    p = argparse.ArgumentParser(prog="relay_peer")
    p.add_argument("--mode", choices=["relay", "frames", "proxy", "full", "forward"], default="relay")
    p.add_argument("--scenario", default="two_frames_one_write")
    p.add_argument("--proxy-script", default="http10_ok")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--host", default="127.0.0.1", help="loopback address to listen on (the control port stays on 127.0.0.1)")
    # Credentials from the relay's side: the engine's remote pair is our local pair.
    p.add_argument("--local-ufrag", default="rlyU")
    p.add_argument("--local-pwd", default="relay-password-0123456789")
    p.add_argument("--remote-ufrag", default="engU")
    p.add_argument("--remote-pwd", default="engine-password-0123456789")
    p.add_argument("--requests", type=int, default=3, help="binding requests sent after the line is bound")
    p.add_argument("--request-interval", type=float, default=0.05)
    p.add_argument(
        "--hold-accept-ms",
        type=int,
        default=0,
        help="keep the accept queue full this long after start, so connects stay pending",
    )
    p.add_argument("--proxy-challenge", default="", help="header line of the 407 for --proxy-script challenge")
    p.add_argument("--proxy-user", default="bob")
    p.add_argument("--proxy-password", default="builder-pw")
    p.add_argument("--frame-report", choices=["frames", "rtp", "count"], default="frames",
                   help="full mode: how frames other than STUN and data channel are reported")
    p.add_argument("--rcvbuf", type=int, default=0,
                   help="receive buffer of the relay's lines in bytes, so stop_reading soon stalls the sender")
    p.add_argument("--pcap", default="", help="full mode: write every data-channel packet received here")
    for direction in ("up", "down"):
        p.add_argument(f"--{direction}-loss", type=float, default=0.0,
                       help=f"forward mode: percent of RTP frames lost ({direction}: "
                            + ("client to relay)" if direction == "up" else "relay to client)"))
        p.add_argument(f"--{direction}-delay-ms", type=float, default=0.0, help="forward mode: added delay")
        p.add_argument(f"--{direction}-kbps", type=float, default=0.0, help="forward mode: bandwidth cap, 0 for none")
    p.add_argument("--seed", type=int, default=1, help="forward mode: seed of the loss draws")
    p.add_argument("--health-port", type=int, default=-1,
                   help="also serve the relay's health page on this port of --host (0: any free one), as the "
                        "client's address check fetches it; -1 for none")
    p.add_argument("--assistant-lines", type=int, default=0,
                   help="forward mode: assistant lines granted to each client that joins (relay message 302)")
    p.add_argument("--link-timeout-s", type=float, default=12.0,
                   help="forward mode: a client none of whose lines brought a frame this long leaves")
    p.add_argument("--first-user-id", type=int, default=101, help="forward mode: user id of the first to join")
    args = p.parse_args()
    try:
        asyncio.run(serve(args))
    except KeyboardInterrupt:
        pass


main()
