"""A private desktop for tests of the desktop modules: Xvfb on a display it
picks itself, openbox with a 25-pixel top margin, and a session bus with a
mock screen saver. Helpers never run under the sanitizer's preload."""
import os
import subprocess
import sys
import tempfile
import time

WAIT_SECONDS = 60

OPENBOX_RC = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <margins><top>25</top><bottom>0</bottom><left>0</left><right>0</right></margins>
</openbox_config>
"""


def wait_for(condition, what):
    deadline = time.monotonic() + WAIT_SECONDS
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


class DesktopSession:
    def __init__(self):
        self.processes = []
        self.dir = tempfile.TemporaryDirectory()
        self.helper_env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
        try:
            self._start()
        except BaseException:
            self.stop()
            raise

    def _spawn(self, args, **kw):
        p = subprocess.Popen(args, env=kw.pop("env", self.helper_env), **kw)
        self.processes.append(p)
        return p

    def _start(self):
        read, write = os.pipe()
        self._spawn(["Xvfb", "-displayfd", str(write), "-screen", "0", "1440x900x24", "-nolisten", "tcp"],
                    pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        bus = self._spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                          stdout=subprocess.PIPE, text=True)
        address = bus.stdout.readline().strip()
        if not address:
            raise RuntimeError("dbus-daemon did not start")
        self.env = {"DISPLAY": ":" + number, "DBUS_SESSION_BUS_ADDRESS": address, "NO_AT_BRIDGE": "1",
                    "GSETTINGS_BACKEND": "memory"}
        self.helper_env = dict(self.helper_env, **self.env)
        rc = os.path.join(self.dir.name, "rc.xml")
        with open(rc, "w") as f:
            f.write(OPENBOX_RC)
        self._spawn(["openbox", "--config-file", rc], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: "0, 25, 1440, 875" in self.run("xprop", "-root", "_NET_WORKAREA", check=False),
                 "the window manager's work area")
        self._spawn([sys.executable, "-m", "dbusmock", "--template", "gnome_screensaver"],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.run("gdbus", "wait", "--session", "--timeout", str(WAIT_SECONDS), "org.gnome.ScreenSaver")

    def run(self, *args, check=True, **kw):
        return subprocess.run(args, env=self.helper_env, capture_output=True, check=check,
                              timeout=WAIT_SECONDS, **kw).stdout.decode("utf-8", "replace")

    def spawn(self, *args, **kw):
        return self._spawn(list(args), **kw)

    def set_screen_locked(self, locked):
        self.run("gdbus", "call", "--session", "--dest", "org.gnome.ScreenSaver", "--object-path",
                 "/org/gnome/ScreenSaver", "--method", "org.gnome.ScreenSaver.SetActive",
                 "true" if locked else "false")

    def stop(self):
        for p in reversed(self.processes):
            if p.poll() is None:
                p.terminate()
            try:
                p.wait(timeout=WAIT_SECONDS)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
            if p.stdout:
                p.stdout.close()
        self.processes = []
        self.dir.cleanup()
