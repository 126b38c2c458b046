"""Wide-string conversions checked against the interpreter's own codecs."""
import os
import tempfile
import unittest

import _vxprobe_a as a

TEXTS = {
    "ascii": "abc",
    "accented": "d\u00e9j\u00e0 vu \u00fc\u00df",
    "cjk": "\u4f1a\u8bae\u5ba4\u30c6\u30b9\u30c8",
    "astral": "\U0001F600 \U00010348 \U0010FFFF",
    "empty": "",
}


class WideStringTest(unittest.TestCase):
    def test_both_ways_against_codecs(self):
        for name, text in TEXTS.items():
            with self.subTest(name):
                utf16 = a.Utf16FromWide(text)
                self.assertEqual(utf16, text.encode("utf-16-le"))
                self.assertEqual(a.Utf16ToWide(utf16, 0), utf16.decode("utf-16-le"))
                self.assertEqual(a.WideToUtf8(text), text.encode("utf-8"))
                self.assertEqual(a.WideRoundTrip(text), text)

    def test_documented_vectors(self):
        self.assertEqual(a.Utf16FromWide("abc"), bytes.fromhex("610062006300"))
        self.assertEqual(a.Utf16ToWide(bytes.fromhex("610062006300"), 0), "abc")
        # A surrogate pair becomes one 32-bit character and back.
        self.assertEqual(a.Utf16FromWide("\U0001F600"), bytes.fromhex("3dd800de"))
        self.assertEqual(a.Utf16ToWide(bytes.fromhex("3dd800de"), 0), "\U0001F600")
        # A unit count where a byte count belongs converts half the text.
        self.assertEqual(a.Utf16ToWide("abcd".encode("utf-16-le"), 1), "ab")

    def test_invalid_text_gives_empty_results(self):
        lone = "a\ud800b"
        self.assertEqual(a.Utf16FromWide(lone), b"")
        self.assertEqual(a.WideToUtf8(lone), b"")
        self.assertIsNone(a.WideRoundTrip(lone))
        self.assertEqual(a.Utf16ToWide(b"\x00\xd8a\x00", 0), "")
        self.assertEqual(a.Utf16ToWide(b"\x00\xdc", 0), "")
        self.assertEqual(a.Utf16ToWide(b"a\x00b", 0), "")

    def test_null_inputs(self):
        self.assertEqual(a.Utf16FromWide(None), b"")
        self.assertEqual(a.WideToUtf8(None), b"")
        self.assertEqual(a.WideRoundTrip(None), "")
        self.assertFalse(a.PathExists(None))

    def test_paths_round_trip(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "r\u00e9union \u4f1a\u8bae \U0001F600.txt")
            self.assertFalse(a.PathExists(path))
            with open(path, "w") as f:
                f.write("x")
            self.assertTrue(a.PathExists(path))
            self.assertEqual(os.fsdecode(a.WideToUtf8(path)), path)
            self.assertEqual(a.WideRoundTrip(path), path)
            self.assertTrue(a.PathExists(tmp))


if __name__ == "__main__":
    unittest.main()
