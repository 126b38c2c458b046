"""Module frame: table, constants, shared registry, errors and the clock."""
import ctypes
import os
import subprocess
import sys
import textwrap
import time
import unittest

import _vxprobe_a as probe
import _wndmac as w

LEAK = "swig/python detected a memory leak of type 'KClock *', no destructor found.\n"

TABLE = [
    "new_KClock", "delete_KClock", "KClock_GetTime", "KClock_Pause", "KClock_Reset", "KClock_Step",
    "KClock_swigregister", "KClock_swiginit",
    "new_MainWnd", "delete_MainWnd", "MainWnd_GetWindowHandle", "MainWnd_GetWnd", "MainWnd_Create",
    "MainWnd_CreateDummy", "MainWnd_Close", "MainWnd_NotifyClose", "MainWnd_SetRatio", "MainWnd_SetMinTimerResolution",
    "MainWnd_SetIdleCheck", "MainWnd_SetTimeResolution", "MainWnd_ProcessTasks", "MainWnd_SetHook",
    "MainWnd_AddWinProcHook", "MainWnd_DelWinProcHook", "MainWnd_SetDropDescription", "MainWnd_DoDragDrop",
    "MainWnd_EnableDragDrop",
    "MainWnd_toggleFullScreen", "MainWnd_GetWndBtnState", "MainWnd_SetWndBtnState", "MainWnd_GetWindowStyle",
    "MainWnd_SetWindowStyle", "MainWnd_Show", "MainWnd_Hide", "MainWnd_Focus", "MainWnd_Topmost",
    "MainWnd_IsVisible", "MainWnd_Bounce", "MainWnd_SetBadge", "MainWnd_GetHoverWnd", "MainWnd_GetWindowFromPoint", "MainWnd_GetWindowCursorPos",
    "MainWnd_IsFullScreen", "MainWnd_IsMinimize", "MainWnd_IsMaximize", "MainWnd_MaximizeScreen",
    "MainWnd_FullScreen", "MainWnd_MinimizeScreen", "MainWnd_SetActive", "MainWnd_SetMinimalSize",
    "MainWnd_EnableAeroSnap", "MainWnd_IsUsingAeroSnap", "MainWnd_EnterMovingMode", "MainWnd_EnterSizingMode",
    "MainWnd_LoadCursor", "MainWnd_LoadCursorEx", "MainWnd_LoadCursorFromMemory", "MainWnd_SetCursor",
    "MainWnd_ShowCursor", "MainWnd_ShowSystemCursor", "MainWnd_IsWantShowCursor", "MainWnd_IsMustShowCursor",
    "MainWnd_IsShowSystemCursor", "MainWnd_GetCursorBitmap", "MainWnd_GetCursorHotspot",
    "MainWnd_SetCapture", "MainWnd_ShowWindow",
    "MainWnd_SetParent", "MainWnd_Enable", "MainWnd_SetMainWindow", "MainWnd_IsMainWindow", "MainWnd_IsFocused",
    "MainWnd_GetMouseFlag", "MainWnd_BeginPuncture", "MainWnd_EndPuncture", "MainWnd_AddPuncture",
    "MainWnd_AddPunctureRegion", "MainWnd_SetPunctureMode", "MainWnd_SetNoNullPuncture",
    "MainWnd_SetWindowRegion", "MainWnd_SetLayeredWindow", "MainWnd_SetLayeredWindowAlpha",
    "MainWnd_SetWindowText", "MainWnd_SetWindowTextUTF8", "MainWnd_GetWindowStyles", "MainWnd_SetWindowStyles",
    "MainWnd_ModifyWindowStyle", "MainWnd_ModifyWindowStyleEx",
    "MainWnd_GetClientSize", "MainWnd_GetWindowSize", "MainWnd_GetWindowPos", "MainWnd_GetDesktopSize",
    "MainWnd_SetWindowPos", "MainWnd_SetWindowSize", "MainWnd_SetClientSize", "MainWnd_DesktopToClient",
    "MainWnd_ClientToDesktop", "MainWnd_MapWindowPoint", "MainWnd_MapWindowRectangle", "MainWnd_Int2Hwnd",
    "MainWnd_Hwnd2Int", "MainWnd_RefreshAttachChild", "MainWnd_AttachChild", "MainWnd_DetachChild",
    "MainWnd_SetChildPos", "MainWnd_SetStatusItem", "MainWnd_EnableNetworkMonitor",
    "MainWnd_OnNetworkReachabilityChanged", "MainWnd_EnableSuspendResumeMonitor", "MainWnd_OnSuspend",
    "MainWnd_OnResume", "MainWnd_AddHotKeys", "MainWnd_RemoveHotKeys", "MainWnd_SetCore",
    "MainWnd_EnableIME", "MainWnd_DiscardIME", "MainWnd_Dirty",
    "MainWnd_swigregister", "MainWnd_swiginit",
    "SetThreadPriority", "GetThreadPriority", "InitThread", "UninitThread", "SetThreadName",
    "Run", "DumpMessage", "LeaveLoop", "PeekMsg", "PrepareApp",
    "new_CVeskEdit", "delete_CVeskEdit", "CVeskEdit_Show", "CVeskEdit_Focus", "CVeskEdit_GetHWND",
    "CVeskEdit_GetText", "CVeskEdit_GetSelect", "CVeskEdit_SetBgColor", "CVeskEdit_SetFontColor",
    "CVeskEdit_SetCaretColor", "CVeskEdit_SetText", "CVeskEdit_SetPlaceholder", "CVeskEdit_SetSelect",
    "CVeskEdit_SetFont", "CVeskEdit_SetEditable", "CVeskEdit_SetPasswordChar", "CVeskEdit_SetNumberOnly",
    "CVeskEdit_SetLimit", "CVeskEdit_GetEditHWND", "CVeskEdit_SetLinespace", "CVeskEdit_GetLineCount",
    "CVeskEdit_swigregister", "CVeskEdit_swiginit",
    "new_CVeskMenuBar", "delete_CVeskMenuBar", "CVeskMenuBar_Create", "CVeskMenuBar_CreateAppleMenu",
    "CVeskMenuBar_CreateWindowMenu", "CVeskMenuBar_CreateDemoMenu", "CVeskMenuBar_AddToMenubar",
    "CVeskMenuBar_RemoveFromMenubar", "CVeskMenuBar_SetAppleMenu", "CVeskMenuBar_SetWindowMenu",
    "CVeskMenuBar_AddWindowsItem", "CVeskMenuBar_IndexofMenu", "CVeskMenuBar_HasCreated",
    "CVeskMenuBar_swigregister", "CVeskMenuBar_swiginit",
    "new_CVeskMenu", "delete_CVeskMenu", "CVeskMenu_SetParent", "CVeskMenu_Create", "CVeskMenu_SetLabel",
    "CVeskMenu_SetShortcut", "CVeskMenu_HasCreated", "CVeskMenu_HasParent", "CVeskMenu_swigregister",
    "CVeskMenu_swiginit",
    "new_CVeskMenuItem", "delete_CVeskMenuItem", "CVeskMenuItem_SetParent", "CVeskMenuItem_Create",
    "CVeskMenuItem_Remove", "CVeskMenuItem_SetLabel", "CVeskMenuItem_SetShortcut", "CVeskMenuItem_SetEnable",
    "CVeskMenuItem_SetHidden", "CVeskMenuItem_SetSelect", "CVeskMenuItem_HasCreated", "CVeskMenuItem_HasParent",
    "CVeskMenuItem_swigregister", "CVeskMenuItem_swiginit",
    "SHGetOpenFileName", "SHGetSaveFileName", "GetFullScreenRect", "GetLocalizedDateString",
    "GetLocalizedTimeString", "OpenProcess", "IsScreenLocked", "GetClipBoardUTF8String",
    "SetClipBoardUTF8String", "GetClipBoardImageBuffer",
]

# The floating window's block is the main window's, renamed, after PrepareApp.
_MAIN_BLOCK = TABLE[TABLE.index("new_MainWnd"):TABLE.index("MainWnd_swiginit") + 1]
_AT = TABLE.index("PrepareApp") + 1
TABLE[_AT:_AT] = [n.replace("MainWnd", "FloatingWnd") for n in _MAIN_BLOCK]

RECORDS = sorted(
    "_p_" + n.replace(" ", "_") for n in
    ["CGImage", "CVeskEdit", "CVeskMenu", "CVeskMenuBar", "CVeskMenuBase", "CVeskMenuItem", "FloatingWnd",
     "IWinProcHook", "KClock", "MainWnd", "MenuItemClass", "MenuType", "byte", "char", "double", "float", "int",
     "intptr_t", "long", "long long", "unsigned char", "unsigned int", "unsigned long", "unsigned long long",
     "unsigned short", "void", "wchar_t"])


class TypeRecord(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("str", ctypes.c_char_p)]


class TypeTable(ctypes.Structure):
    pass


TypeTable._fields_ = [("next", ctypes.POINTER(TypeTable)), ("types", ctypes.POINTER(ctypes.POINTER(TypeRecord))),
                      ("casts", ctypes.c_void_p), ("resolved", ctypes.POINTER(ctypes.POINTER(TypeRecord))),
                      ("size", ctypes.c_size_t)]


def shared_tables():
    """Each module table of the shared ring as {name: address of the record that stands for it}."""
    get = ctypes.pythonapi.PyCapsule_GetPointer
    get.restype = ctypes.c_void_p
    get.argtypes = [ctypes.py_object, ctypes.c_char_p]
    head = get(sys.modules["swig_runtime_data3"].type_pointer, b"vxwrap.type_table")
    tables, table = [], ctypes.cast(head, ctypes.POINTER(TypeTable))
    while True:
        t = table.contents
        tables.append({t.types[i].contents.name.decode(): ctypes.addressof(t.resolved[i].contents)
                       for i in range(t.size)})
        table = t.next
        if ctypes.addressof(table.contents) == head:
            return tables


CONSTANTS = (
    [("Sizing" + n, i) for i, n in enumerate(
        "None Left Right Top TopLeft TopRight Bottom BottomLeft BottomRight Zoom".split())]
    + [("MenuItemClass" + n, i) for i, n in enumerate(
        ("None Separator Quit Services Hide HideOthers ShowAll Close Minimize BringAlltoFront "
         "Save SaveAs PageSetup Print Cut Copy Paste Clear SelectAll").split())]
    + [("MenuBar", 0), ("Menu", 1), ("MenuItem", 2)])


def run_python(code, env=None):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          env=env or os.environ, timeout=120)


class ModuleTableTest(unittest.TestCase):
    def test_functions_and_constants_in_table_order(self):
        names = [n for n in vars(w) if not n.startswith("__")]
        functions = [n for n in names if callable(getattr(w, n))]
        self.assertEqual(functions, TABLE)
        constants = [(n, getattr(w, n)) for n in names if isinstance(getattr(w, n), int)]
        self.assertEqual(constants, CONSTANTS)
        self.assertEqual(len(CONSTANTS), 32)

    def test_type_records_in_the_shared_registry(self):
        tables = shared_tables()
        self.assertEqual(len(tables), 2)
        ours = [t for t in tables if "_p_KClock" in t]
        self.assertEqual(len(ours), 1)
        self.assertEqual(sorted(ours[0]), RECORDS)
        self.assertEqual(len(RECORDS), 27)
        # A type both modules declare has one record in the process.
        probe_table = [t for t in tables if t is not ours[0]][0]
        shared = sorted(set(probe_table) & set(ours[0]))
        self.assertIn("_p_void", shared)
        for name in shared:
            self.assertEqual(probe_table[name], ours[0][name], name)

    def test_imports_without_display(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        done = run_python("import _wndmac; print(_wndmac.MenuItemClassSelectAll)", env)
        self.assertEqual((done.returncode, done.stdout), (0, "18\n"), done.stderr)

    def test_pointers_cross_with_another_module(self):
        clock = w.new_KClock()
        self.assertEqual(probe.VoidAddress(clock), int(clock))
        self.assertTrue(str(clock).endswith("_p_KClock"))
        self.assertEqual(repr(clock), "<Swig Object of type 'KClock *' at 0x%x>" % int(clock))
        w.delete_KClock(clock)
        widget = probe.new_Widget(5)
        self.assertEqual(len(w.GetFullScreenRect(widget, False)), 4)
        with self.assertRaisesRegex(TypeError, r"^in method 'KClock_GetTime', argument 1 of type 'KClock \*'$"):
            w.KClock_GetTime(widget)
        probe.delete_Widget(widget)

    def test_registry_joined_once_in_either_order(self):
        for first, second in (("_wndmac", "_vxprobe_a"), ("_vxprobe_a", "_wndmac")):
            done = run_python("""
                import %s, %s, _vxprobe_a, _wndmac
                clock = _wndmac.new_KClock()
                print(_vxprobe_a.SharedTables(), _vxprobe_a.VoidAddress(clock) == int(clock))
                _wndmac.delete_KClock(clock)
                """ % (first, second))
            self.assertEqual((done.returncode, done.stdout), (0, "2 True\n"), done.stderr)


class ErrorTextTest(unittest.TestCase):
    def test_refusals(self):
        dump = ("Wrong number of arguments for overloaded function 'DumpMessage'.\n"
                "  Possible C/C++ prototypes are:\n    DumpMessage(bool)\n    DumpMessage()\n")
        date = ("Wrong number of arguments for overloaded function 'GetLocalizedDateString'.\n"
                "  Possible C/C++ prototypes are:\n    GetLocalizedDateString(WORD,WORD,WORD,bool)\n"
                "    GetLocalizedDateString(WORD,WORD,WORD)\n")
        tm = ("Wrong number of arguments for overloaded function 'GetLocalizedTimeString'.\n"
              "  Possible C/C++ prototypes are:\n    GetLocalizedTimeString(WORD,WORD,WORD)\n"
              "    GetLocalizedTimeString(WORD,WORD)\n")
        step = ("Wrong number of arguments for overloaded function 'KClock_Step'.\n"
                "  Possible C/C++ prototypes are:\n    Step(double)\n    Step()\n")
        clock = w.new_KClock()
        cases = [
            (lambda: w.Run(-1), OverflowError, "in method 'Run', argument 1 of type 'DWORD'"),
            (lambda: w.Run(1.0), TypeError, "in method 'Run', argument 1 of type 'DWORD'"),
            (lambda: w.LeaveLoop("1"), TypeError, "in method 'LeaveLoop', argument 1 of type 'DWORD'"),
            (lambda: w.DumpMessage(1, 2), NotImplementedError, dump),
            (lambda: w.GetLocalizedDateString(1, 2), NotImplementedError, date),
            (lambda: w.GetLocalizedTimeString(1), NotImplementedError, tm),
            (lambda: w.KClock_Step(clock, 1, 2), NotImplementedError, step),
            (lambda: w.KClock_Step(clock, "x"), TypeError, "in method 'KClock_Step', argument 2 of type 'double'"),
            (lambda: w.KClock_Step(None), TypeError, "in method 'KClock_Step', argument 1 of type 'KClock *'"),
            (lambda: w.GetLocalizedDateString(65536, 1, 1), OverflowError,
             "in method 'GetLocalizedDateString', argument 1 of type 'WORD'"),
            (lambda: w.SetClipBoardUTF8String(5), TypeError,
             "in method 'SetClipBoardUTF8String', argument 1 of type 'char *'"),
            (lambda: w.GetFullScreenRect(None), TypeError, "GetFullScreenRect expected 2 arguments, got 1"),
        ]
        for call, kind, text in cases:
            with self.subTest(text=text.splitlines()[0]):
                with self.assertRaises(kind) as caught:
                    call()
                self.assertEqual(str(caught.exception), text)
        w.delete_KClock(clock)
        self.assertIs(w.OpenProcess("/bin/true", ("a",)), False)
        for args in ((), (False,), (True,)):
            self.assertIsNone(w.DumpMessage(*args))


class ClockTest(unittest.TestCase):
    def test_running_clock_follows_the_monotonic_clock(self):
        clock = w.new_KClock()
        before = time.monotonic()
        now = w.KClock_GetTime(clock)
        after = time.monotonic()
        self.assertGreaterEqual(now, before - 0.001)
        self.assertLessEqual(now, after + 0.001)
        w.delete_KClock(clock)

    def test_pause_step_reset(self):
        clock = w.new_KClock()
        w.KClock_Pause(clock)
        frozen = w.KClock_GetTime(clock)
        steps = [
            (lambda: w.KClock_Step(clock), frozen + 0.1),
            (lambda: w.KClock_Step(clock, 0.5), frozen + 0.6),
            (lambda: w.KClock_Step(clock, 0.0), frozen + 0.7),
            (lambda: w.KClock_Reset(clock), 0.0),
            (lambda: w.KClock_Step(clock, 2.0), 2.0),
        ]
        for action, expected in steps:
            action()
            self.assertAlmostEqual(w.KClock_GetTime(clock), expected, places=9)
        # Running again, on the monotonic clock read around it; a step then
        # does nothing.
        before = time.monotonic()
        w.KClock_Pause(clock)
        running = w.KClock_GetTime(clock)
        w.KClock_Step(clock, 5.0)
        stepped = w.KClock_GetTime(clock)
        after = time.monotonic()
        for now in (running, stepped):
            self.assertGreaterEqual(now, before - 0.001)
            self.assertLessEqual(now, after + 0.001)
        w.delete_KClock(clock)

    def test_leak_line_only_before_registration(self):
        # The first clock stays alive on purpose; the leak checker is told.
        env = dict(os.environ)
        for name in ("ASAN_OPTIONS", "LSAN_OPTIONS"):
            env[name] = env.get(name, "") + ":detect_leaks=0"
        done = run_python("""
            import gc, _wndmac as w
            c = w.new_KClock(); del c; gc.collect()
            print("registered", flush=True)
            class KClock:
                __swig_destroy__ = w.delete_KClock
                def __init__(self):
                    w.KClock_swiginit(self, w.new_KClock())
            w.KClock_swigregister(KClock)
            k = KClock(); del k
            c = w.new_KClock(); del c; gc.collect()
            """, env)
        self.assertEqual((done.returncode, done.stdout), (0, LEAK + "registered\n"), done.stderr)


if __name__ == "__main__":
    unittest.main()
