"""The main and floating window bindings without a desktop: names, item
counts and calling forms, overload texts, argument refusals, the floating
window's twins and the drag-start forms' buffers."""
import ctypes
import unittest

import _wndmac as w
import _wndmac_dragprobe as pixels

ITEMS = [("new", "none"), ("delete", "alone"), ("GetWindowHandle", "alone"), ("GetWnd", "alone"), ("Create", 8),
    ("CreateDummy", 2), ("Close", "alone"), ("NotifyClose", "alone"), ("SetRatio", (3, 4)),
    ("SetMinTimerResolution", 2), ("SetIdleCheck", 2), ("SetTimeResolution", 2), ("ProcessTasks", "alone"),
    ("SetHook", 3), ("AddWinProcHook", 3), ("DelWinProcHook", 3), ("SetDropDescription", 4),
    ("DoDragDrop", tuple(range(5, 18))), ("EnableDragDrop", 2), ("toggleFullScreen", "alone"),
    ("GetWndBtnState", 2), ("SetWndBtnState", 3), ("GetWindowStyle", "alone"), ("SetWindowStyle", 2),
    ("Show", (1, 2, 3)), ("Hide", "alone"), ("Focus", "alone"), ("Topmost", 2), ("IsVisible", "alone"),
    ("Bounce", "alone"), ("SetBadge", 2), ("GetHoverWnd", "alone"), ("GetWindowFromPoint", "alone"),
    ("GetWindowCursorPos", "alone"), ("IsFullScreen", "alone"), ("IsMinimize", "alone"), ("IsMaximize", "alone"),
    ("MaximizeScreen", (2, 3)), ("FullScreen", (2, 3, 4, 5)), ("MinimizeScreen", 2), ("SetActive", "alone"),
    ("SetMinimalSize", 3), ("EnableAeroSnap", 2), ("IsUsingAeroSnap", "alone"), ("EnterMovingMode", "alone"),
    ("EnterSizingMode", (1, 2)), ("LoadCursor", 3), ("LoadCursorEx", 5), ("LoadCursorFromMemory", 8),
    ("SetCursor", 2), ("ShowCursor", (2, 3)), ("ShowSystemCursor", 2), ("IsWantShowCursor", "alone"),
    ("IsMustShowCursor", "alone"), ("IsShowSystemCursor", "alone"), ("GetCursorBitmap", 2),
    ("GetCursorHotspot", 2), ("SetCapture", 2), ("ShowWindow", 3), ("SetParent", 2), ("Enable", 2),
    ("SetMainWindow", "alone"), ("IsMainWindow", "alone"), ("IsFocused", "alone"), ("GetMouseFlag", "alone"),
    ("BeginPuncture", "alone"), ("EndPuncture", 2), ("AddPuncture", 6), ("AddPunctureRegion", 9),
    ("SetPunctureMode", 2), ("SetNoNullPuncture", 2), ("SetWindowRegion", 8), ("SetLayeredWindow", 2),
    ("SetLayeredWindowAlpha", 2), ("SetWindowText", 2), ("SetWindowTextUTF8", 3), ("GetWindowStyles", "alone"),
    ("SetWindowStyles", (1, 2, 3, 4)), ("ModifyWindowStyle", (1, 2, 3, 4)), ("ModifyWindowStyleEx", (1, 2, 3, 4)),
    ("GetClientSize", (1, 2)), ("GetWindowSize", (1, 2)), ("GetWindowPos", (1, 2)), ("GetDesktopSize", "alone"),
    ("SetWindowPos", (3,)), ("SetWindowSize", (3,)), ("SetClientSize", (3,)), ("DesktopToClient", 3),
    ("ClientToDesktop", 3), ("MapWindowPoint", 4), ("MapWindowRectangle", 6), ("Int2Hwnd", 2), ("Hwnd2Int", 2),
    ("RefreshAttachChild", "alone"), ("AttachChild", (2, 3, 4)), ("DetachChild", 2), ("SetChildPos", 6),
    ("SetStatusItem", (3, 4)), ("EnableNetworkMonitor", 2), ("OnNetworkReachabilityChanged", 2),
    ("EnableSuspendResumeMonitor", 2), ("OnSuspend", 2), ("OnResume", 2), ("AddHotKeys", 2), ("RemoveHotKeys", 2),
    ("SetCore", 2), ("EnableIME", 3), ("DiscardIME", "alone"), ("Dirty", "alone"), ("swigregister", 1),
    ("swiginit", 2),]

HEADING = "  Possible C/C++ prototypes are:\n"

# The overloaded methods' prototype lines, longest form first.
PROTOTYPES = {
    "SetRatio": ["SetRatio(float,int,int)", "SetRatio(float,int)"],
    "DoDragDrop": ["DoDragDrop(WCHAR const *,int,char const *,int" + "".join(
        "," + t for t in "bool bool WCHAR_const_* byte_* int int int int int int DWORD bool".split()[:n]
    ).replace("_", " ") + ")" for n in range(12, -1, -1)],
    "Show": ["Show(bool,bool)", "Show(bool)", "Show()"],
    "MaximizeScreen": ["MaximizeScreen(bool,bool)", "MaximizeScreen(bool)"],
    "FullScreen": ["FullScreen(bool,bool,bool,bool)", "FullScreen(bool,bool,bool)", "FullScreen(bool,bool)",
                   "FullScreen(bool)"],
    "EnterSizingMode": ["EnterSizingMode(SizingMode)", "EnterSizingMode()"],
    "ShowCursor": ["ShowCursor(bool,bool)", "ShowCursor(bool)"],
    "GetClientSize": ["GetClientSize(bool)", "GetClientSize()"],
    "GetWindowSize": ["GetWindowSize(bool)", "GetWindowSize()"],
    "GetWindowPos": ["GetWindowPos(bool)", "GetWindowPos()"],
    "SetWindowPos": ["SetWindowPos(int,int)", "SetWindowPos(float,float)"],
    "SetWindowSize": ["SetWindowSize(int,int)", "SetWindowSize(float,float)"],
    "SetClientSize": ["SetClientSize(int,int)", "SetClientSize(float,float)"],
    "AttachChild": ["AttachChild(HWND,int,bool)", "AttachChild(HWND,int)", "AttachChild(HWND)"],
    "SetStatusItem": ["SetStatusItem(WCHAR const *,CVeskMenu *,bool)", "SetStatusItem(WCHAR const *,CVeskMenu *)"],
}
for _name in ("SetWindowStyles", "ModifyWindowStyle", "ModifyWindowStyleEx"):
    PROTOTYPES[_name] = ["%s(%s)" % (_name, ",".join(["PyObject *"] * n)) for n in (3, 2, 1, 0)]

DRAG_KINDS = ["MainWnd *", "WCHAR const *", "int", "char const *", "int", "bool", "bool", "WCHAR const *",
              "byte *", "int", "int", "int", "int", "int", "int", "DWORD", "bool"]


def entry_name(prefix, item):
    if item in ("new", "delete"):
        return "%s_%s" % (item, prefix)
    return "%s_%s" % (prefix, item)


def error_of(call):
    try:
        call()
    except Exception as e:  # noqa: BLE001 - the kind is part of the result
        return type(e), str(e)
    return None


class TableTest(unittest.TestCase):
    def test_both_blocks_in_table_order(self):
        names = [n for n in vars(w) if callable(getattr(w, n))]
        for prefix, after in (("MainWnd", "KClock_swiginit"), ("FloatingWnd", "PrepareApp")):
            expected = [entry_name(prefix, item) for item, _ in ITEMS]
            start = names.index(after) + 1
            self.assertEqual(names[start:start + len(expected)], expected, prefix)
        self.assertEqual(len(ITEMS), 111)

    def test_item_counts_and_calling_forms(self):
        for prefix in ("MainWnd", "FloatingWnd"):
            for item, items in ITEMS:
                name = entry_name(prefix, item)
                fn = getattr(w, name)
                with self.subTest(name=name):
                    if items == "none":
                        made = fn()
                        self.assertTrue(str(made).endswith("_p_" + prefix))
                        getattr(w, "delete_" + prefix)(made)
                        self.assertEqual(error_of(lambda: fn(1)),
                                         (TypeError, "_wndmac.%s() takes no arguments (1 given)" % name))
                    elif items == "alone":
                        self.assertEqual(error_of(fn), (TypeError, "_wndmac.%s() takes exactly one argument (0 given)" % name))
                        self.assertEqual(error_of(lambda: fn(None, None))[0], TypeError)
                    elif isinstance(items, int):
                        short = "swigregister" if item == "swigregister" else "swiginit" if item == "swiginit" else name
                        for given in (items - 1, items + 1):
                            self.assertEqual(error_of(lambda: fn(*[None] * given)),
                                             (TypeError, "%s expected %d arguments, got %d" % (short, items, given)))
                    else:
                        lines = PROTOTYPES[item]
                        text = ("Wrong number of arguments for overloaded function '%s'.\n" % name + HEADING
                                + "".join("    %s\n" % line for line in lines))
                        for given in range(0, max(items) + 2):
                            if given in items:
                                continue
                            self.assertEqual(error_of(lambda: fn(*[None] * given)), (NotImplementedError, text))
                        # Each count reaches a form: its first argument is refused, not the count.
                        for given in items:
                            self.assertEqual(error_of(lambda: fn(*[None] * given)),
                                             (TypeError, "in method '%s', argument 1 of type '%s *'" % (name, prefix)))

    def test_overloads_cover_the_prototype_table(self):
        overloaded = {item for item, items in ITEMS if isinstance(items, tuple)}
        self.assertEqual(overloaded, set(PROTOTYPES))
        self.assertEqual(len(overloaded), 18)
        self.assertEqual(len(PROTOTYPES["DoDragDrop"]), 13)
        self.assertEqual(PROTOTYPES["DoDragDrop"][0], "DoDragDrop(WCHAR const *,int,char const *,int,bool,bool,"
                         "WCHAR const *,byte *,int,int,int,int,int,int,DWORD,bool)")


class RefusalTest(unittest.TestCase):
    def setUp(self):
        self.main = w.new_MainWnd()
        self.floating = w.new_FloatingWnd()

    def tearDown(self):
        w.delete_MainWnd(self.main)
        w.delete_FloatingWnd(self.floating)

    def refusals(self, prefix, obj):
        """Errors of the Part's refusals, as (kind, text) in a fixed order."""
        f = lambda n: getattr(w, "%s_%s" % (prefix, n))  # noqa: E731
        cases = [
            lambda: f("Create")(obj, None, None, 0, 0, 10, 10, {}),
            lambda: f("LoadCursor")(obj, None, "x"),
            lambda: f("LoadCursor")(obj, "x", None),
            lambda: f("LoadCursorEx")(obj, None, "x", 1, 1),
            lambda: f("LoadCursorEx")(obj, "x", None, 1, 1),
            lambda: f("SetCursor")(obj, None),
            lambda: f("GetCursorBitmap")(obj, None),
            lambda: f("GetCursorHotspot")(obj, None),
            lambda: f("SetWindowText")(obj, None),
            lambda: f("SetWindowTextUTF8")(obj, None, 0),
            lambda: f("SetBadge")(obj, None),
            lambda: f("Topmost")(obj, "x"),
            lambda: f("SetLayeredWindowAlpha")(obj, "x"),
            lambda: f("SetWindowPos")(obj, "x", 5),
            lambda: f("SetWindowSize")(obj, 5, "x"),
            lambda: f("SetClientSize")(obj, 1e39, 5),
            lambda: f("ShowWindow")(obj, 5, True),
            lambda: f("AttachChild")(obj, 5),
            lambda: f("SetStatusItem")(obj, "icon.png", 5),
            lambda: f("EnterSizingMode")(obj, "x"),
            lambda: f("FullScreen")(obj, True, True, "x"),
            lambda: f("Int2Hwnd")(obj, 2 ** 64),
            lambda: f("EnableDragDrop")(obj, "x"),
            lambda: f("SetDropDescription")(obj, "x", None, None),
            lambda: f("DoDragDrop")(obj, "a", 1, "", 0, True, True, None, 5, 0, 0, 0, 0, 0, 0, 0, False),
            lambda: f("DoDragDrop")(obj, "a", 1, "", 0, True, True, None, None, 2 ** 31),
            lambda: f("DoDragDrop")(obj, "a", 1, "", 0, True, True, None, None, 0, 0, 0, 0, 0, 0, -1),
            lambda: f("DoDragDrop")(obj, 5, 1, "", 0),
        ]
        return [error_of(c) for c in cases]

    def test_floating_errors_are_the_main_twins_renamed(self):
        main = self.refusals("MainWnd", self.main)
        floating = self.refusals("FloatingWnd", self.floating)
        for m, f in zip(main, floating):
            self.assertIsNotNone(m, f)
            self.assertEqual(f, (m[0], m[1].replace("MainWnd", "FloatingWnd")))
        texts = [m[1] for m in main]
        self.assertIn("in method 'MainWnd_Create', argument 3 of type 'WCHAR const *'", texts)
        self.assertIn("in method 'MainWnd_SetBadge', argument 2 of type 'char *'", texts)
        self.assertIn("in method 'MainWnd_SetWindowPos', argument 2 of type 'float'", texts)
        self.assertIn((OverflowError, "in method 'MainWnd_SetClientSize', argument 2 of type 'float'"), main)
        self.assertIn((TypeError, "in method 'MainWnd_DoDragDrop', argument 9 of type 'byte *'"), main)
        self.assertIn((OverflowError, "in method 'MainWnd_DoDragDrop', argument 10 of type 'int'"), main)
        self.assertIn((OverflowError, "in method 'MainWnd_DoDragDrop', argument 16 of type 'DWORD'"), main)
        self.assertIn((TypeError, "in method 'MainWnd_DoDragDrop', argument 2 of type 'WCHAR const *'"), main)
        self.assertIn((TypeError, "in method 'MainWnd_SetStatusItem', argument 3 of type 'CVeskMenu *'"), main)

    def test_window_object_of_another_kind(self):
        # A floating window is a main window; a main window is no floating one.
        self.assertEqual(error_of(lambda: w.FloatingWnd_Hide(self.main)),
                         (TypeError, "in method 'FloatingWnd_Hide', argument 1 of type 'FloatingWnd *'"))
        self.assertEqual(error_of(lambda: w.FloatingWnd_Hide(None)),
                         (TypeError, "in method 'FloatingWnd_Hide', argument 1 of type 'FloatingWnd *'"))
        self.assertEqual(error_of(lambda: w.FloatingWnd_DoDragDrop(self.main, "a", 0, "", 0)),
                         (TypeError, "in method 'FloatingWnd_DoDragDrop', argument 1 of type 'FloatingWnd *'"))
        self.assertEqual(error_of(lambda: w.delete_FloatingWnd(self.main)),
                         (TypeError, "in method 'delete_FloatingWnd', argument 1 of type 'FloatingWnd *'"))
        self.assertIsNone(w.MainWnd_Hide(self.floating))
        self.assertFalse(w.MainWnd_IsVisible(self.floating))
        self.assertIsNone(w.delete_FloatingWnd(None))
        self.assertIsNone(w.FloatingWnd_SetLayeredWindowAlpha(self.floating, 0.5))
        self.assertEqual(w.FloatingWnd_SetDropDescription(self.floating, 3, None, "x"), 0)
        self.assertEqual(w.MainWnd_SetDropDescription(self.floating, -1, "a", None), 0)

    def test_deleting_through_the_registered_class(self):
        class Floating:
            __swig_destroy__ = w.delete_FloatingWnd

            def __init__(self):
                w.FloatingWnd_swiginit(self, w.new_FloatingWnd())

        w.FloatingWnd_swigregister(Floating)
        f = Floating()
        self.assertIsNone(w.FloatingWnd_EnableDragDrop(f, False))
        self.assertIsNone(w.MainWnd_Topmost(f, True))
        del f
        made = w.new_FloatingWnd()
        w.delete_FloatingWnd(made)
        self.assertFalse(made.own())

    def test_handles(self):
        self.assertIsNone(w.FloatingWnd_Int2Hwnd(self.floating, 0))
        self.assertEqual(int(w.FloatingWnd_Int2Hwnd(self.floating, -1)), 2 ** 64 - 1)
        cell = w.FloatingWnd_Hwnd2Int(self.floating, None)
        self.assertTrue(str(cell).endswith("_p_intptr_t"))
        self.assertEqual(ctypes.c_int64.from_address(int(cell)).value, 0)


class DragStartFormsTest(unittest.TestCase):
    """No window: the pasteboard fills and no drag starts; the buffers that
    the calls take are freed by the call, the others by their objects."""

    def setUp(self):
        self.obj = w.new_MainWnd()

    def tearDown(self):
        w.delete_MainWnd(self.obj)

    def test_every_count_returns_none(self):
        full = ["a:b", 1, "", 0, True, True, "None", None, 32, 32, 64, 64, 0, 0, 0, False]
        for count in range(5, 18):
            with self.subTest(count=count):
                self.assertIsNone(w.MainWnd_DoDragDrop(self.obj, *full[:count - 1]))

    def test_buffers_are_freed_once(self):
        freed = pixels.FreedPixels()
        # Taken by the call, whatever their sizes: bad ones make no image.
        for raw_w, raw_h, drag in ((64, 64, 32), (64, 64, 64), (0, 64, 32), (-5, 3, 8), (2 ** 31 - 1, 2 ** 31 - 1, 4),
                                   (64, 64, 0)):
            # The buffer holds what the sizes claim whenever they make an image.
            buf = pixels.NewPixels(64, 64, 0xff0000, 0x0000ff)
            self.assertIsNone(w.MainWnd_DoDragDrop(self.obj, "/tmp/a", 1, "", 0, True, True, None, buf, drag, drag,
                                                   raw_w, raw_h, 0, 0, 0, False))
            self.assertFalse(buf.own())
            del buf
        # The nine-item form: a drag size of 0 x 0, the buffer freed all the same.
        buf = pixels.NewPixels(4, 4, 0, 0)
        self.assertIsNone(w.MainWnd_DoDragDrop(self.obj, "/tmp/a", 0, "", 0, True, True, None, buf))
        del buf
        self.assertEqual(pixels.FreedPixels(), freed)
        # A call that fails to convert a later argument leaves the buffer with
        # its object, which frees it.
        buf = pixels.NewPixels(4, 4, 0, 0)
        with self.assertRaises(OverflowError):
            w.MainWnd_DoDragDrop(self.obj, "/tmp/a", 1, "", 0, True, True, None, buf, 2 ** 40)
        self.assertTrue(buf.own())
        del buf
        # So does one never passed.
        pixels.NewPixels(4, 4, 0, 0)
        self.assertEqual(pixels.FreedPixels(), freed + 2)


if __name__ == "__main__":
    unittest.main()
