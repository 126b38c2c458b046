"""The client binding against the stand-in library: life cycle and call
order, key pair, messages, streams and sessions."""
import base64
import gc
import unittest

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

import _PySealClient as m
from seal_testing import NOT_INITIALISED, SealClient, ready_client, standin

GCM_NONCE = 12


def ctr(key_b64, iv_b64, data):
    key, iv = base64.b64decode(key_b64, validate=True), base64.b64decode(iv_b64, validate=True)
    op = Cipher(algorithms.AES(key), modes.CTR(iv)).decryptor()
    return op.update(data) + op.finalize()


def sealed_message(plaintext, identifier=b"peer"):
    """A ciphertext of the stand-in's message format, made by the oracle."""
    nonce = bytes(range(GCM_NONCE))
    return base64.b64encode(nonce + AESGCM(standin.key(0)).encrypt(nonce, plaintext, identifier))


def steps(calls):
    return [c for c in calls if c.startswith(("Update", "Final"))]


class LifeCycle(unittest.TestCase):
    def setUp(self):
        standin.reset()

    def tearDown(self):
        gc.collect()
        self.assertEqual(standin.live(), 0)

    def test_operations_before_init_touch_nothing(self):
        c = SealClient()
        self.assertIsNone(m.PySealClient_GetKeyPair(c))
        self.assertIsNone(m.PySealClient_EncryptMessage(c, b"hi", b"peer"))
        self.assertIsNone(m.PySealClient_DecryptMessage(c, b"AAAA", b"peer", 1.0))
        self.assertIsNone(m.PySealClient_EncryptStream(c, b"abc", 3))
        self.assertIsNone(m.PySealClient_DecryptStream(c, b"abc", 3, b"AAAA", b"AAAA"))
        self.assertEqual(m.PySealClient_RenewSession(c, b"peer", 1.0), NOT_INITIALISED)
        self.assertEqual(m.PySealClient_UpdateSession(c, b"a", b"b", b"AAAA", 1.0), NOT_INITIALISED)
        self.assertEqual(standin.calls(), [])
        del c

    def test_init_order_and_teardown(self):
        c = ready_client(lambda *a: None)
        self.assertEqual(standin.calls(), ["VXSMCreateInstance", "SetCallbackFactory", "GetCryptoObjectFactory",
                                           "GetHelper", "CreateString cfg", "Initialize cfg"])
        standin.reset()
        m.PySealClient_UnInit(c)
        # The library's references through each face go one by one; the
        # last one frees the factory, exactly once.
        self.assertEqual(standin.calls(), ["Shutdown", "Release remote 3", "Release keystore 2",
                                           "Release session 1", "factory Release 0"])
        self.assertEqual(standin.live(), 0)
        self.assertIsNone(m.PySealClient_GetKeyPair(c))
        del c
        self.assertEqual(standin.calls().count("Shutdown"), 1)

    def test_second_init_releases_the_first_client(self):
        c = ready_client()
        standin.reset()
        m.PySealClient_DoInit(c, b"again", None)
        calls = standin.calls()
        self.assertEqual(calls[0], "Shutdown")
        self.assertEqual(calls[-1], "Initialize again")
        del c

    def test_failing_init_step_leaves_client_uninitialised(self):
        for call in ("VXSMCreateInstance", "SetCallbackFactory", "GetCryptoObjectFactory", "GetHelper",
                     "CreateString", "Initialize"):
            with self.subTest(call=call):
                standin.reset()
                standin.fail(call)
                c = ready_client()
                self.assertIsNone(m.PySealClient_GetKeyPair(c))
                self.assertEqual(m.PySealClient_RenewSession(c, b"peer", 1.0), NOT_INITIALISED)
                self.assertEqual(standin.live(), 0)
                del c


class Operations(unittest.TestCase):
    def setUp(self):
        standin.reset()
        self.c = ready_client()
        standin.reset()

    def tearDown(self):
        del self.c
        gc.collect()
        self.assertEqual(standin.live(), 0)

    def test_key_pair_is_the_device_keys(self):
        first, second = m.PySealClient_GetKeyPair(self.c)
        self.assertEqual(base64.b64decode(first, validate=True), standin.key(0))
        self.assertEqual(base64.b64decode(second, validate=True), standin.key(1))
        self.assertEqual(standin.calls().count("ReadKey"), 2)

    def test_message_reaches_library_with_nul_and_decrypts(self):
        text = m.PySealClient_EncryptMessage(self.c, "grüße".encode(), b"peer")
        self.assertIsInstance(text, str)
        self.assertIn("EncryptMessage 8 nul", standin.calls())
        raw = base64.b64decode(text, validate=True)
        self.assertEqual(AESGCM(standin.key(0)).decrypt(raw[:GCM_NONCE], raw[GCM_NONCE:], b"peer"),
                         "grüße".encode() + b"\0")
        self.assertEqual(m.PySealClient_DecryptMessage(self.c, text, b"peer", 1700000000123.0), "grüße")
        self.assertIn("DecryptMessage 1700000000123", standin.calls())

    def test_decrypted_plaintext_is_bounded(self):
        cases = [
            (b"no terminator", "no terminator"),
            (b"cut\0here", "cut"),
            (b"", ""),
            (b"\xff\xfe not text\0", None),
        ]
        for plaintext, expected in cases:
            with self.subTest(plaintext=plaintext):
                self.assertEqual(m.PySealClient_DecryptMessage(self.c, sealed_message(plaintext), b"peer", 1.0),
                                 expected)

    def test_message_refusals(self):
        good = m.PySealClient_EncryptMessage(self.c, b"x", b"peer")
        cases = [
            ("bad base64", lambda: m.PySealClient_DecryptMessage(self.c, b"@@@@", b"peer", 1.0)),
            ("wrong identifier", lambda: m.PySealClient_DecryptMessage(self.c, good, b"other", 1.0)),
            ("negative time", lambda: m.PySealClient_DecryptMessage(self.c, good, b"peer", -1.0)),
            ("NaN time", lambda: m.PySealClient_DecryptMessage(self.c, good, b"peer", float("nan"))),
            ("time of 2^64", lambda: m.PySealClient_DecryptMessage(self.c, good, b"peer", 2.0 ** 64)),
        ]
        for name, call in cases:
            with self.subTest(name):
                self.assertIsNone(call())
        standin.fail("EncryptMessage")
        self.assertIsNone(m.PySealClient_EncryptMessage(self.c, b"x", b"peer"))

    def test_encrypt_stream_steps_and_oracle(self):
        # size -> (Update offsets, Final offset and length)
        table = {0: ([], (0, 0)), 80: ([], (0, 80)), 81: ([0], (80, 1)), 200: ([0, 80], (160, 40))}
        for size, (updates, (final_at, final_len)) in table.items():
            with self.subTest(size=size):
                data = bytes((i * 13 + 5) & 0xFF for i in range(size))
                standin.reset()
                first, second, out = m.PySealClient_EncryptStream(self.c, data, size)
                self.assertEqual(steps(standin.calls()),
                                 ["Update +%d +%d 80" % (o, o) for o in updates] +
                                 ["Final +%d +%d %d" % (final_at, final_at, final_len)])
                self.assertEqual(len(out), size)
                self.assertEqual(ctr(first, second, out), data)
                self.assertEqual(m.PySealClient_DecryptStream(self.c, out, size, first, second), data)

    def test_decrypt_stream_steps(self):
        data = bytes(range(100))
        first, second, out = m.PySealClient_EncryptStream(self.c, data, 100)
        standin.reset()
        self.assertEqual(m.PySealClient_DecryptStream(self.c, out, 100, first, second), data)
        self.assertEqual(steps(standin.calls()), ["Update +0 +0 32", "Update +32 +32 32", "Update +64 +64 32",
                                                  "Final +96 +96 4"])
        self.assertIn("CreateKey 1 32", standin.calls())

    def test_stream_uses_only_size_bytes(self):
        data = bytes(range(150))
        first, second, out = m.PySealClient_EncryptStream(self.c, data, 100)
        self.assertEqual(len(out), 100)
        self.assertEqual(ctr(first, second, out), data[:100])

    def test_stream_refusals(self):
        first, second, out = m.PySealClient_EncryptStream(self.c, b"q" * 100, 100)
        cases = [
            ("size beyond data", lambda: m.PySealClient_EncryptStream(self.c, b"abc", 4)),
            ("negative size", lambda: m.PySealClient_EncryptStream(self.c, b"abc", -1)),
            ("decrypt size beyond data", lambda: m.PySealClient_DecryptStream(self.c, out, 101, first, second)),
            ("decrypt negative size", lambda: m.PySealClient_DecryptStream(self.c, out, -1, first, second)),
            ("bad first parameter", lambda: m.PySealClient_DecryptStream(self.c, out, 100, b"*", second)),
            ("bad second parameter", lambda: m.PySealClient_DecryptStream(self.c, out, 100, first, b"A=A=")),
            ("short key", lambda: m.PySealClient_DecryptStream(self.c, out, 100, b"AAAA", second)),
        ]
        for name, call in cases:
            with self.subTest(name):
                self.assertIsNone(call())

    def test_odd_written_counts(self):
        data = bytes(range(200))
        for written in (0, -1, 81):
            with self.subTest(written=written):
                standin.reset()
                standin.written(written)
                self.assertIsNone(m.PySealClient_EncryptStream(self.c, data, 200))
                # Encrypting 80 bytes makes no Update call.
                first, second, out = m.PySealClient_EncryptStream(self.c, data, 80)
                self.assertIsNone(m.PySealClient_DecryptStream(self.c, out, 80, first, second))
        # Fewer bytes than given: the loop advances by the count it heard and
        # the result keeps its size.
        standin.reset()
        standin.written(40)
        first, second, out = m.PySealClient_EncryptStream(self.c, data, 200)
        self.assertEqual(len(out), 200)
        self.assertEqual(steps(standin.calls()), ["Update +0 +0 80", "Update +40 +40 80", "Update +80 +80 80",
                                                  "Final +120 +120 80"])

    def test_library_failures_give_none(self):
        for call in ("CreateStreamEncryptor", "Update", "Final", "Base64Encode"):
            with self.subTest(call=call):
                standin.reset()
                standin.fail(call)
                self.assertIsNone(m.PySealClient_EncryptStream(self.c, b"z" * 100, 100))
        standin.reset()
        standin.fail("ReadKey")
        self.assertIsNone(m.PySealClient_GetKeyPair(self.c))

    def test_stream_data_type_error(self):
        with self.assertRaises(TypeError) as caught:
            m.PySealClient_EncryptStream(self.c, 5, 1)
        self.assertEqual(str(caught.exception),
                         "in method 'PySealClient_EncryptStream', argument 2 of type 'char const *'")
        with self.assertRaises(TypeError) as caught:
            m.PySealClient_EncryptMessage(self.c, 5, b"peer")
        self.assertEqual(str(caught.exception),
                         "in method 'PySealClient_EncryptMessage', argument 2 of type 'char const *'")

    def test_sessions(self):
        self.assertEqual(m.PySealClient_RenewSession(self.c, b"peer", 1700000000123.9), 0)
        self.assertIn("RenewSession peer 1700000000123", standin.calls())
        value = base64.b64encode(b"\x01\x02\x03")
        self.assertEqual(m.PySealClient_UpdateSession(self.c, b"a", b"b", value, 42.0), 0)
        self.assertIn("UpdateSession a b 3 42", standin.calls())
        self.assertEqual(m.PySealClient_UpdateSession(self.c, b"a", b"b", b"!!", 42.0), -4)
        self.assertEqual(m.PySealClient_RenewSession(self.c, b"peer", -3.0), NOT_INITIALISED)
        standin.fail("RenewSession", -1234)
        self.assertEqual(m.PySealClient_RenewSession(self.c, b"peer", 1.0), -1234)
        standin.fail("UpdateSession", -99)
        self.assertEqual(m.PySealClient_UpdateSession(self.c, b"a", b"b", value, 1.0), -99)


if __name__ == "__main__":
    unittest.main()
