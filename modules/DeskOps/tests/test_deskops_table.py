"""The module's function table: argument conversion, count errors, fixed results, Copier, SameFile, cvar."""
import os
import tempfile
import unittest

import _DeskOps as d


class CountErrorTest(unittest.TestCase):
    def test_count_error_texts(self):
        cases = [
            (d.ShellFileOperation, (None, 0, "a", "b", 0, 0, 0, 0, 0), TypeError,
             "ShellFileOperation expected 10 arguments, got 9"),
            (d.GetCredential, ("a", None, None), TypeError, "GetCredential expected at most 2 arguments, got 3"),
            (d.SaveThumbnail, ("a", "b", 1, 2), TypeError, "SaveThumbnail expected at most 3 arguments, got 4"),
            (d.SameFile, ("a",), TypeError, "SameFile expected 2 arguments, got 1"),
            (d.GetProxyForUrl, ("", "http://a/"), TypeError, "GetProxyForUrl expected 3 arguments, got 2"),
        ]
        for func, args, kind, text in cases:
            with self.subTest(func=func.__name__, count=len(args)):
                with self.assertRaises(kind) as caught:
                    func(*args)
                self.assertEqual(str(caught.exception), text)

    def test_missing_form_lists_prototypes(self):
        with self.assertRaises(NotImplementedError) as caught:
            d.GetCredential()
        lines = str(caught.exception).splitlines()
        self.assertEqual(lines[0], "Wrong number of arguments for overloaded function 'GetCredential'.")
        self.assertEqual([line.strip() for line in lines[2:]], ["GetCredential(WCHAR *,HWND)",
                                                                 "GetCredential(WCHAR *)"])

    def test_argument_type_errors(self):
        cases = [
            (d.PlaySoundEvent, (1,), TypeError, "in method 'PlaySoundEvent', argument 1 of type 'WCHAR *'"),
            (d.GetProxyForUrl, ("", "http://a/", 5), TypeError,
             "in method 'GetProxyForUrl', argument 3 of type 'char *'"),
            (d.IsWin8SplitMode, (5,), TypeError, "in method 'IsWin8SplitMode', argument 1 of type 'HWND'"),
            (d.SetClipboardFiles, (None, [], 2 ** 31), OverflowError,
             "in method 'SetClipboardFiles', argument 3 of type 'BOOL'"),
            (d.ShellFileOperation, (None, -1, "a", "b", 0, 0, 0, 0, 0, 0), OverflowError,
             "in method 'ShellFileOperation', argument 2 of type 'UINT'"),
            (d.BrowseForFolderSDK, (None, "t", -1), OverflowError,
             "in method 'BrowseForFolderSDK', argument 3 of type 'DWORD'"),
            (d.Copier_Copy, (None, "a", "b"), TypeError, "in method 'Copier_Copy', argument 1 of type 'Copier *'"),
            (d.Copier_Copy, (5, "a", "b"), TypeError, "in method 'Copier_Copy', argument 1 of type 'Copier *'"),
        ]
        for func, args, kind, text in cases:
            with self.subTest(func=func.__name__, args=args):
                with self.assertRaises(kind) as caught:
                    func(*args)
                self.assertEqual(str(caught.exception), text)


class FixedResultTest(unittest.TestCase):
    def test_fixed_results_by_type(self):
        cases = [
            (d.BrowseForFolderSDK, (None, "t"), None),
            (d.BrowseForMultipleFolder, (None, "t", 0, "/tmp", None, None), None),
            (d.ShellFileOperation, (None, 1, "a", "b", 0, 0, 0, 0, 0, 0), None),
            (d.VistaShellFileOperation, (None, 1, [], {}, None, 0, 0, 0, 0, 0), None),
            (d.GetVistaUserFolder, (), None),
            (d.IsTaskbarAutoHideOn, (), None),
            (d.GetSysTaskBarPosition, (), None),
            (d.GetPrimaryScreenDesktopSize, (), None),
            (d.GetCredential, ("x",), None),
            (d.GetCredential, (b"x", None), None),
            (d.SetClipboardFiles, (None, ["/a"], 1), 1),
            (d.GetClipboardFiles, (None,), None),
            (d.IsClipBoardFilesAvailable, (), 1),
            (d.SaveThumbnail, ("a", "b"), None),
            (d.GetWindowBorderSize, (), 0),
            (d.GetPowerState, (), None),
            (d.IsVistaFileOperationAvaiable, (), 1),
            (d.IsWin8SplitMode, (None,), 0),
            (d.GetMouseHideState, (), 0),
            (d.isHiddenFile, ("/.x",), 0),
            (d.PlaySoundEvent, ("beep",), 1),
            (d.HTMLHelp, ("x",), None),
            (d.KeepSystemAlive, (), None),
            (d.isNotebook, (), 1),
        ]
        for func, args, expected in cases:
            with self.subTest(func=func.__name__, args=args):
                got = func(*args)
                self.assertIs(type(got), type(expected))
                self.assertEqual(got, expected)

    def test_bool_and_float_results(self):
        self.assertIs(d.isVPN(), False)
        volume = d.GetSystemVolumeLevel()
        self.assertIs(type(volume), float)
        self.assertEqual(volume, 0.699999988079071)

    def test_no_argument_rows_refuse_arguments(self):
        with self.assertRaises(TypeError):
            d.isNotebook(1)


class SameFileTest(unittest.TestCase):
    def test_exact_comparison(self):
        cases = [("/a/b", "/a/b", 1), ("/a/b", "/a/b/", 0), ("/a/B", "/a/b", 0),
                 ("\u00e9", "e\u0301", 0), ("", "", 1), (None, None, 1), ("/a", None, 0)]
        for a, b, expected in cases:
            with self.subTest(a=a, b=b):
                self.assertEqual(d.SameFile(a, b), expected)


class CopierTest(unittest.TestCase):
    def test_copy_copies_nothing_and_never_calls_back(self):
        calls = []
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, "a")
            target = os.path.join(folder, "b")
            with open(source, "w") as f:
                f.write("x")
            copier = d.new_Copier()
            self.assertEqual(d.Copier_Copy(copier, source, target), "Copy Fail")
            self.assertIsNone(d.Copier_SetCallback(copier, lambda *a: calls.append(a)))
            self.assertEqual(d.Copier_Copy(copier, source, target), "Copy Fail")
            self.assertFalse(os.path.exists(target))
            self.assertIsNone(d.delete_Copier(copier))
        self.assertEqual(calls, [])

    def test_delete_drops_the_callable(self):
        import sys
        callback = lambda: None  # noqa: E731
        before = sys.getrefcount(callback)
        copier = d.new_Copier()
        d.Copier_SetCallback(copier, callback)
        self.assertEqual(sys.getrefcount(callback), before + 1)
        d.Copier_SetCallback(copier, None)
        self.assertEqual(sys.getrefcount(callback), before)
        d.Copier_SetCallback(copier, callback)
        d.delete_Copier(copier)
        self.assertEqual(sys.getrefcount(callback), before)


class VariableTest(unittest.TestCase):
    def test_allow_multiselect_is_read_only(self):
        self.assertEqual(d.cvar.C_ALLOWMULTISELECT, 512)
        with self.assertRaises(AttributeError) as caught:
            d.cvar.C_ALLOWMULTISELECT = 1
        self.assertEqual(str(caught.exception), "Variable C_ALLOWMULTISELECT is read-only.")
        self.assertEqual(d.cvar.C_ALLOWMULTISELECT, 512)


if __name__ == "__main__":
    unittest.main()


class TableOrderTest(unittest.TestCase):
    def test_fifty_nine_functions_in_registration_order(self):
        expected = """OpenFileDialog BrowseForFolder BrowseForFolderSDK BrowseForMultipleFolder ShellFileOperation
            VistaShellFileOperation GetVistaUserFolder IsTaskbarAutoHideOn GetSysTaskBarPosition
            GetPrimaryScreenDesktopSize GetNearestMonitorWorkArea GetSystemProxy GetProxyForUrl GetCredential
            SetClipBoardUTF8String SetClipBoardString GetClipBoardString GetClipBoardBMP SetClipboardFiles
            GetClipboardFiles IsClipBoardFilesAvailable CopyQRCode2ClipBoard DumpQRCode2File SaveThumbnail
            GetFullScreenRect GetFullScreenRectFromPoint GetWindowBorderSize GetPowerState
            IsVistaFileOperationAvaiable SameFile IsWin8SplitMode GetMouseHideState isHiddenFile PlaySoundEvent
            HTMLHelp KeepSystemAlive isNotebook GetSystemVolumeLevel isVPN GetAllDisplaysRect dbgMakeAPCrash
            showScreenCapturePrivacySettingPage testShareScreenPermission testMicPermission GetWindowFromPoint
            isTopWindow isWindowOccluded isOnActiveSpace isFloatingWindow setIgnoresMouseEvents enable_core_dumps
            disableScreenSaver restoreScreenSaver enableSystemCaptionCloseButton checkValidImageFile new_Copier
            delete_Copier Copier_Copy Copier_SetCallback""".split()
        names = [n for n, v in vars(d).items() if callable(v) and not n.startswith("_") and "swig" not in n]
        self.assertEqual(len(expected), 59)
        self.assertEqual(names, expected)

    def test_new_rows_convert_their_arguments(self):
        cases = [
            (d.GetWindowFromPoint, (1,), TypeError, "GetWindowFromPoint expected 2 arguments, got 1"),
            (d.isTopWindow, (5,), TypeError, "in method 'isTopWindow', argument 1 of type 'HWND'"),
            (d.GetNearestMonitorWorkArea, (0, 0, 2 ** 31, 0), OverflowError,
             "in method 'GetNearestMonitorWorkArea', argument 3 of type 'int'"),
            (d.checkValidImageFile, (3,), TypeError, "in method 'checkValidImageFile', argument 1 of type 'wchar_t *'"),
            (d.testMicPermission, (1, 2), TypeError, "testMicPermission expected at most 1 arguments, got 2"),
        ]
        for func, args, kind, text in cases:
            with self.subTest(func=func.__name__, args=args):
                with self.assertRaises(kind) as caught:
                    func(*args)
                self.assertEqual(str(caught.exception), text)
