"""Content-view input on a private desktop: keys, modifier keys and key
equivalents, mouse buttons, wheel, enter and leave, capture, the input
method client (GTK's simple input method), touch-pad gestures (put on the
toolkit's queue by the probe, as X has none to fake) and cursors (icotool
files, the server's cursor image through XFixes)."""
import ctypes
import json
import os
import struct
import subprocess
import sys
import tempfile
import unittest

import test_wndmac_window as tw
from test_wndmac_window import WindowTest, pump

import _wndmac as w
import _wndmac_probe as probe

SHIFT, CONTROL, OPTION, COMMAND, FUNCTION = 0x20000, 0x40000, 0x80000, 0x100000, 0x800000


def setUpModule():
    os.environ["GTK_IM_MODULE"] = "gtk-im-context-simple"
    tw.setUpModule()


def tearDownModule():
    tw.tearDownModule()


def xdo(*args):
    tw.session.run("xdotool", *args)


class Core(tw.Core):
    """Records key events and the mouse calls in one list."""

    def __init__(self):
        super().__init__()
        self.input = []

    def DefaultWinCallback(self, name, a=0, b=0):
        if name in ("CHAR", "KEYUP", "Window Mouse Enter", "Window Mouse Leave", "WANT CLOSE"):
            self.input.append((name, a, b))
        return super().DefaultWinCallback(name, a, b)

    def __getattr__(self, name):
        if name.startswith("onMouse"):
            return lambda *args: self.input.append((name,) + args)
        raise AttributeError(name)

    def onMouseMove(self, *args):
        self.input.append(("onMouseMove",) + args)

    def onMouseLUp(self, *args):
        self.input.append(("onMouseLUp",) + args)

    def onMouseLDown(self, *args):
        self.input.append(("onMouseLDown",) + args)

    def onMouseLDblClk(self, *args):
        self.input.append(("onMouseLDblClk",) + args)

    def keys(self):
        return [e for e in self.input if e[0] in ("CHAR", "KEYUP")]


class Client:
    """An input-method client writing into a shared log."""

    def __init__(self, log, name, position=(10, 20)):
        self.log, self.name, self.position = log, name, position

    def onIMECommand(self, *args):
        self.log.append((self.name,) + args)

    def getIMEPosition(self):
        return self.position


class InputTest(WindowTest):
    def shown(self, title, width=400, height=300):
        core = Core()
        o, core, top = self.make(title, 100, 50, width, height, core=core)
        # Client points are worked out from where the window is.
        pump(lambda: w.MainWnd_IsFocused(o) and w.MainWnd_GetWindowPos(o) == (100, 50), "the focus, in place")
        return o, core

    def type_and_wait(self, core, keys, sentinel="F12"):
        """Sends |keys|, then a sentinel whose CHAR ends the wait; returns
        the key events before the sentinel's."""
        del core.input[:]
        for k in keys:
            xdo(*k.split(" "))
        xdo("key", sentinel)
        pump(lambda: ("CHAR", sentinel, FUNCTION) in core.input, "the sentinel key")
        events = core.keys()
        return events[:events.index(("CHAR", sentinel, FUNCTION))]

    def client_point(self, o, x, y):
        return [str(v) for v in w.MainWnd_ClientToDesktop(o, x, y)]


class KeyTest(InputTest):
    def test_key_names_flags_and_modifier_keys(self):
        bar = w.new_CVeskMenuBar(None)
        self.addCleanup(w.delete_CVeskMenuBar, bar)
        self.assertTrue(w.CVeskMenuBar_CreateAppleMenu(bar, False))
        o, core = self.shown("keys")
        table = [
            ("key shift+a", [("CHAR", "SHIFT", SHIFT), ("CHAR", "SHIFT A", SHIFT), ("KEYUP", "SHIFT", 0)]),
            ("key ctrl+q", [("CHAR", "COMMAND", COMMAND), ("CHAR", "COMMAND QUIT", COMMAND),
                            ("KEYUP", "COMMAND", 0)]),
            ("key Return", [("CHAR", "ENTER", 0)]),
            ("key Tab", [("CHAR", "TAB", 0)]),
            ("key BackSpace", [("CHAR", "BACK", 0)]),
            ("key Escape", [("CHAR", "ESC", 0)]),
            ("key Up", [("CHAR", "UP", FUNCTION)]),
            ("key shift+Up", [("CHAR", "SHIFT", SHIFT), ("CHAR", "UP", SHIFT | FUNCTION), ("KEYUP", "SHIFT", 0)]),
            ("key Home", [("CHAR", "HOME", FUNCTION)]),
            ("key End", [("CHAR", "END", FUNCTION)]),
            ("key F3", [("CHAR", "F3", FUNCTION)]),
            ("key x", [("CHAR", "x", 0)]),
            ("key ctrl+c", [("CHAR", "COMMAND", COMMAND), ("CHAR", "COMMAND C", COMMAND),
                            ("KEYUP", "COMMAND", 0)]),
            ("key alt+b", [("CHAR", "ALT", OPTION), ("CHAR", "ALT B", OPTION), ("KEYUP", "ALT", 0)]),
            ("key shift", [("CHAR", "SHIFT", SHIFT), ("KEYUP", "SHIFT", 0)]),
            # Shift while Command is held: the later name wins.
            ("keydown ctrl keydown shift keyup shift keyup ctrl",
             [("CHAR", "COMMAND", COMMAND), ("CHAR", "COMMAND", COMMAND | SHIFT),
              ("KEYUP", "COMMAND", COMMAND), ("KEYUP", "COMMAND", 0)]),
        ]
        for keys, expected in table:
            with self.subTest(keys=keys):
                self.assertEqual(self.type_and_wait(core, [keys]), expected)
        # The menu's Quit never saw Command-Q.
        self.assertEqual(core.named("WANT CLOSE"), [])
        # Keys still come while the window is disabled.
        w.MainWnd_Enable(o, False)
        self.assertEqual(self.type_and_wait(core, ["key y"]), [("CHAR", "y", 0)])
        w.MainWnd_Enable(o, True)

    def test_layout_dead_key_and_hot_keys(self):
        o, core = self.shown("layouts")
        xdo_env = tw.session.helper_env
        subprocess.run(["setxkbmap", "fr"], env=xdo_env, check=True)
        self.addCleanup(subprocess.run, ["setxkbmap", "us"], env=xdo_env, check=True)
        # The Q position of a US keyboard is A in French: still Quit.
        self.assertEqual(self.type_and_wait(core, ["key ctrl+24"]),
                         [("CHAR", "COMMAND", COMMAND), ("CHAR", "COMMAND QUIT", COMMAND), ("KEYUP", "COMMAND", 0)])
        # The key right of P is a dead circumflex there: no CHAR.
        self.assertEqual(self.type_and_wait(core, ["key 34"]), [])
        # Plain mode composes nothing: the next letter comes alone.
        self.assertEqual(self.type_and_wait(core, ["key 26"]), [("CHAR", "e", 0)])

        # Hot keys: only exact lists of strings.
        w.MainWnd_AddHotKeys(o, ["COMMAND J", 5, "ESC"])
        w.MainWnd_AddHotKeys(o, ("COMMAND K",))

        class Sub(list):
            pass
        w.MainWnd_RemoveHotKeys(o, Sub(["ESC"]))
        w.MainWnd_RemoveHotKeys(o, ["ESC", "nothing"])


class MouseTest(InputTest):
    def test_clicks_modifiers_wheel_enter_leave_disabled_capture(self):
        o, core = self.shown("mouse")
        x, y = self.client_point(o, 50, 60)
        xdo("mousemove", "--sync", x, y)
        pump(lambda: ("onMouseMove", 50, 60, "") in core.input, "the move")

        del core.input[:]
        xdo("click", "--repeat", "3", "--delay", "80", "1")
        pump(lambda: len([e for e in core.input if e[0] == "onMouseLUp"]) == 3, "three clicks")
        self.assertEqual([e for e in core.input if e[0] != "onMouseMove"],
                         [("onMouseLDown", 50, 60, ""), ("onMouseLUp", 50, 60, ""),
                          ("onMouseLDblClk", 50, 60, ""), ("onMouseLUp", 50, 60, ""),
                          ("onMouseLDown", 50, 60, ""), ("onMouseLUp", 50, 60, "")])

        del core.input[:]
        xdo("click", "3")
        pump(lambda: any(e[0] == "onMouseRUp" for e in core.input), "the right click")
        self.assertEqual([e[0] for e in core.input if e[0].startswith("onMouseR")], ["onMouseRDown", "onMouseRUp"])

        x2, y2 = self.client_point(o, 70, 80)
        xdo("mousemove", "--sync", x2, y2)
        pump(lambda: ("onMouseMove", 70, 80, "") in core.input, "the move")

        # One notch per direction: up and left +1, down and right -1.
        wheel = []
        core.onMouseWheel = lambda x, y, delta: wheel.append((x, y, delta))
        for button in ("4", "5", "6", "7"):
            xdo("click", button)
        pump(lambda: len(wheel) == 4, "four notches")
        self.assertEqual(wheel, [(70, 80, 1), (70, 80, -1), (70, 80, 1), (70, 80, -1)])

        # Leave and enter.
        del core.input[:]
        xdo("mousemove", "--sync", "700", "500")
        pump(lambda: ("Window Mouse Leave", 0, 0) in core.input, "the leave")
        xdo("mousemove", "--sync", x, y)
        pump(lambda: ("Window Mouse Enter", 0, 0) in core.input, "the enter")

        # Disabled: no clicks, no moves, no enter or leave.
        w.MainWnd_Enable(o, False)
        del core.input[:]
        xdo("click", "1", "mousemove", "--sync", x2, y2, "mousemove", "--sync", "700", "500",
            "mousemove", "--sync", x, y, "key", "F12")
        pump(lambda: ("CHAR", "F12", FUNCTION) in core.input, "the key after the mouse")
        w.MainWnd_Enable(o, True)
        del core.input[:]
        xdo("mousemove", "--sync", x2, y2)
        pump(lambda: ("onMouseMove", 70, 80, "") in core.input, "a move once enabled")
        self.assertEqual(core.input, [("onMouseMove", 70, 80, "")])

        # Captured: moves outside the window still arrive, in client
        # coordinates; released, they stop at once.
        w.MainWnd_SetCapture(o, True)
        xdo("mousemove", "--sync", "700", "500")
        pump(lambda: [e for e in core.input if e[0] == "onMouseMove" and e[1] > 400 and e[2] > 300],
             "the move outside")
        self.assertFalse(w.MainWnd_IsMustShowCursor(o))
        w.MainWnd_SetCapture(o, False)
        del core.input[:]
        xdo("mousemove", "--sync", "710", "510", "mousemove", "--sync", x2, y2)
        pump(lambda: ("onMouseMove", 70, 80, "") in core.input, "a move inside")
        self.assertEqual([e for e in core.input if e[0] == "onMouseMove" and e[1] > 400], [])

        # Super is the platform's Control, Control its Command.
        del core.input[:]
        xdo("keydown", "ctrl+super")
        pump(lambda: ("CHAR", "COMMAND", COMMAND | CONTROL) in core.input, "both modifiers down")
        xdo("click", "1")
        pump(lambda: [e for e in core.input if e[0] == "onMouseLUp"], "the click with modifiers")
        xdo("keyup", "ctrl+super")
        self.assertIn(("onMouseLDown", 70, 80, "CTRL COMMAND "), core.input)


class GestureTest(InputTest):
    BEGIN, UPDATE, END, CANCEL = range(4)

    def test_pinch_and_rotation(self):
        o, core = self.shown("gestures")
        log = []
        core.onGestureBegin = lambda: log.append("begin")
        core.onGestureEnd = lambda: log.append("end")
        core.onGestureMagnify = lambda m, mods: log.append(("magnify", round(m, 4), mods))
        core.onGestureRotation = lambda r, mods: log.append(("rotate", round(r, 3), mods))
        h = w.MainWnd_GetWindowHandle(o)

        def gesture(*events):
            del log[:]
            for e in events:
                self.assertTrue(probe.pinch(h, *e))
            pump(lambda: "end" in log, "the gesture's end")
            return list(log)

        # Scales from the start become changes; a clockwise angle change in
        # radians becomes degrees counter-clockwise. Control is the command
        # modifier.
        self.assertEqual(gesture((self.BEGIN, 1.0, 0.0), (self.UPDATE, 1.25, 0.0), (self.UPDATE, 1.5, 0.1),
                                 (self.UPDATE, 1.25, -0.1, 4), (self.END, 1.25, 0.0)),
                         ["begin", ("magnify", 0.25, ""), ("rotate", -5.73, ""), ("magnify", 0.25, ""),
                          ("rotate", 5.73, "COMMAND "), ("magnify", -0.25, "COMMAND "), "end"])
        # A disabled window still gets gestures; a cancelled one ends too.
        w.MainWnd_Enable(o, False)
        self.assertEqual(gesture((self.BEGIN, 1.0, 0.0), (self.UPDATE, 0.5, 0.0), (self.CANCEL, 0.5, 0.0)),
                         ["begin", ("magnify", -0.5, ""), "end"])
        w.MainWnd_Enable(o, True)


class IMETest(InputTest):
    def test_compose_commit_commands_and_two_clients(self):
        o, core = self.shown("ime")
        log = []
        c = Client(log, "c")
        w.MainWnd_EnableIME(o, True, c)
        w.MainWnd_EnableIME(o, True, c)
        self.assertEqual(sys.getrefcount(c), 3)  # ours, the argument and the window's one
        del core.input[:]
        xdo("key", "ctrl+shift+u")
        xdo("key", "4", "1", "space")
        pump(lambda: ("c", "insertText:", "A") in log, "the committed text")
        texts = [e[1:] for e in log if e[1] in ("setMarkedText:", "insertText:")]
        self.assertEqual(texts[-2:], [("setMarkedText:", "", 0), ("insertText:", "A")])
        marked = [t for t in texts[:-2]]
        self.assertEqual([t[1] for t in marked], ["u", "u4", "u41"])
        self.assertEqual([t[2] for t in marked], [1, 2, 3])
        self.assertIn(("c", "setKeyState:", "SHIFT COMMAND "), log)
        self.assertEqual(core.keys(), [])

        del log[:]
        xdo("key", "ctrl+c", "ctrl+shift+z", "ctrl+z", "Return", "Escape")
        pump(lambda: ("c", "cancelOperation:") in log, "the commands")
        self.assertEqual([e[1] for e in log if e[1] != "setKeyState:"],
                         ["copyText", "reDo", "unDo", "insertNewline:", "cancelOperation:"])

        # Two clients, in identity order; None takes a place but hears nothing.
        d = Client(log, "d")
        w.MainWnd_EnableIME(o, True, d)
        w.MainWnd_EnableIME(o, True, None)
        del log[:]
        w.MainWnd_DiscardIME(o)
        order = [name for name, _ in sorted([("c", id(c)), ("d", id(d))], key=lambda p: p[1])]
        self.assertEqual(log, [(n, "setMarkedText:", "", 0) for n in order])
        del log[:]
        xdo("key", "ctrl+a")
        pump(lambda: len([e for e in log if e[1] == "selectAll"]) == 2, "select all for both")
        self.assertEqual([e for e in log if e[1] == "selectAll"], [(n, "selectAll") for n in order])

        for client in (c, d, None):
            w.MainWnd_EnableIME(o, False, client)
        w.MainWnd_EnableIME(o, False, Client(log, "never"))
        self.assertEqual(sys.getrefcount(c), 2)
        # Plain mode again.
        self.assertEqual(self.type_and_wait(core, ["key x"]), [("CHAR", "x", 0)])


XFIXES = None


def cursor_image():
    """(xhot, yhot, width, height, pixels) of the server's cursor."""
    global XFIXES
    if XFIXES is None:
        class Image(ctypes.Structure):
            _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                        ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                        ("serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                        ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]
        x11 = ctypes.CDLL("libX11.so.6")
        fixes = ctypes.CDLL("libXfixes.so.3")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        fixes.XFixesGetCursorImage.restype = ctypes.POINTER(Image)
        fixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
        x11.XFree.argtypes = [ctypes.c_void_p]
        dpy = x11.XOpenDisplay(tw.session.env["DISPLAY"].encode())
        XFIXES = (x11, fixes, dpy)
    x11, fixes, dpy = XFIXES
    p = fixes.XFixesGetCursorImage(dpy)
    img = p.contents
    pixels = [img.pixels[i] & 0xffffffff for i in range(img.width * img.height)]
    out = (img.xhot, img.yhot, img.width, img.height, pixels)
    x11.XFree(p)
    return out


# Pillow runs in a process of its own, outside the sanitizers' preload.
PIL_SCRIPT = """
import json, sys
from PIL import Image
cmd, path = sys.argv[1], sys.argv[2]
if cmd == "make":
    size, color = int(sys.argv[3]), tuple(json.loads(sys.argv[4]))
    im = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    for y in range(size):
        for x in range(size):
            if x < size // 2:
                im.putpixel((x, y), color)
            elif y < size // 2:
                im.putpixel((x, y), color[:3] + (128,))
    im.save(path)
else:
    out = []
    for r, g, b, a in Image.open(path).convert("RGBA").getdata():
        out.append((a << 24) | ((r * a + 127) // 255) << 16 | ((g * a + 127) // 255) << 8 | ((b * a + 127) // 255))
    print(json.dumps(out))
"""


def pil(*args):
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    return subprocess.run([sys.executable, "-c", PIL_SCRIPT] + [str(a) for a in args], env=env, check=True,
                          capture_output=True, text=True, timeout=60).stdout


def premultiplied_argb(png):
    return json.loads(pil("argb", png))


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def make_png(path, size, color):
    pil("make", path, size, json.dumps(list(color)))


def make_cursor(path, png, hot=(5, 7), cursor=True):
    args = ["icotool", "-c", "-b", "32", "-o", path, png]
    if cursor:
        args[2:2] = ["--cursor", "-X", str(hot[0]), "-Y", str(hot[1])]
    subprocess.run(args, check=True)


class CursorTest(InputTest):
    def setUp(self):
        super().setUp()
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def path(self, name):
        return os.path.join(self.tmp.name, name)

    def test_files_hot_spots_names_and_hiding(self):
        o, core = self.shown("cursors")
        png = self.path("h.png")
        make_png(png, 32, (200, 40, 20, 255))
        cur = self.path("h.cur")
        make_cursor(cur, png)
        self.assertTrue(w.MainWnd_LoadCursor(o, "h", cur))
        self.assertEqual(w.MainWnd_GetCursorHotspot(o, "h"), (5, 7))
        self.assertIsNotNone(w.MainWnd_GetCursorBitmap(o, "h"))
        self.assertIsNone(w.MainWnd_GetCursorBitmap(o, "nonsense"))

        x, y = self.client_point(o, 100, 100)
        xdo("mousemove", "--sync", x, y)
        self.assertTrue(w.MainWnd_SetCursor(o, "h"))
        pump(lambda: cursor_image()[:4] == (5, 7, 32, 32), "the cursor on the server")
        self.assertEqual(cursor_image()[4], premultiplied_argb(png))

        # Hiding is the blank cursor; showing brings ours back.
        self.assertTrue(w.MainWnd_IsShowSystemCursor(o))
        w.MainWnd_ShowSystemCursor(o, False)
        self.assertFalse(w.MainWnd_IsShowSystemCursor(o))
        pump(lambda: not any(p >> 24 for p in cursor_image()[4]), "the blank cursor")
        w.MainWnd_ShowSystemCursor(o, True)
        pump(lambda: cursor_image()[:2] == (5, 7), "the cursor again")

        # Names: the table, the platform's accessors, nothing else.
        self.assertTrue(w.MainWnd_SetCursor(o, "ibeam"))
        self.assertTrue(w.MainWnd_SetCursor(o, "arrowCursor"))
        self.assertFalse(w.MainWnd_SetCursor(o, "nonsense"))
        self.assertFalse(w.MainWnd_SetCursor(o, "set"))
        self.assertEqual(w.MainWnd_GetCursorHotspot(o, "nonsense"), (0, 0))

        # An icon file has no hot spot; 0xFFFF is -1.
        ico = self.path("i.ico")
        make_cursor(ico, png, cursor=False)
        self.assertTrue(w.MainWnd_LoadCursor(o, "i", ico))
        self.assertEqual(w.MainWnd_GetCursorHotspot(o, "i"), (0, 0))
        data = bytearray(read(cur))
        data[10:12] = b"\xff\xff"
        neg = self.path("n.cur")
        write(neg, data)
        self.assertTrue(w.MainWnd_LoadCursor(o, "n", neg))
        self.assertEqual(w.MainWnd_GetCursorHotspot(o, "n"), (-1, 7))
        # A PNG is a cursor with the hot spot (0, 0); a size in points.
        self.assertTrue(w.MainWnd_LoadCursorEx(o, "p", png, 16, 16))
        self.assertEqual(w.MainWnd_GetCursorHotspot(o, "p"), (0, 0))
        self.assertFalse(w.MainWnd_LoadCursor(o, "m", self.path("missing.cur")))
        self.assertFalse(w.MainWnd_SetCursor(o, "m"))

        # The questions Python asks.
        # (A core without isWantShowCursor is an error the loop ends the
        # application for: not here.)
        self.assertFalse(w.MainWnd_IsMustShowCursor(o))
        core.isWantShowCursor = lambda: 2
        self.assertTrue(w.MainWnd_IsWantShowCursor(o))
        core.isWantShowCursor = lambda: 0
        self.assertFalse(w.MainWnd_IsWantShowCursor(o))
        shown = []
        core.showCursor = lambda show, force: shown.append((show, force))
        w.MainWnd_ShowCursor(o, True)
        w.MainWnd_ShowCursor(o, False, True)
        self.assertEqual(shown, [(1, 0), (0, 1)])
        xdo("mousemove", "--sync", "700", "500")
        self.assertTrue(w.MainWnd_IsMustShowCursor(o))

    def test_bad_memory_and_truncated_files(self):
        o, core = self.shown("bad cursors")
        px = bytes([10, 20, 30, 255]) * 16 * 16
        self.assertTrue(w.MainWnd_LoadCursorFromMemory(o, "mem", px, 16, 16, 10, 12, len(px)))
        self.assertEqual(w.MainWnd_GetCursorHotspot(o, "mem"), (10, 12))
        for args in [(px[:-1], 16, 16, len(px)),       # short bytes, honest length
                     (px[:-1], 16, 16, len(px) * 4),   # short bytes, a length claiming more
                     (px, 0, 16, len(px)),
                     (px, 16, -1, len(px)),
                     (px, 100000, 100000, 1 << 40),
                     (None, 16, 16, len(px))]:
            with self.subTest(args=args[1:]):
                self.assertFalse(w.MainWnd_LoadCursorFromMemory(o, "bad", args[0], args[1], args[2], 0, 0, args[3]))
        self.assertEqual(w.MainWnd_GetCursorHotspot(o, "bad"), (0, 0))
        self.assertFalse(w.MainWnd_LoadCursorFromMemory(o, None, px, 16, 16, 0, 0, len(px)))

        png = self.path("h.png")
        make_png(png, 32, (0, 90, 200, 255))
        cur = self.path("h.cur")
        make_cursor(cur, png)
        data = read(cur)
        for n in (0, 6, 13, 14, 21, 22, 40, len(data) - 1):
            with self.subTest(length=n):
                cut = self.path("cut%d.cur" % n)
                write(cut, data[:n])
                loaded = w.MainWnd_LoadCursor(o, "cut", cut)
                self.assertFalse(loaded)
        # A directory entry pointing past the end.
        bad = bytearray(data)
        bad[18:22] = struct.pack("<I", len(data) + 100)
        write(self.path("far.cur"), bad)
        self.assertFalse(w.MainWnd_LoadCursor(o, "far", self.path("far.cur")))


if __name__ == "__main__":
    unittest.main()
