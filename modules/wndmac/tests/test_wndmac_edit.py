"""Edit fields on a private desktop: the field window over a main window,
typing, editing commands, the input rule against babel's strict number
parser, pasting text and images (xclip, PIL), the password field, colours
on screen and line counts against Pango's own layout."""
import io
import json
import os
import subprocess
import sys
import threading
import unittest

import test_wndmac_window as tw
from test_wndmac_window import pump

import _wndmac as w

PROTOTYPES_NEW = (
    "Wrong number of arguments for overloaded function 'new_CVeskEdit'.\n"
    "  Possible C/C++ prototypes are:\n"
    "    CVeskEdit(PyObject *,char const *,int,bool,char,bool,bool,bool,bool,bool,unsigned int,unsigned int)\n"
    "    CVeskEdit(PyObject *,char const *,int,bool,char,bool,bool,bool,bool,bool,unsigned int)\n"
    "    CVeskEdit(PyObject *,char const *,int,bool,char,bool,bool,bool,bool,bool)\n"
    "    CVeskEdit(PyObject *,char const *,int,bool,char,bool,bool,bool,bool)\n"
    "    CVeskEdit(PyObject *,char const *,int,bool,char,bool,bool,bool)\n"
    "    CVeskEdit(PyObject *,char const *,int,bool,char,bool,bool)\n"
    "    CVeskEdit(PyObject *,char const *,int,bool,char,bool)\n"
    "    CVeskEdit(PyObject *,char const *,int,bool,char)\n"
    "    CVeskEdit(PyObject *,char const *,int,bool)\n"
    "    CVeskEdit(PyObject *,char const *,int)\n")
PROTOTYPES_FONT = (
    "Wrong number of arguments for overloaded function 'CVeskEdit_SetFont'.\n"
    "  Possible C/C++ prototypes are:\n"
    "    SetFont(wchar_t const *,UINT,float)\n"
    "    SetFont(wchar_t const *,UINT)\n")
ENTRIES = [
    "new_CVeskEdit", "delete_CVeskEdit", "CVeskEdit_Show", "CVeskEdit_Focus", "CVeskEdit_GetHWND",
    "CVeskEdit_GetText", "CVeskEdit_GetSelect", "CVeskEdit_SetBgColor", "CVeskEdit_SetFontColor",
    "CVeskEdit_SetCaretColor", "CVeskEdit_SetText", "CVeskEdit_SetPlaceholder", "CVeskEdit_SetSelect",
    "CVeskEdit_SetFont", "CVeskEdit_SetEditable", "CVeskEdit_SetPasswordChar", "CVeskEdit_SetNumberOnly",
    "CVeskEdit_SetLimit", "CVeskEdit_GetEditHWND", "CVeskEdit_SetLinespace", "CVeskEdit_GetLineCount",
    "CVeskEdit_swigregister", "CVeskEdit_swiginit"]

main = None
core = None


def accessible_texts():
    """[role, text] of this process's shown text fields, read by a separate
    process while this one serves the accessibility bus."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_edit_texts.py")
    p = subprocess.Popen([sys.executable, script, str(os.getpid())], env=tw.session.helper_env,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    pump(lambda: p.poll() is not None, "the accessibility reader")
    out, err = p.communicate()
    if p.returncode:
        raise AssertionError(err)
    return [tuple(t) for t in json.loads(out)]


def setUpModule():
    global main, core
    os.environ.pop("NO_AT_BRIDGE", None)
    tw.DesktopSession = tw.AccessibleSession
    # The input rule reads numbers in the default locale (ICU's, from the
    # environment, as the C library has no such locale here).
    lang = os.environ.get("LANG")
    os.environ["LANG"] = "en_US.UTF-8"
    tw.setUpModule()
    # The helpers (xdotool's multibyte text) keep a locale the C library has.
    tw.session.helper_env["LANG"] = lang or "C.UTF-8"
    core = tw.Core()
    main = w.new_MainWnd()
    w.MainWnd_SetCore(main, core)
    w.MainWnd_Create(main, None, "edit host", 100, 100, 480, 320, {"show": True})
    pump(lambda: w.MainWnd_GetWindowPos(main) == (100, 100), "the main window")


def tearDownModule():
    w.delete_MainWnd(main)
    tw.tearDownModule()


def xdo(*args):
    tw.session.run("xdotool", *args)


# Pillow and PyGObject run in a process of their own, outside the
# sanitizers' preload.
PEER_SCRIPT = """
import json, sys
cmd, args = sys.argv[1], json.loads(sys.argv[2])
if cmd == "png":
    from PIL import Image
    width, height, path = args
    im = Image.new("RGB", (width, height))
    im.putdata([(x * 20, y * 70, 255 - x * 10 - y) for y in range(height) for x in range(width)])
    im.save(path)
    print(json.dumps([list(p) for p in Image.open(path).convert("RGB").getdata()]))
elif cmd == "pixels":
    from PIL import Image
    path, points = args
    im = Image.open(path).convert("RGB")
    print(json.dumps([list(im.getpixel(tuple(p))) for p in points]))
elif cmd == "lines":
    import gi
    gi.require_version("Pango", "1.0")
    gi.require_version("PangoCairo", "1.0")
    from gi.repository import Pango, PangoCairo
    font, width, texts = args
    context = PangoCairo.FontMap.get_default().create_context()
    PangoCairo.context_set_resolution(context, 96)
    counts = []
    for text in texts:
        layout = Pango.Layout.new(context)
        layout.set_font_description(Pango.FontDescription.from_string(font))
        layout.set_width(width * Pango.SCALE)
        layout.set_wrap(Pango.WrapMode.WORD_CHAR)
        layout.set_text(text, -1)
        counts.append(layout.get_line_count())
    print(json.dumps(counts))
"""


def peer(cmd, *args):
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    done = subprocess.run([sys.executable, "-c", PEER_SCRIPT, cmd, json.dumps(args)], env=env, check=True,
                          capture_output=True, text=True, timeout=tw.BOUND_SECONDS)
    return json.loads(done.stdout)


def put_on_clipboard(data, target=None):
    args = ["xclip", "-quiet", "-selection", "clipboard"] + (["-t", target] if target else []) + ["-i"]
    xclip = tw.session.spawn(*args, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    xclip.stdin.write(data)
    xclip.stdin.close()
    if target:
        pump(lambda: w.GetClipBoardImageBuffer(None) is not None, "the clipboard image")
    else:
        pump(lambda: w.GetClipBoardUTF8String() == data.decode("utf-8"), "the clipboard text")
    return xclip


def clipboard_from_xclip():
    """What another program reads from the clipboard while we serve it."""
    out = []
    reader = threading.Thread(target=lambda: out.append(
        tw.session.run("xclip", "-selection", "clipboard", "-o", check=False)))
    reader.start()
    pump(lambda: not reader.is_alive(), "xclip -o")
    reader.join()
    return out[0]


class Field:
    """An edit field placed in the main window, recording its events."""

    def __init__(self, *args, text=b"", x=20, y=20, width=200, height=24, place=True):
        self.events = []
        self.on_paste = None
        args = args or (text, len(text), False, "L", False, False, True, True, False, width, height)
        self.e = w.new_CVeskEdit(self.callback, *args)
        self.hwnd = w.CVeskEdit_GetHWND(self.e)
        if place:
            w.MainWnd_AttachChild(main, self.hwnd)
            w.MainWnd_SetChildPos(main, self.hwnd, x, y, width, height)
            w.CVeskEdit_Show(self.e, True)

    def callback(self, name, *values):
        self.events.append((name,) + values)
        if name == "paste":
            if self.on_paste:
                self.on_paste()
            return 0
        return None

    def focus(self):
        w.CVeskEdit_Focus(self.e)
        pump(lambda: ("WINDOW FOCUS CHANGED", 1) in self.events, "the field's focus")

    def named(self, name):
        return [e[1:] for e in self.events if e[0] == name]

    def text(self):
        return w.CVeskEdit_GetText(self.e)

    def wait_text(self, text):
        try:
            pump(lambda: self.text() == text, "the text %r" % text)
        except AssertionError:
            raise AssertionError("the field holds %r, not %r; events %r" % (self.text(), text, self.events))

    def close(self):
        w.delete_CVeskEdit(self.e)


class TypingTest(unittest.TestCase):
    def test_initial_text_typing_and_editing_keys(self):
        f = Field(text=b"hi")
        try:
            self.assertEqual(f.text(), "")
            self.assertEqual(w.CVeskEdit_GetSelect(f.e), (0, 0))
            self.assertEqual(accessible_texts(), [("text", "")])
            f.focus()
            self.assertEqual(f.text(), "hi")
            self.assertEqual(accessible_texts(), [("text", "hi")])
            self.assertEqual(f.named("text"), [])
            # A key of its own for the accented letter: xdotool's passing
            # remapping may be undone before the toolkit reads the key.
            tw.session.run("xmodmap", "-e", "keycode 248 = eacute")
            xdo("type", "--delay", "50", "\u00e91")
            f.wait_text("hi\u00e91")
            self.assertEqual(f.named("text")[-1], ("hi\u00e91",))
            self.assertEqual(w.CVeskEdit_GetSelect(f.e), (4, 4))
            core.events.clear()
            xdo("key", "Return")
            pump(lambda: f.named("return key"), "return key")
            self.assertEqual(f.named("return key"), [("hi\u00e91",)])
            xdo("key", "shift+Return", "Tab")
            pump(lambda: ("CHAR", "TAB", 0) in core.events, "Tab in the main window")
            self.assertEqual(len(f.named("return key")), 1)
            # Single-line Return and Tab go on to the main window.
            self.assertIn(("CHAR", "ENTER", 0), core.events)
            xdo("key", "Escape")
            f.wait_text("")
            self.assertEqual(f.named("text")[-1], ("",))
            self.assertIn(("keydown", "ESC", 0), f.events)
        finally:
            f.close()

    def test_select_and_multiline_return(self):
        f = Field(b"ab", 2, True, "C", False, False, True, True, False, 200, 60)
        try:
            w.MainWnd_AttachChild(main, f.hwnd)
            w.MainWnd_SetChildPos(main, f.hwnd, 20, 60, 200, 60)
            w.CVeskEdit_Show(f.e, True)
            f.focus()
            w.CVeskEdit_SetSelect(f.e, 0, 1)
            self.assertEqual(w.CVeskEdit_GetSelect(f.e), (0, 1))
            w.CVeskEdit_SetSelect(f.e, 2, 1)
            w.CVeskEdit_SetSelect(f.e, 0, 9)
            self.assertEqual(w.CVeskEdit_GetSelect(f.e), (0, 1))
            w.CVeskEdit_SetSelect(f.e, 2, 2)
            xdo("key", "Return")
            f.wait_text("ab\n")
            self.assertEqual(f.named("return key"), [("ab",)])
        finally:
            f.close()


class RuleTest(unittest.TestCase):
    def paste_into_empty(self, f, text):
        w.CVeskEdit_SetText(f.e, b"", 0)
        put_on_clipboard(text.encode("utf-8"))
        before = len(f.named("paste"))
        xdo("key", "ctrl+v")
        pump(lambda: len(f.named("paste")) > before, "the paste")
        # Our own later read of the clipboard comes back after the field's.
        w.GetClipBoardUTF8String()
        return f.text()

    def test_limit_digits_and_numbers(self):
        from babel.numbers import NumberFormatError, parse_decimal
        f = Field()
        try:
            f.focus()
            w.CVeskEdit_SetLimit(f.e, 3)
            w.CVeskEdit_SetNumberOnly(f.e, True)
            xdo("type", "--delay", "50", "12345a")
            pump(lambda: len(f.named("keyup")) >= 6, "the typed keys")
            self.assertEqual(f.text(), "123")
            xdo("key", "BackSpace", "BackSpace", "BackSpace")
            f.wait_text("")
            w.CVeskEdit_SetLimit(f.e, 0)
            w.CVeskEdit_SetNumberOnly(f.e, False)
            xdo("type", "--delay", "50", "7")
            pump(lambda: ("keyup", "7", 0) in f.events, "the key 7")
            self.assertEqual(f.text(), "")
            w.CVeskEdit_SetLimit(f.e, -1)
            w.CVeskEdit_SetNumberOnly(f.e, True)
            for text in ["12", "1,234", "1234.5", "-7", "0.25", "1,23", "12a", "1.2.3", "abc", "--1", "1,234,567"]:
                try:
                    parse_decimal(text, locale="en_US", strict=True)
                    number = True
                except NumberFormatError:
                    number = False
                self.assertEqual(self.paste_into_empty(f, text), text if number else "", text)
        finally:
            f.close()


class PasteTest(unittest.TestCase):
    def test_image_and_text(self):
        path = os.path.join(tw.session.dir.name, "ten_by_three.png")
        rgb = peer("png", 10, 3, path)
        with open(path, "rb") as png:
            data = png.read()
        f = Field(text=b"old")
        try:
            f.focus()
            put_on_clipboard(data, "image/png")
            xdo("key", "ctrl+v")
            pump(lambda: f.named("pasteDIB"), "pasteDIB")
            pixels, width, height, row = f.named("pasteDIB")[0]
            self.assertEqual((len(pixels), width, height, row), (120, 10, 3, 40))
            want = b"".join(bytes(p) + b"\xff" for p in rgb)
            self.assertEqual(pixels, want)
            self.assertEqual(f.text(), "old")
            self.assertEqual(f.named("paste"), [])

            seen = []
            f.on_paste = lambda: seen.append(f.text())
            put_on_clipboard(b"new")
            xdo("key", "ctrl+v")
            f.wait_text("oldnew")
            self.assertEqual(f.named("paste"), [("new",)])
            self.assertEqual(seen, ["old"])
        finally:
            f.close()


class PasswordTest(unittest.TestCase):
    def test_password_field(self):
        f = Field(text=b"ab")
        try:
            f.focus()
            w.CVeskEdit_SetPasswordChar(f.e, "*")
            self.assertEqual(f.text(), "ab")
            roles = [t[0] for t in accessible_texts()]
            self.assertEqual(roles, ["password text"])
            f.events.clear()
            xdo("type", "--delay", "50", "cd")
            f.wait_text("abcd")
            self.assertEqual(f.named("text")[-1], ("abcd",))
            self.assertEqual(f.named("keydown") + f.named("keyup"), [])
            put_on_clipboard(b"outside")
            xdo("key", "ctrl+a", "ctrl+c")
            w.CVeskEdit_SetPasswordChar(f.e, 7)
            self.assertEqual(clipboard_from_xclip(), "outside")
            xdo("key", "Return")
            pump(lambda: f.named("return key"), "return key")
            self.assertEqual(f.named("return key"), [("abcd",)])
            w.CVeskEdit_SetPasswordChar(f.e, 0)
            self.assertEqual(f.text(), "abcd")
            self.assertEqual(accessible_texts(), [("text", "abcd")])
            w.CVeskEdit_SetPasswordChar(f.e, "")
            self.assertEqual(f.text(), "abcd")
        finally:
            f.close()


class LookTest(unittest.TestCase):
    def test_colours_on_screen(self):
        f = Field(text=b"i", x=40, y=200, width=120, height=30)
        try:
            w.CVeskEdit_SetBgColor(f.e, 255, 30, 140, 200)
            w.CVeskEdit_SetFontColor(f.e, 255, 250, 250, 250)
            f.focus()
            geometry = w.MainWnd_ClientToDesktop(main, 40, 200)
            path = os.path.join(tw.session.dir.name, "field.png")

            def right_colour():
                tw.session.run("import", "-window", "root", "-crop", "120x30+%d+%d" % geometry, path)
                return peer("pixels", path, [[110, 15], [60, 3], [2, 27]]) == [[30, 140, 200]] * 3
            pump(right_colour, "the field's background on screen")
        finally:
            f.close()

    def test_line_count_against_pango(self):
        f = Field(width=200, height=60)
        try:
            self.assertEqual(w.CVeskEdit_GetLineCount(f.e), 0)
            w.CVeskEdit_SetFont(f.e, "DejaVu Sans", 12, 0.0)
            self.assertEqual(w.CVeskEdit_GetLineCount(f.e), 0)
            texts = ["one", "a few words that need more than one line of two hundred points",
                     "x" * 80, "line\nline\nline", "\u00e9t\u00e9 " * 20]
            counts = []
            for text in texts:
                data = text.encode("utf-8")
                w.CVeskEdit_SetText(f.e, data, len(data))
                counts.append(w.CVeskEdit_GetLineCount(f.e))
            self.assertEqual(counts, peer("lines", "DejaVu Sans 12", 200, texts))
            before = w.CVeskEdit_GetLineCount(f.e)
            w.CVeskEdit_SetFont(f.e, "No Such Family", 40)
            self.assertEqual(w.CVeskEdit_GetLineCount(f.e), before)
            self.assertGreater(before, 1)
        finally:
            f.close()


class BindingTest(unittest.TestCase):
    def test_entries_in_table_order(self):
        names = [n for n in w.__dict__ if callable(getattr(w, n)) and not n.startswith("_")]
        start = names.index("new_CVeskEdit")
        self.assertEqual(names[start:start + 23], ENTRIES)
        if not hasattr(w, "new_FloatingWnd"):
            self.assertEqual(names[start - 1], "PrepareApp")
        self.assertEqual(names[start + 23], "new_CVeskMenuBar")

    def test_whole_module_totals(self):
        if not hasattr(w, "new_FloatingWnd"):
            self.skipTest("the floating-window functions are not in this build")
        names = [n for n in w.__dict__ if not n.startswith("_")]
        functions = [n for n in names if callable(getattr(w, n))]
        constants = [n for n in names if isinstance(getattr(w, n), int)]
        self.assertEqual((len(functions), len(constants)), (312, 32))
        floating = [n for n in functions if n.startswith(("new_FloatingWnd", "FloatingWnd_", "delete_FloatingWnd"))]
        self.assertEqual(functions.index("new_CVeskEdit"), functions.index(floating[-1]) + 1)

    def test_counts_forms_and_conversions(self):
        with self.assertRaises(NotImplementedError) as caught:
            w.new_CVeskEdit(None, b"")
        self.assertEqual(str(caught.exception), PROTOTYPES_NEW)
        with self.assertRaises(NotImplementedError) as caught:
            w.new_CVeskEdit(None, b"", 0, False, "L", False, False, True, True, False, 1, 1, 1)
        self.assertEqual(str(caught.exception), PROTOTYPES_NEW)
        with self.assertRaises(TypeError) as caught:
            w.new_CVeskEdit(None, b"", 0, False, "MC")
        self.assertEqual(str(caught.exception), "in method 'new_CVeskEdit', argument 5 of type 'char'")
        made = [w.new_CVeskEdit(print, "", 0)]
        made += [w.new_CVeskEdit(None, b"x", 1, False, align) for align in ("C", b"C", 67)]
        full = [None, b"", 0, False, "L", False, False, True, True, False, 10, 10]
        made += [w.new_CVeskEdit(*full[:n]) for n in range(3, 13)]
        try:
            e = made[0]
            self.assertTrue(str(e).endswith("_p_CVeskEdit"))
            self.assertEqual(w.CVeskEdit_GetHWND(e), w.CVeskEdit_GetEditHWND(e))
            self.assertTrue(repr(w.CVeskEdit_GetHWND(e)).startswith("<Swig Object of type 'HWND'"))
            with self.assertRaises(NotImplementedError) as caught:
                w.CVeskEdit_SetFont(e, "DejaVu Sans")
            self.assertEqual(str(caught.exception), PROTOTYPES_FONT)
            with self.assertRaises(TypeError) as caught:
                w.CVeskEdit_SetFont(e, "DejaVu Sans", "12")
            self.assertEqual(str(caught.exception), "in method 'CVeskEdit_SetFont', argument 3 of type 'UINT'")
            with self.assertRaises(TypeError) as caught:
                w.CVeskEdit_SetText(e, None, 0)
            self.assertEqual(str(caught.exception), "in method 'CVeskEdit_SetText', argument 2 of type 'char const *'")
            with self.assertRaises(TypeError) as caught:
                w.CVeskEdit_Show(None, True)
            self.assertEqual(str(caught.exception), "in method 'CVeskEdit_Show', argument 1 of type 'CVeskEdit *'")
            with self.assertRaises(TypeError):
                w.CVeskEdit_Show(main, True)
            # Lengths beyond the bytes, negative lengths and bad UTF-8.
            w.CVeskEdit_SetText(e, "\u00e4bc", 99)
            self.assertEqual(w.CVeskEdit_GetText(e), "\u00e4bc")
            w.CVeskEdit_SetText(e, b"xyz", -5)
            self.assertEqual(w.CVeskEdit_GetText(e), "")
            w.CVeskEdit_SetText(e, b"ok", 2)
            w.CVeskEdit_SetText(e, b"\xff\xfe", 2)
            self.assertEqual(w.CVeskEdit_GetText(e), "ok")
            w.CVeskEdit_SetPlaceholder(e, b"hint", 400)
            w.CVeskEdit_SetPasswordChar(e, "*")
            self.assertEqual(w.CVeskEdit_GetText(e), "")
            w.CVeskEdit_SetPasswordChar(e, 0)
            w.CVeskEdit_SetLinespace(e, 3)
            w.CVeskEdit_SetEditable(e, False)
            w.CVeskEdit_SetCaretColor(e, 255, 1, 2, 3)
            self.assertIsNone(w.delete_CVeskEdit(None))
        finally:
            for e in made:
                w.delete_CVeskEdit(e)


if __name__ == "__main__":
    unittest.main()
