"""Argument conversion and dispatch errors: exact exception types and texts."""
import math
import os
import subprocess
import sys
import textwrap
import unittest

import _vxprobe_a as a

OVERLOAD_CHECK = (
    "Wrong number of arguments for overloaded function 'CheckCompatible'.\n"
    "  Possible C/C++ prototypes are:\n"
    "    CheckCompatible(HWND,Color,DWORD,bool)\n"
    "    CheckCompatible(HWND,Color,DWORD)\n")
OVERLOAD_NEW = (
    "Wrong number of arguments for overloaded function 'new_Widget'.\n"
    "  Possible C/C++ prototypes are:\n"
    "    Widget()\n"
    "    Widget(int)\n")


def in_method(entry, n, type_name):
    return "in method '%s', argument %d of type '%s'" % (entry, n, type_name)


class ErrorTableTest(unittest.TestCase):
    def test_refusals(self):
        w = a.new_Widget(1)
        other = a.new_CallbackPump()
        cases = [
            # call, exception, text
            (lambda: a.TakeInt(2147483648), OverflowError, in_method("TakeInt", 1, "int")),
            (lambda: a.TakeInt(-2147483649), OverflowError, in_method("TakeInt", 1, "int")),
            (lambda: a.TakeInt(1.5), TypeError, in_method("TakeInt", 1, "int")),
            (lambda: a.TakeInt("1"), TypeError, in_method("TakeInt", 1, "int")),
            (lambda: a.TakeInt(2 ** 64), TypeError, in_method("TakeInt", 1, "int")),
            (lambda: a.TakeLong(2 ** 63), TypeError, in_method("TakeLong", 1, "long")),
            (lambda: a.TakeLongLong(-2 ** 63 - 1), TypeError, in_method("TakeLongLong", 1, "long long")),
            (lambda: a.TakeDword(-1), OverflowError, in_method("TakeDword", 1, "DWORD")),
            (lambda: a.TakeDword(-2 ** 63 - 1), TypeError, in_method("TakeDword", 1, "DWORD")),
            (lambda: a.TakeDword(2 ** 64), TypeError, in_method("TakeDword", 1, "DWORD")),
            (lambda: a.TakeDword(1.0), TypeError, in_method("TakeDword", 1, "DWORD")),
            (lambda: a.TakeUint(2 ** 32), OverflowError, in_method("TakeUint", 1, "unsigned int")),
            (lambda: a.TakeUint(-1), OverflowError, in_method("TakeUint", 1, "unsigned int")),
            (lambda: a.TakeWord(65536), OverflowError, in_method("TakeWord", 1, "unsigned short")),
            (lambda: a.TakeFloat(1e39), OverflowError, in_method("TakeFloat", 1, "float")),
            (lambda: a.TakeFloat(math.inf), OverflowError, in_method("TakeFloat", 1, "float")),
            (lambda: a.TakeFloat(10 ** 39), OverflowError, in_method("TakeFloat", 1, "float")),
            (lambda: a.TakeDouble(10 ** 400), TypeError, in_method("TakeDouble", 1, "double")),
            (lambda: a.TakeDouble(None), TypeError, in_method("TakeDouble", 1, "double")),
            (lambda: a.TakeBool(None), TypeError, in_method("TakeBool", 1, "bool")),
            (lambda: a.TakeBool(1.0), TypeError, in_method("TakeBool", 1, "bool")),
            (lambda: a.TakeChar("ab"), TypeError, in_method("TakeChar", 1, "char")),
            (lambda: a.TakeChar(200), OverflowError, in_method("TakeChar", 1, "char")),
            (lambda: a.TakeChar("\u4f1a"), TypeError, in_method("TakeChar", 1, "char")),
            (lambda: a.TakeWchar(2 ** 31), OverflowError, in_method("TakeWchar", 1, "wchar_t")),
            (lambda: a.TakeWchar(-1), OverflowError, in_method("TakeWchar", 1, "wchar_t")),
            (lambda: a.TakeWchar(0x110000), OverflowError, in_method("TakeWchar", 1, "wchar_t")),
            (lambda: a.TakeColor(2 ** 31), OverflowError, in_method("TakeColor", 1, "Color")),
            (lambda: a.EchoText(5), TypeError, in_method("EchoText", 1, "char const *")),
            (lambda: a.EchoText("\udc80"), TypeError, in_method("EchoText", 1, "char const *")),
            (lambda: a.EchoWide(1), TypeError, in_method("EchoWide", 1, "WCHAR const *")),
            (lambda: a.EchoWide(b"\xff"), TypeError, in_method("EchoWide", 1, "WCHAR const *")),
            (lambda: a.NamedLength(None), TypeError, in_method("NamedLength", 1, "char const *")),
            (lambda: a.PairLength(1, 1), TypeError, in_method("PairLength", 1, "char const *")),
            # The string and its length are arguments 1 and 2.
            (lambda: a.PairLength(b"ab", "x"), TypeError, in_method("PairLength", 3, "int")),
            (lambda: a.Widget_Add(w, 1), TypeError, "Widget_Add expected 3 arguments, got 2"),
            (lambda: a.Widget_value_set(w, 1, 2), TypeError, "Widget_value_set expected 2 arguments, got 3"),
            (lambda: a.Widget_swigregister(), TypeError, "swigregister expected 1 arguments, got 0"),
            (lambda: a.Widget_swiginit(w), TypeError, "swiginit expected 2 arguments, got 1"),
            (lambda: a.Widget_Add(None, 1, 2), TypeError, in_method("Widget_Add", 1, "Widget *")),
            (lambda: a.Widget_Name(None), TypeError, in_method("Widget_Name", 1, "Widget *")),
            (lambda: a.Widget_value_get(None), TypeError, in_method("Widget_value_get", 1, "Widget *")),
            (lambda: a.Widget_Add(w, 2147483648, 0), OverflowError, in_method("Widget_Add", 2, "int")),
            (lambda: a.WidgetValue(other), TypeError, in_method("WidgetValue", 1, "Widget *")),
            (lambda: a.WidgetValue(5), TypeError, in_method("WidgetValue", 1, "Widget *")),
            (lambda: a.Gadget_Extra(w), TypeError, in_method("Gadget_Extra", 1, "Gadget *")),
            (lambda: a.WidgetRefValue(None), ValueError,
             "invalid null reference " + in_method("WidgetRefValue", 1, "Widget &")),
            (lambda: a.PointSum(None), ValueError, "invalid null reference " + in_method("PointSum", 1, "Point")),
            (lambda: a.ReadHandle(None), ValueError,
             "invalid null reference " + in_method("ReadHandle", 1, "uint32_t")),
            (lambda: a.VoidAddress(5), TypeError, in_method("VoidAddress", 1, "void *")),
            (lambda: a.FillQuad(None), ValueError,
             "invalid null reference " + in_method("FillQuad", 1, "float (&)[4]")),
            (lambda: a.FillQuad(a.MakeHandle(1)), TypeError, in_method("FillQuad", 1, "float (&)[4]")),
            (lambda: a.CheckCompatible(), NotImplementedError, OVERLOAD_CHECK),
            (lambda: a.CheckCompatible(None, 2, 3, True, 5), NotImplementedError, OVERLOAD_CHECK),
            (lambda: a.CheckCompatible(None, 2, -1), OverflowError, in_method("CheckCompatible", 3, "DWORD")),
            (lambda: a.new_Widget(1, 2), NotImplementedError, OVERLOAD_NEW),
            (lambda: a.Pick(1.5), TypeError, in_method("Pick", 1, "bool")),
        ]
        for i, (call, exc, text) in enumerate(cases):
            with self.subTest(case=i, text=text):
                with self.assertRaises(exc) as caught:
                    call()
                self.assertIs(type(caught.exception), exc)
                self.assertEqual(str(caught.exception), text)
        a.delete_CallbackPump(other)
        a.delete_Widget(w)

    def test_interpreter_checks_fixed_small_arities(self):
        w = a.new_Widget(1)
        with self.assertRaises(TypeError):
            a.Widget_Name(w, 2)   # one-argument entry
        with self.assertRaises(TypeError):
            a.DebugEnabled(1)     # no-argument entry
        a.delete_Widget(w)

    def test_accepted_values(self):
        cases = [
            (a.TakeInt, -2147483648, -2147483648),
            (a.TakeInt, True, 1),
            (a.TakeDword, 2 ** 64 - 1, 2 ** 64 - 1),
            (a.TakeULongLong, 2 ** 64 - 1, 2 ** 64 - 1),
            (a.TakeUint, 4294967295, 4294967295),
            (a.TakeLong, -2 ** 63, -2 ** 63),
            (a.TakeFloat, 3, 3.0),
            (a.TakeFloat, -3.4028234663852886e38, -3.4028234663852886e38),
            (a.TakeDouble, 2 ** 70, float(2 ** 70)),
            (a.TakeBool, 2, True),
            (a.TakeBool, 0, False),
            (a.TakeChar, "", "\x00"),
            (a.TakeChar, None, "\x00"),
            (a.TakeChar, b"z", "z"),
            (a.TakeChar, -128, "\x80"),
            (a.TakeChar, "\x80", "\x80"),     # what a char result gives back
            (a.TakeWchar, "\U0001F600", "\U0001F600"),
            (a.TakeWchar, 0x10FFFF, "\U0010FFFF"),
            (a.TakeWchar, 0, "\x00"),
            (a.TakeColor, 2, 2),
            (a.EchoText, None, None),
            (a.EchoText, "h\u00e9", "h\u00e9".encode()),
            (a.EchoText, b"a\x00b", b"a"),
            (a.EchoWide, None, None),
            (a.EchoWide, "a\U0001F600", [0x61, 0x1F600]),
            (a.EchoWide, b"\xc3\xa9", [0xE9]),
            (a.EchoWide, "a\x00b", [0x61]),
            (a.VoidAddress, None, 0),
        ]
        for fn, value, expected in cases:
            with self.subTest(fn=fn.__name__, value=value):
                self.assertEqual(fn(value), expected)
        self.assertTrue(math.isnan(a.TakeFloat(math.nan)))
        self.assertEqual(a.PairLength(b"ab", 1), 1000000 + 2000 + 97 + 98)
        self.assertEqual(a.PairLength(bytearray(b"\x01"), 0), 1001)
        self.assertEqual(a.PairLength(None, 0), 0)

    def test_overload_choice(self):
        self.assertTrue(a.CheckCompatible(None, 2, 3))
        self.assertFalse(a.CheckCompatible(None, 2, 3, False))
        # True is an int, so the unsigned form, declared first, takes it.
        self.assertEqual(a.Pick(True), 1)
        self.assertEqual(a.Pick(-1), 2)
        self.assertEqual(a.Text("x"), 2)
        self.assertEqual(a.Text(b"x"), 1)

    def test_object_arguments(self):
        g = a.new_Gadget(4)
        # The Widget part of a Gadget sits at another address.
        self.assertEqual(a.WidgetValue(g), 4)
        self.assertEqual(a.Widget_Add(g, 1, 2), 7)
        self.assertEqual(a.Gadget_Extra(g), 47)
        self.assertEqual(a.WidgetValue(None), -1)
        nine = a.new_Widget(9)
        self.assertEqual(a.WidgetRefValue(nine), 9)
        self.assertIsNone(a.Widget_value_set(None, 5))
        self.assertIsNone(a.delete_Widget(None))
        w = a.new_Widget(2)
        a.Widget_SetName(w, None)
        self.assertEqual(a.Widget_Name(w), "(null)")
        a.Widget_SetName(w, "n\u00e4me")
        self.assertEqual(a.Widget_Name(w), "n\u00e4me")
        for owned in (g, nine, w):
            a.delete_Widget(owned)

    def test_record_fields(self):
        r = a.new_Record()
        self.assertEqual((a.Record_id_get(r), a.Record_nickname_get(r), a.Record_state_get(r)), (0, "", "\x00"))
        self.assertIsNone(a.Record_note_get(r))
        a.Record_nickname_set(r, b"a\x00b")
        self.assertEqual(a.Record_nickname_get(r), "a\x00b")
        a.Record_nickname_set(r, "12345678")        # fills the array, no terminator
        self.assertEqual(a.Record_nickname_get(r), "12345678")
        with self.assertRaises(TypeError) as caught:
            a.Record_nickname_set(r, "123456789")
        self.assertEqual(str(caught.exception), in_method("Record_nickname_set", 2, "char [8]"))
        self.assertEqual(a.Record_nickname_get(r), "12345678")
        a.Record_nickname_set(r, None)
        self.assertEqual(a.Record_nickname_get(r), "")
        a.Record_state_set(r, "z")
        self.assertEqual(a.Record_state_get(r), "z")
        a.Record_stamp_set(r, a.MakeStamp(2 ** 40))
        stamp = a.Record_stamp_get(r)
        self.assertTrue(stamp.own())        # a copy of its own
        with self.assertRaises(ValueError) as caught:
            a.Record_stamp_set(r, None)
        self.assertEqual(str(caught.exception),
                         "invalid null reference " + in_method("Record_stamp_set", 2, "uint64_t"))
        a.Record_note_set(r, "n\u00f6te")
        self.assertEqual(a.Record_note_get(r), "n\u00f6te")
        # The quality array: a view that another record copies from.
        other = a.new_Record()
        view = a.Record_quality_get(r)
        self.assertEqual(repr(view).split(" at ")[0], "<Swig Object of type 'Quality *'")
        a.Record_quality_set(other, view)
        with self.assertRaises(ValueError) as caught:
            a.Record_quality_set(other, None)
        self.assertEqual(str(caught.exception),
                         "invalid null reference in variable 'quality' of type 'Quality [3]'")
        self.assertIsNone(a.Record_id_set(None, 3))
        a.delete_Record(other)
        a.delete_Record(r)

    def test_text_member_frees_the_copy_it_replaces(self):
        # 100,000 sets of a 1,000-character text: 100 MB if each copy stayed.
        code = textwrap.dedent("""
            import os
            import _vxprobe_a as a
            def resident():
                with open("/proc/self/statm") as f:
                    return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
            r = a.new_Record()
            text = "x" * 1000
            for _ in range(1000):
                a.Record_note_set(r, text)
            before = resident()
            for _ in range(100000):
                a.Record_note_set(r, text)
            print(resident() - before)
            a.delete_Record(r)
            """)
        env = dict(os.environ)
        if "ASAN_OPTIONS" in env:
            # Freed blocks would sit in the sanitizer's quarantine instead of
            # being reused.
            env["ASAN_OPTIONS"] += ":quarantine_size_mb=0"
        out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env,
                             timeout=120)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertLess(int(out.stdout), 10 * 1024 * 1024)

    def test_text_member_keeps_what_native_code_stored(self):
        r = a.new_Record()
        a.KeepNativeNote(r)
        self.assertEqual(a.Record_note_get(r), "native note")
        a.Record_note_set(r, "mine")        # must not free the native text
        self.assertEqual(a.Record_note_get(r), "mine")
        a.KeepNativeNote(r)
        a.Record_note_set(r, None)
        self.assertIsNone(a.Record_note_get(r))
        a.KeepNativeNote(r)
        a.delete_Record(r)

    def test_constants(self):
        self.assertEqual((a.COLOR_RED, a.COLOR_BLUE), (0, 2))
        self.assertEqual(a.PROBE_TEXT, "probe")
        self.assertEqual(a.PROBE_MAX_ULONG, 2 ** 64 - 1)


if __name__ == "__main__":
    unittest.main()
