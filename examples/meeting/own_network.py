"""Port 80 of loopback for the relay's health page, for a runner that may
not bind it (an ordinary user): the program runs on in a user and network
namespace of its own (`unshare -rn`). There it may bind any port of its own
loopback, and every server it starts and every participant share that
loopback, so nothing it runs changes and nothing outside can reach it."""
import fcntl
import os
import socket
import struct
import subprocess
import sys

UNSHARE = "/usr/bin/unshare"
# Set in the namespace's program, which then only brings its loopback up.
INSIDE = "VX_MEETING_OWN_NETWORK"
SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1


def may_bind(port):
    """Whether this process has the right to listen on |port| (the right is
    checked before whether the port is in use, which says yes)."""
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
        except PermissionError:
            return False
        except OSError:
            pass
    return True


def loopback_up():
    """Sets the namespace's loopback up, as `ip link set lo up` does."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        ifreq = struct.pack("16sh22x", b"lo", 0)
        flags = struct.unpack("16sh22x", fcntl.ioctl(s, SIOCGIFFLAGS, ifreq))[1]
        fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack("16sh22x", b"lo", flags | IFF_UP))


def enter(port):
    """Returns in a process that may bind |port| on loopback: this one,
    when it may, or, when not, this program run again (the same process,
    so its id and signals stay) in a namespace of its own. Where no
    namespace can be had it returns as it is, and the caller goes without
    the port."""
    # Not handed on: a runner that this one starts has a namespace to make.
    if os.environ.pop(INSIDE, None):
        loopback_up()
        return
    if may_bind(port) or not os.path.exists(UNSHARE):
        return
    # Whether this machine gives an ordinary user namespaces at all.
    probe = subprocess.run([UNSHARE, "-rn", "true"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if probe.returncode != 0:
        print("no network namespace of its own (%s)" % probe.stderr.strip(), flush=True)
        return
    sys.stdout.flush()
    sys.stderr.flush()
    os.environ[INSIDE] = "1"
    # The command line as given, so that a program run as a module
    # (`-m unittest ...`) comes back as one.
    os.execv(UNSHARE, [UNSHARE, "-rn", sys.executable] + sys.orig_argv[1:])
