"""Drag and drop and floating windows on a private desktop. A toolkit drag
source and drop target run in processes of their own (dnd_peer.py); xdotool
moves the pointer with the button held; xprop and xwininfo read the floating
window's state."""
import os
import subprocess
import sys
import threading
import time
import unittest

import test_wndmac_window as tw
from test_wndmac_window import WindowTest, geometry, pump, view_of, xid_of, xprop

import _wndmac as w
import _wndmac_dragprobe as pixels

PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dnd_peer.py")
RED, BLUE = (255, 0, 0), (0, 0, 255)


def setUpModule():
    tw.setUpModule()


def tearDownModule():
    tw.tearDownModule()


def xdo(*args):
    tw.session.run("xdotool", *[str(a) for a in args])


class Peer:
    """A dnd_peer.py process and the lines it reported so far."""

    def __init__(self, *args):
        self.lines = []
        self.proc = tw.session.spawn(sys.executable, PEER, *[str(a) for a in args], stdout=subprocess.PIPE)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        pump(lambda: "ready" in self.lines, "the peer's window")
        title = args[1]
        pump(lambda: xid_of(title) and geometry(xid_of(title)), "the peer's window " + title)
        self.xid = xid_of(title)

    def _read(self):
        for raw in self.proc.stdout:
            self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))

    def saw(self, word):
        return any(line.split(" ", 1)[0] == word for line in self.lines)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=tw.BOUND_SECONDS)
        self.reader.join(timeout=tw.BOUND_SECONDS)


class DropCore(tw.Core):
    def __init__(self, effect=1, admit=1):
        super().__init__()
        self.effect = effect
        self.admit = admit
        self.drops = []

    def oleDragEnterEx(self, count, a, b):
        self.drops.append(("oleDragEnterEx", count, a, b))
        return self.admit

    def queryDropEffect(self, x, y):
        self.drops.append(("queryDropEffect", x, y))
        return self.effect

    def onOleDropFiles(self, x, y, text, extra):
        self.drops.append(("onOleDropFiles", x, y, text, extra))

    def named(self, name):
        return [d for d in self.drops if d[0] == name]


class DropTest(WindowTest):
    def drag_from_peer(self, core, point, uris, types="uri", actions="copy,move", before_release=None):
        """Drags |uris| from a peer source to |point| (root coordinates), runs
        |before_release| and releases; returns the peer once it reported the
        drag's end."""
        self.peers = getattr(self, "peers", 0) + 1
        source = Peer("source", "DragPeer%d" % self.peers, 40, 420, actions, types, *uris)
        try:
            self.drag(source, core, point, before_release)
        finally:
            source.stop()
        return source

    def drag(self, source, core, point, before_release):
        sx, sy, sw, sh = geometry(source.xid)
        xdo("mousemove", "--sync", sx + sw // 2, sy + sh // 2)
        xdo("mousedown", "1")
        step = [0]

        def dragging():
            # The toolkit starts the drag past its threshold: move until it has.
            if not source.saw("begin"):
                step[0] += 1
                xdo("mousemove", sx + sw // 2 + 4 * step[0], sy + sh // 2)
                return False
            return True
        pump(dragging, "the peer's drag to begin")
        client = (point[0] - point[2], point[1] - point[3])

        moves = [0]

        def arrived():
            entered = core.named("oleDragEnterEx")
            queries = core.named("queryDropEffect")
            if entered and (core.admit == 0 or (queries and queries[-1][1:] == client)):
                return True
            # A source sends one position at a time, and drops the moves made
            # while it waits for the answer: one move a pass, until the last
            # position reported is the point.
            moves[0] += 1
            xdo("mousemove", point[0] - moves[0] % 2, point[1])
            return False
        pump(arrived, "the drag over the window")
        if before_release:
            before_release()
            for i in range(4):
                xdo("mousemove", point[0] - 1 + i % 2, point[1])
                tw.pump_passes(2)
        xdo("mouseup", "1")
        pump(lambda: source.saw("end"), "the end of the drag")

    def assert_dropped_at_the_point(self, core, text):
        """The drop names |text| at the position last reported over the view,
        which is the point (50, 60) or the pixel beside it that the drag's
        wiggle may have left the pointer on when the button went up."""
        drops = core.named("onOleDropFiles")
        self.assertEqual(len(drops), 1, drops)
        self.assertEqual(drops[0][3:], (text, None))
        self.assertEqual(drops[0][1:3], core.named("queryDropEffect")[-1][1:])
        self.assertIn(drops[0][1:3], [(49, 60), (50, 60)])

    def target_window(self, title, core):
        """A window ready for drops, and a point of its content view as (root
        x, root y, view x, view y)."""
        o, core, top = self.make(title, x=400, y=150, width=400, height=300, core=core)
        pump(lambda: "IsViewable" in tw.session.run("xwininfo", "-id", top) and "XdndAware(ATOM)" in xprop(
            top, "XdndAware"), "the window taking drops")
        view = view_of(top)[0]
        gx, gy, _, _ = geometry(view)
        return o, (gx + 50, gy + 60, gx, gy)

    def test_file_drop_reports_entry_position_and_names(self):
        cases = [
            ("uri", ["file:///a/b.txt", "file:///c%20d/e.png"], "/a/b.txt*/c d/e.png*", 2),
            ("tiff,uri", ["file:///a/b.txt", "file:///c%20d/e.png"], "/a/b.txt*/c d/e.png*", 2),
            ("uri", ["file:///a/b.txt", "file:///x/st*r.png", "http://example.invalid/c"], "/a/b.txt*", 2),
            # Another host's file is not here, whatever its path.
            ("uri", ["file://evil.example/etc/passwd", "file://localhost/a/b.txt", "file://host/x"], "/a/b.txt*", 1),
        ]
        for i, (types, uris, text, count) in enumerate(cases):
            with self.subTest(types=types, uris=uris):
                core = DropCore()
                o, point = self.target_window("DropTarget%d" % i, core)
                source = self.drag_from_peer(core, point, uris, types)
                pump(lambda: core.named("onOleDropFiles"), "the drop")
                self.assertEqual(core.drops[0], ("oleDragEnterEx", count, 0, 0))
                self.assertEqual(core.drops[1][0], "queryDropEffect")
                self.assert_dropped_at_the_point(core, text)
                self.assertFalse(source.saw("failed"))
                w.MainWnd_Close(o)

    def test_image_only_drop_is_taken_and_delivers_nothing(self):
        core = DropCore()
        o, point = self.target_window("ImageTarget", core)
        source = self.drag_from_peer(core, point, [], "tiff")
        self.assertFalse(source.saw("failed"))
        self.assertEqual(core.drops[0], ("oleDragEnterEx", 1, 0, 0))
        self.assertEqual(core.named("onOleDropFiles"), [])

    def test_switched_before_create_the_window_still_registers(self):
        # Nothing to register before Create: Create does it, and its style
        # dictionary sets the flag.
        core = DropCore()
        o = w.new_MainWnd()
        self.windows.append(o)
        w.MainWnd_EnableDragDrop(o, False)
        w.MainWnd_SetCore(o, core)
        w.MainWnd_Create(o, None, "EarlyOff", 400, 150, 400, 300, {"show": True})
        pump(lambda: xid_of("EarlyOff") and "IsViewable" in tw.session.run("xwininfo", "-id", xid_of("EarlyOff")),
             "the window")
        gx, gy, _, _ = geometry(view_of(xid_of("EarlyOff"))[0])
        self.drag_from_peer(core, (gx + 50, gy + 60, gx, gy), ["file:///a/b.txt"])
        pump(lambda: core.named("onOleDropFiles"), "the drop")
        self.assert_dropped_at_the_point(core, "/a/b.txt*")

    def test_refused_drops(self):
        # Move to a copy-only source, a refused entry, drops switched off.
        for i, (effect, admit, actions, enabled) in enumerate(
                ((2, 1, "copy", True), (1, 0, "copy,move", True), (1, 1, "copy,move", False))):
            with self.subTest(effect=effect, admit=admit, enabled=enabled):
                core = DropCore(effect, admit)
                o, point = self.target_window("Refuser%d" % i, core)
                calls = []

                def switch_off():
                    w.MainWnd_EnableDragDrop(o, False)
                    calls.append(len(core.drops))
                source = self.drag_from_peer(core, point, ["file:///a/b.txt"], "uri", actions,
                                             None if enabled else switch_off)
                pump(lambda: source.saw("failed"), "the source's failure")
                self.assertEqual(core.named("onOleDropFiles"), [])
                self.assertEqual(core.drops[0], ("oleDragEnterEx", 1, 0, 0))
                if not enabled:
                    self.assertEqual(len(core.drops), calls[0])
                elif admit == 0:
                    # Updates still ask; their answer alone decides.
                    self.assertTrue(all(d[0] == "queryDropEffect" for d in core.drops[1:]), core.drops)
                w.MainWnd_Close(o)


def screen_rgb(x, y, width, height):
    raw = subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (width, height, x, y), "-depth", "8",
                          "rgb:-"], env=tw.session.helper_env, capture_output=True, check=True,
                         timeout=tw.BOUND_SECONDS).stdout
    return [tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)]


class DragStartTest(WindowTest):
    def test_drag_of_two_files_with_a_scaled_raw_image(self):
        target = Peer("target", "DropPeer", 700, 400)
        self.addCleanup(target.stop)
        started = []

        class SourceCore(tw.Core):
            def onMouseLDown(core, *args):
                buf = pixels.NewPixels(64, 64, 0xff0000, 0x0000ff)
                started.append(w.MainWnd_DoDragDrop(o, "/tmp/a:/tmp/b", 2, "", 0, True, True, None, buf, 32, 32,
                                                    64, 64, 0, 0, 0, False))
                started.append(buf.own())

        o, core, top = self.make("DragSource", x=60, y=80, width=300, height=200, core=SourceCore())
        gx, gy, gw, gh = geometry(view_of(top)[0])
        xdo("mousemove", "--sync", gx + 100, gy + 100)
        xdo("mousedown", "1")
        pump(lambda: started, "onMouseLDown")
        self.assertEqual(started, [None, False])
        tx, ty, tw_, th = geometry(target.xid)
        px, py = tx + tw_ // 2, ty + th // 2
        moves = [0]

        def over_target():
            moves[0] += 1
            xdo("mousemove", px - 2 + moves[0] % 2, py)
            xdo("mousemove", px, py)
            return target.saw("motion")
        pump(over_target, "the drag over the peer")
        # The 64 x 64 image drawn at 32 x 32, its bottom-left corner at the
        # pointer: the left half red, the right half blue.
        shot = []

        def icon_drawn():
            row = screen_rgb(px - 8, py - 16, 48, 1)
            shot[:] = row
            return row[8 + 2] == RED and row[8 + 29] == BLUE
        pump(icon_drawn, "the drag image")
        row = shot
        self.assertEqual([i - 8 for i, c in enumerate(row) if c == RED], list(range(0, 16)))
        self.assertEqual([i - 8 for i, c in enumerate(row) if c == BLUE], list(range(16, 32)))
        xdo("mouseup", "1")
        pump(lambda: target.saw("dropped"), "the drop on the peer")
        self.assertEqual([line for line in target.lines if line.startswith("path")], ["path /tmp/a", "path /tmp/b"])


class FloatingTest(WindowTest):
    def state(self, xid):
        return xprop(xid, "_NET_WM_STATE")

    def test_panel_state_focus_levels_and_closing(self):
        main, _, main_top = self.make("Mainly", x=500, y=300, width=300, height=200)
        pump(lambda: tw.session.run("xdotool", "getactivewindow", check=False).strip() == main_top,
             "the main window active")
        f = w.new_FloatingWnd()
        self.windows.append(f)
        w.FloatingWnd_SetCore(f, tw.Core())
        w.FloatingWnd_Create(f, None, "Floater", 40, 60, 200, 120, {"show": False})
        pump(lambda: xid_of("Floater") and "IsViewable" in tw.session.run("xwininfo", "-id", xid_of("Floater")),
             "the panel viewable")
        top = xid_of("Floater")
        # openbox has no sticky state: a sticky window is on all desktops.
        pump(lambda: "_NET_WM_STATE_ABOVE" in self.state(top)
             and xprop(top, "_NET_WM_DESKTOP").strip().endswith("= 4294967295"), "the panel above and sticky")
        self.assertIn("_NET_WM_STATE_SKIP_TASKBAR, _NET_WM_STATE_SKIP_PAGER", self.state(top))
        self.assertIn("_NET_WM_WINDOW_TYPE_UTILITY", xprop(top, "_NET_WM_WINDOW_TYPE"))
        self.assertTrue(w.FloatingWnd_IsVisible(f))
        # Hidden and shown again, it takes no focus.
        w.FloatingWnd_Hide(f)
        pump(lambda: "IsViewable" not in tw.session.run("xwininfo", "-id", top), "the panel hidden")
        w.FloatingWnd_Show(f)
        pump(lambda: "IsViewable" in tw.session.run("xwininfo", "-id", top)
             and "_NET_WM_STATE_ABOVE" in self.state(top), "the panel shown")
        self.assertEqual(tw.session.run("xdotool", "getactivewindow").strip(), main_top)
        w.FloatingWnd_Topmost(f, False)
        pump(lambda: "_NET_WM_STATE_ABOVE" not in self.state(top), "the panel at the normal level")
        w.FloatingWnd_Topmost(f, True)
        pump(lambda: "_NET_WM_STATE_ABOVE" in self.state(top), "the panel above again")
        # The float form truncates; True is the int 1.
        self.assertTrue(w.FloatingWnd_SetWindowPos(f, 10, 20.7))
        pump(lambda: w.FloatingWnd_GetWindowPos(f) == (10, 20), "the panel at (10, 20)")
        self.assertTrue(w.FloatingWnd_SetWindowPos(f, True, 5))
        pump(lambda: w.FloatingWnd_GetWindowPos(f) == (1, 5), "the panel at (1, 5)")
        # A handle made from the integer acts on the same window.
        handle = w.FloatingWnd_Int2Hwnd(f, w.FloatingWnd_GetWindowHandle(f))
        w.MainWnd_ShowWindow(main, handle, False)
        pump(lambda: "IsViewable" not in tw.session.run("xwininfo", "-id", top), "the panel hidden by handle")
        w.MainWnd_ShowWindow(main, handle, True)
        # Closing the panel with a main window open keeps the loop.
        w.FloatingWnd_Close(f)
        tw.pump_passes(5)
        self.assertTrue(w.MainWnd_IsVisible(main))

    def test_main_window_forms_on_a_floating_object(self):
        f = w.new_FloatingWnd()
        self.windows.append(f)
        w.MainWnd_SetCore(f, tw.Core())
        w.MainWnd_Create(f, None, "PlainFloat", 60, 60, 200, 120, {"show": True})
        pump(lambda: xid_of("PlainFloat") and geometry(xid_of("PlainFloat")), "the window")
        top = xid_of("PlainFloat")
        self.assertIn("_NET_WM_WINDOW_TYPE_NORMAL", xprop(top, "_NET_WM_WINDOW_TYPE"))
        self.assertNotIn("_NET_WM_STATE_ABOVE", self.state(top))
        w.MainWnd_Topmost(f, True)
        pump(lambda: "_NET_WM_STATE_ABOVE" in self.state(top), "kept above")

    def test_closing_the_last_main_window_ends_with_a_panel_open(self):
        main, _, _ = self.make("LastMain", x=500, y=300, width=300, height=200)
        f = w.new_FloatingWnd()
        self.windows.append(f)
        w.FloatingWnd_SetCore(f, tw.Core())
        w.FloatingWnd_Create(f, None, "LoneFloater", 40, 60, 200, 120, {})
        pump(lambda: xid_of("LoneFloater"), "the panel")
        tw.run_until_exit(lambda: w.MainWnd_Close(main))


if __name__ == "__main__":
    unittest.main()
