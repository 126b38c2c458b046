"""A private desktop for tests of the desktop modules: Xvfb on a display it
picks itself, openbox with a 25-pixel top margin, and a session bus with a
mock screen saver. Helpers never run under the sanitizer's preload.

Xvfb has one monitor. Given monitors, the desktop is an X server with the
dummy video driver instead, whose outputs RandR lays out as asked; that
server needs root."""
import os
import subprocess
import sys
import tempfile
import time

WAIT_SECONDS = 60

OPENBOX_RC = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <margins><top>25</top><bottom>0</bottom><left>0</left><right>0</right></margins>
  <!-- Its desktop-switch popup would stand over the screen's middle for a
       while after each switch and take the clicks and queries there. -->
  <desktops><popupTime>0</popupTime></desktops>
</openbox_config>
"""


def wait_for(condition, what, last=None):
    """Waits for |condition|; on time-out |last|, when given, says what was
    seen instead."""
    deadline = time.monotonic() + WAIT_SECONDS
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what + ("" if last is None else ": " + last()))
        time.sleep(0.05)


DUMMY_XORG_CONF = """Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual %d %d
  EndSubSection
EndSection
"""


def dummy_server_available():
    """Whether this process may start the dummy-driver X server."""
    return os.geteuid() == 0 and os.path.exists("/usr/lib/xorg/modules/drivers/dummy_drv.so")


class DesktopSession:
    def __init__(self, monitors=None):
        """|monitors|: None for one 1440x900 screen, else (width, height, x, y)
        in root coordinates, the first one primary."""
        self.monitors = monitors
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
        # The X server's words, to say why it did not start.
        x_log = os.path.join(self.dir.name, "x_server.log")
        x_out = open(x_log, "wb")
        if self.monitors:
            width = max(m[0] + m[2] for m in self.monitors)
            height = max(m[1] + m[3] for m in self.monitors)
            conf = os.path.join(self.dir.name, "xorg.conf")
            with open(conf, "w") as f:
                f.write(DUMMY_XORG_CONF % (width, height))
            conf_dir = os.path.join(self.dir.name, "xorg.conf.d")
            os.mkdir(conf_dir)
            self._spawn(["Xorg", "-displayfd", str(write), "-config", conf, "-configdir", conf_dir,
                         "-logfile", os.path.join(self.dir.name, "xorg.log"), "-nolisten", "tcp", "-noreset",
                         "-novtswitch", "-sharevts"],
                        pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=x_out)
        else:
            width, height = 1440, 900
            self._spawn(["Xvfb", "-displayfd", str(write), "-screen", "0", "1440x900x24", "-nolisten", "tcp"],
                        pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=x_out)
        os.close(write)
        x_out.close()
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("the X server did not start: " + self._tail(x_log))
        bus = self._spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                          stdout=subprocess.PIPE, text=True)
        address = bus.stdout.readline().strip()
        if not address:
            raise RuntimeError("dbus-daemon did not start")
        self.env = {"DISPLAY": ":" + number, "DBUS_SESSION_BUS_ADDRESS": address, "NO_AT_BRIDGE": "1",
                    "GSETTINGS_BACKEND": "memory"}
        self.helper_env = dict(self.helper_env, **self.env)
        if self.monitors:
            self._lay_out_monitors()
        rc = os.path.join(self.dir.name, "rc.xml")
        with open(rc, "w") as f:
            f.write(OPENBOX_RC)
        wm_log = os.path.join(self.dir.name, "openbox.log")
        wm = self._spawn_wm(rc, wm_log)
        restarted = False
        work_area = "0, 25, %d, %d" % (width, height - 25)

        def work_area_set():
            nonlocal wm, restarted
            if work_area in self.run("xprop", "-root", "_NET_WORKAREA", check=False):
                return True
            # On a loaded machine openbox has exited at its start now and
            # then; it gets one more start, its first words kept.
            if wm.poll() is not None and not restarted:
                print("openbox exited %s at its start, started again: %s" % (wm.returncode, self._tail(wm_log)))
                wm, restarted = self._spawn_wm(rc, wm_log), True
            return False

        wait_for(work_area_set, "the window manager's work area " + work_area,
                 lambda: "openbox %s, %s; %s" % ("running" if wm.poll() is None else "exited %s" % wm.returncode,
                                                 self.run("xprop", "-root", "_NET_WORKAREA", check=False).strip(),
                                                 self._tail(wm_log)))
        # The work area comes before openbox's event loop runs; a window
        # mapped until then is taken as already placed, its frame put around
        # it. A desktop switch is answered only by the running loop.
        # The switch is asked again every two seconds: one asked before the
        # manager took requests would otherwise be waited for in vain.
        for desktop in ("1", "0"):
            asked = float("-inf")

            def switched():
                nonlocal asked
                if self.run("xprop", "-root", "_NET_CURRENT_DESKTOP", check=False).strip().endswith("= " + desktop):
                    return True
                if time.monotonic() - asked >= 2:
                    self.run("wmctrl", "-s", desktop, check=False)
                    asked = time.monotonic()
                return False

            wait_for(switched, "the window manager running on desktop " + desktop,
                     lambda: "openbox %s; xprop: %s; wmctrl: %s; %s" % (
                         "running" if wm.poll() is None else "exited %s" % wm.returncode,
                         self.answer("xprop", "-root", "_NET_CURRENT_DESKTOP"),
                         self.answer("wmctrl", "-s", desktop), self._tail(wm_log)))
        self._spawn([sys.executable, "-m", "dbusmock", "--template", "gnome_screensaver"],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.run("gdbus", "wait", "--session", "--timeout", str(WAIT_SECONDS), "org.gnome.ScreenSaver")

    def _spawn_wm(self, rc, log):
        with open(log, "ab") as out:
            return self._spawn(["openbox", "--config-file", rc], stdout=subprocess.DEVNULL, stderr=out)

    def answer(self, *args):
        """What a helper printed, on both streams, and its exit status: for
        waits that ask again when a loaded X server refuses a client."""
        try:
            done = subprocess.run(args, env=self.helper_env, capture_output=True, timeout=WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            return "no answer in %d s" % WAIT_SECONDS
        return "exit %d, %s" % (done.returncode, (done.stdout + done.stderr).decode("utf-8", "replace").strip())

    @staticmethod
    def _tail(path):
        try:
            with open(path, errors="replace") as f:
                return " | ".join(f.read().strip().splitlines()[-5:])
        except OSError:
            return ""

    def _lay_out_monitors(self):
        layout = []
        for i, (width, height, x, y) in enumerate(self.monitors):
            # Reduced-blanking timings at 60 Hz: the dummy driver only checks
            # the clock against its limit.
            htotal, vtotal = width + 160, height + 30
            timings = [width, width + 48, width + 80, htotal, height, height + 3, height + 8, vtotal]
            clock = "%.2f" % (htotal * vtotal * 60 / 1e6)
            name = "vx%d" % i
            self.run("xrandr", "--newmode", name, clock, *map(str, timings), "+hsync", "-vsync")
            self.run("xrandr", "--addmode", "DUMMY%d" % i, name)
            layout += ["--output", "DUMMY%d" % i, "--mode", name, "--pos", "%dx%d" % (x, y)]
            if i == 0:
                layout.append("--primary")
        self.run("xrandr", *layout)
        wanted = len(self.monitors)
        wait_for(lambda: ("Monitors: %d" % wanted) in self.run("xrandr", "--listmonitors"), "the monitors")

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
