"""The tests' private PulseAudio server for a benchmark program: started with
the given 48 kHz null sinks and pipe-source microphones, kept until the
program sends SIGTERM (or ends).

    private_pulse.py [--sink NAME[=DESCRIPTION]]... [--default SINK] [--pipe-source NAME]...

Prints "env KEY=VALUE" for each variable that points a client at the
server, "fifo NAME PATH" for each pipe source, then "ready".
"""
import argparse
import ctypes
import signal
import sys

from pulse_fixture import PrivatePulse

PR_SET_PDEATHSIG = 1
CLIENT_VARIABLES = ("PULSE_SERVER", "XDG_RUNTIME_DIR", "HOME", "PULSE_RUNTIME_PATH")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sink", action="append", default=[])
    parser.add_argument("--default")
    parser.add_argument("--pipe-source", action="append", default=[])
    args = parser.parse_args()

    # A stopped program gets the server stopped too: the exit runs the
    # fixture's clean-up, which a kill from the parent's death would skip.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)

    with PrivatePulse(sinks=()) as pulse:
        for sink in args.sink:
            name, _, description = sink.partition("=")
            pulse.add_null_sink(name, description or None, rate=48000)
        if args.default:
            pulse.set_default_sink(args.default)
        for name in args.pipe_source:
            _, fifo = pulse.add_pipe_source(name)
            print("fifo", name, fifo)
        env = pulse.env()
        for key in CLIENT_VARIABLES:
            print("env %s=%s" % (key, env[key]))
        print("ready", flush=True)
        while True:
            signal.pause()


if __name__ == "__main__":
    main()
