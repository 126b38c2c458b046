"""The callback factory as the library sees it: each operation through its
face, answered by the application's callable in every way it can answer."""
import base64
import gc
import unittest

import _PySealClient as m
from seal_testing import captured_stderr, ready_client, standin

RAISE = object()
UNTOUCHED = b"untouched"


class Callable:
    """The application's callable: records each call and gives the answer
    scripted for its operation (RAISE raises)."""

    def __init__(self, answers):
        self.answers = answers
        self.calls = []

    def __call__(self, *args):
        self.calls.append(args)
        answer = self.answers.get(args[0])
        if answer is RAISE:
            raise RuntimeError("application failed")
        return answer


def b64(data):
    return base64.b64encode(data).decode()


class CallbackTable(unittest.TestCase):
    def setUp(self):
        standin.reset()
        self.app = Callable({})
        self.client = ready_client(self.app)

    def tearDown(self):
        del self.client
        gc.collect()
        self.assertEqual(standin.live(), 0)

    def answer(self, op, answer, **kw):
        self.app.answers = {op: answer}
        self.app.calls = []
        with captured_stderr([]):
            return standin.invoke(op, **kw)

    def test_value_queries(self):
        # answer -> (result, blob afterwards)
        table = [
            (None, -1, UNTOUCHED),
            (RAISE, -1, UNTOUCHED),
            (5, -1, UNTOUCHED),
            (["list"], -1, UNTOUCHED),
            (b"", 0, b""),
            (b"\x00\xffkey", 0, b"\x00\xffkey"),
        ]
        for op in ("GetKey", "GetSessionKey", "GetGroupChatInfo"):
            for answer, result, blob in table:
                with self.subTest(op=op, answer=answer):
                    r, out, _ = self.answer(op, answer, a="alice")
                    self.assertEqual((r, out), (result, blob))
                    self.assertEqual(self.app.calls, [(op, "alice")])

    def test_notifications(self):
        # answer -> result: the answer is not used, but a raise is a failure
        table = [(None, 0), ("anything", 0), (RAISE, -1)]
        for op, value in (("SetKey", b"\x00k\xff"), ("SetSessionKey", b"s"), ("SetGroupChatInfo", b""),
                          ("RemoveSessionKey", None), ("RemoveGroupChatInfo", None)):
            for answer, result in table:
                with self.subTest(op=op, answer=answer):
                    r, _, _ = self.answer(op, answer, a="room", value=value or b"")
                    self.assertEqual(r, result)
                    expected = (op, "room") if value is None else (op, "room", value)
                    self.assertEqual(self.app.calls, [expected])

    def test_register(self):
        table = [(None, -1), (RAISE, -1), ("ok", 0), (0, 0), (b"", 0)]
        for answer, result in table:
            with self.subTest(answer=answer):
                r, _, _ = self.answer("Register", answer, a="dev1", value=b"\x01\x02\xfe")
                self.assertEqual(r, result)
                self.assertEqual(self.app.calls, [("Register", "dev1", b64(b"\x01\x02\xfe"))])
        standin.fail("Base64Encode", -31)
        self.assertEqual(self.answer("Register", "ok", a="dev1", value=b"k")[0], -31)

    def test_update_session_info(self):
        table = [(1.5, 0, 1), (7, 0, 7), (1700000000123.0, 0, 1700000000123), ("12", -1, 99), (None, -1, 99),
                 (RAISE, -1, 99), (-1.0, -1, 99), (float("nan"), -1, 99), (2.0 ** 64, -1, 99)]
        for answer, result, time in table:
            with self.subTest(answer=answer):
                r, _, t = self.answer("UpdateSessionInfo", answer, a="first", b="second", value=b"\xffv", time=99)
                self.assertEqual((r, t), (result, time))
                self.assertEqual(self.app.calls, [("UpdateSessionInfo", "first", "second", b64(b"\xffv"))])

    def test_query_session_info(self):
        table = [
            ((b64(b"\x01\x02\x03"), 5.0), 0, b"\x01\x02\x03", 5),
            (("", 2), 0, b"", 2),
            (None, -1, UNTOUCHED, 99),
            (RAISE, -1, UNTOUCHED, 99),
            ((b64(b"x"),), -1, UNTOUCHED, 99),
            ((5, 1.0), -1, UNTOUCHED, 99),
            ("AQID", -1, UNTOUCHED, 99),
            (("AQID", -2.0), -1, UNTOUCHED, 99),
            # The library's own Base64 failure passes unchanged.
            (("@@@@", 1.0), -4, UNTOUCHED, 99),
        ]
        for answer, result, blob, time in table:
            with self.subTest(answer=answer):
                r, out, t = self.answer("QuerySessionInfo", answer, a="sess", time=99)
                self.assertEqual((r, out, t), (result, blob, time))
                self.assertEqual(self.app.calls, [("QuerySessionInfo", "sess")])

    def test_device_list(self):
        k1, k3 = b"\x01" * 32, b"\x03" * 32
        table = [
            (None, -1, b""),
            (RAISE, -1, b""),
            ([], 0, b""),
            ((("d1", b64(k1)),), -1, b""),
            ([("d1", b64(k1))], 0, b"d1:" + k1.hex().encode() + b"\n"),
            # A malformed pair stops the query; devices before it stay.
            ([("d1", b64(k1)), ("d2",), ("d3", b64(k3))], -1, b"d1:" + k1.hex().encode() + b"\n"),
            ([("d1", 5)], -1, b""),
        ]
        for answer, result, devices in table:
            with self.subTest(answer=answer):
                r, out, _ = self.answer("QueryDeviceInfoList", answer, a="bob")
                self.assertEqual((r, out), (result, devices))
                self.assertEqual(self.app.calls, [("QueryDeviceInfoList", "bob")])

    def test_device_list_skips_bad_key(self):
        k1, k3 = b"\x01" * 32, b"\x03" * 32
        bad = "not base64!"
        self.app.answers = {"QueryDeviceInfoList": [("d1", b64(k1)), ("d2", bad), ("d3", b64(k3))]}
        lines = []
        with captured_stderr(lines):
            r, out, _ = standin.invoke("QueryDeviceInfoList", a="bob")
        self.assertEqual(r, 0)
        self.assertEqual(out.decode().splitlines(), ["d1:" + k1.hex(), "d3:" + k3.hex()])
        errors = [l for l in lines if "[PYSEAL][ERROR] Invalid Base64Decode: publicKey=" in l]
        self.assertEqual(len(errors), 1)
        # The key text is masked in the log.
        self.assertNotIn(bad, errors[0])
        self.assertIn("CreateKey 3 32", standin.calls())

    def test_device_list_library_failure(self):
        standin.fail("CreateKey", -17)
        r, out, _ = self.answer("QueryDeviceInfoList", [("d1", b64(b"k"))], a="bob")
        self.assertEqual((r, out), (-17, b""))


class NoCallable(unittest.TestCase):
    def test_without_callable(self):
        standin.reset()
        client = ready_client(None)
        expected = {"GetKey": -1, "GetSessionKey": -1, "GetGroupChatInfo": -1, "QueryDeviceInfoList": -1,
                    "UpdateSessionInfo": -1, "QuerySessionInfo": -1, "Register": -1, "SetKey": 0,
                    "SetSessionKey": 0, "SetGroupChatInfo": 0, "RemoveSessionKey": 0, "RemoveGroupChatInfo": 0}
        for op, result in expected.items():
            with self.subTest(op=op):
                self.assertEqual(standin.invoke(op, value=b"v")[0], result)
        del client
        gc.collect()
        self.assertEqual(standin.live(), 0)


if __name__ == "__main__":
    unittest.main()
