"""The web browser window on a private desktop: pages served by Python's
http.server, placement over a window of the window module, new windows to a
recording default-browser handler, closing by the window manager."""
import os
import re
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

from app_loop import AppLoop, BOUND_SECONDS, open_window
from desktop_session import DesktopSession

import _PyVXWebBrowser as b
import _wndmac as w

session = None
server = None
base = None
handler_log = None
SIGN_IN = "https://login.example.test/oauth/"

PAGE = """<html><head><title>Blue page</title></head>
<body style="margin:0"><div style="position:absolute;left:0;top:0;width:300px;height:150px;background:#0000ff">
block</div></body></html>"""

OPENER = """<html><head><title>Opener</title></head><body><script>
if (location.search) window.open(decodeURIComponent(location.search.slice(1)), "_blank");
</script>opener</body></html>"""


loop = None


def pump(cond, what):
    loop.pump(cond, what)


def setUpModule():
    global session, server, base, handler_log, loop
    session = DesktopSession()
    os.environ.update(session.env)
    folder = session.dir.name
    with open(os.path.join(folder, "page.html"), "w") as f:
        f.write(PAGE)
    with open(os.path.join(folder, "opener.html"), "w") as f:
        f.write(OPENER)
    server = subprocess.Popen([sys.executable, "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                               "--directory", folder], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                              env=session.helper_env)
    port = re.search(r"port (\d+)", server.stdout.readline()).group(1)
    base = "http://127.0.0.1:%s/" % port
    # The default browser: a desktop file whose program records what it gets.
    data = os.path.join(folder, "data")
    os.makedirs(os.path.join(data, "applications"))
    handler_log = os.path.join(folder, "opened.txt")
    script = os.path.join(folder, "record.sh")
    with open(script, "w") as f:
        f.write("#!/bin/sh\necho \"$1\" >> %s\n" % handler_log)
    os.chmod(script, 0o755)
    with open(os.path.join(data, "applications", "recorder.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Recorder\nExec=%s %%u\n"
                "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n" % script)
    with open(os.path.join(data, "applications", "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/http=recorder.desktop\n"
                "x-scheme-handler/https=recorder.desktop\n")
    os.environ.update({"XDG_DATA_HOME": data, "XDG_CONFIG_HOME": data,
                       "VX_BROWSER_SIGN_IN_PAGES": SIGN_IN})
    loop = AppLoop()


def tearDownModule():
    loop.close()
    server.terminate()
    server.wait(timeout=BOUND_SECONDS)
    server.stdout.close()
    session.stop()


class Recorder:
    def __init__(self):
        self.events = []

    def __call__(self, *args):
        self.events.append(args)


class BrowserTest(unittest.TestCase):
    def setUp(self):
        self.parent, self.hwnd = open_window("parent", 100, 200, 600, 400, loop)
        self.browser = b.new_CVXWebBrowser(True, self.hwnd)
        self.events = Recorder()
        self.assertEqual(b.CVXWebBrowser_SetCallback(self.browser, self.events), 1)

    def tearDown(self):
        b.delete_CVXWebBrowser(self.browser)
        w.delete_MainWnd(self.parent)

    def load(self, address):
        self.assertEqual(b.CVXWebBrowser_NavigateURL(self.browser, address), 1)
        pump(lambda: ("DocumentComplete", address) in self.events.events, "the page " + address)

    def test_page_events_text_and_placement(self):
        b.CVXWebBrowser_SendWindowPos(self.browser, 10, 20, 300, 150)
        b.CVXWebBrowser_ShowExtensionWndNoActivate(self.browser, True)
        page = base + "page.html"
        self.load(page)
        self.assertEqual(self.events.events[:2], [("OnNavigateComplete2", page), ("DocumentComplete", page)])
        self.assertEqual(b.CVXWebBrowser_GetHTMLHeaderTitle(self.browser), "Blue page")
        self.assertIn('background:#0000ff">\nblock</div>', b.CVXWebBrowser_GetHTMLDocBody(self.browser))
        self.assertEqual(b.CVXWebBrowser_GetCurNavURL(self.browser), page)
        # The page's block at the parent's corner plus (10, 20), 300 x 150.
        px, py = w.MainWnd_GetWindowPos(self.parent)

        def blue_at(x, y):
            out = subprocess.run(["import", "-window", "root", "-crop", "1x1+%d+%d" % (x, y), "-depth", "8",
                                  "rgb:-"], env=session.helper_env, capture_output=True, timeout=BOUND_SECONDS)
            return out.stdout == b"\x00\x00\xff"
        pump(lambda: blue_at(px + 12, py + 22) and blue_at(px + 10 + 297, py + 20 + 147), "the blue block")
        self.assertFalse(blue_at(px + 8, py + 22))
        self.assertFalse(blue_at(px + 12, py + 18))

    def test_new_windows(self):
        b.CVXWebBrowser_ShowCurrentExtensionWnd(self.browser, True)
        outside = base + "page.html?outside"

        def open_from_page(address):
            opener = base + "opener.html?" + urllib.parse.quote(address, safe="")
            self.load(opener)
            return opener
        for refused in ("https://evil.example/?x=" + SIGN_IN, "file:///etc/passwd", "ftp://127.0.0.1/x"):
            open_from_page(refused)
        opener = open_from_page(outside)
        def opened():
            if not os.path.exists(handler_log):
                return []
            with open(handler_log) as f:
                return f.read().split()
        pump(lambda: outside in opened(), "the default browser")
        # Web addresses go out, a sign-in address inside a query among them;
        # nothing else does, and the view stays on its page.
        self.assertEqual(opened(), ["https://evil.example/?x=" + SIGN_IN, outside])
        self.assertEqual(b.CVXWebBrowser_GetCurNavURL(self.browser), opener)

        # A listed sign-in page loads in the view itself.
        self.events.events.clear()
        open_from_page(SIGN_IN + "start?x=1")
        pump(lambda: ("OnNavigateComplete2", SIGN_IN + "start?x=1") in self.events.events, "the sign-in page")

    def test_window_manager_close_is_one_abort(self):
        b.CVXWebBrowser_ShowCurrentExtensionWnd(self.browser, True)
        self.load(base + "page.html")
        xid = None

        def found():
            nonlocal xid
            ids = session.run("xdotool", "search", "--onlyvisible", "--class", "python3", check=False).split()
            ours = [i for i in ids if '"web-browser"' in session.run("xprop", "-id", i, "WM_WINDOW_ROLE", check=False)]
            xid = ours[0] if ours else None
            return xid
        pump(found, "the browser window")
        session.run("wmctrl", "-i", "-c", xid)
        pump(lambda: ("OnNavigateAbort",) in self.events.events, "the abort")
        self.assertEqual(self.events.events.count(("OnNavigateAbort",)), 1)

    def test_without_parent_nothing_moves(self):
        lone = b.new_CVXWebBrowser()
        try:
            self.assertEqual(b.CVXWebBrowser_SendWindowPos(lone, 10, 20, 300, 150), 0)
            self.assertEqual(b.CVXWebBrowser_StopNavigate(lone), 1)
            self.assertEqual(b.CVXWebBrowser_Zoom(lone, 3), 1)
            self.assertEqual(b.CVXWebBrowser_LostFocusView(lone), 1)
            self.assertIsNone(b.CVXWebBrowser_SetSilentMode(lone, 1))
        finally:
            b.delete_CVXWebBrowser(lone)
        with self.assertRaises(TypeError) as caught:
            b.new_CVXWebBrowser(True, 5)
        self.assertEqual(str(caught.exception), "in method 'new_CVXWebBrowser', argument 2 of type 'HWND'")
